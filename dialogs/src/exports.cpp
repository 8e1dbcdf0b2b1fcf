// The library's exports that are not dialogs: translation, the settings path,
// object lists and text tables. Every one is trapped at the boundary.
#include <kandlg/exports.h>

#include "fpu.h"
#include "form_text.h"
#include "frame.h"
#include "heap.h"
#include "lists.h"
#include "settings.h"
#include "text.h"

#include <climits>
#include <cstring>
#include <string>

using namespace kandlg;

// Hands back the translation in a buffer from the caller's alloc, sized to include the terminator.
// A null text or alloc, a null buffer, or the trap's fallback all give null.
char* translate(const char* text, alloc_text_fn alloc)
{
    mask_fpu_exceptions();
    if (!text)
        return nullptr;
    return trap<char*>(nullptr, [&]() -> char* {
        if (!alloc)
            return nullptr;
        std::string translated = translate_text(text);
        // alloc takes an int, so a text of INT_MAX bytes or more cannot be sized. It throws, and
        // the trap turns that into null.
        if (translated.size() >= static_cast<std::size_t>(INT_MAX))
            throw std::length_error(tr("Tekst jest za długi do przekazania."));
        // The + 1 makes room for the terminating zero that memcpy copies with the text.
        char* buffer = alloc(static_cast<int>(translated.size() + 1));
        if (!buffer)
            return nullptr;
        std::memcpy(buffer, translated.c_str(), translated.size() + 1);
        return buffer;
    });
}

void set_lang(const char* language)
{
    trap_void([&] {
        if (language)
            use_language(language);
    });
}

void set_ini(const char* path)
{
    mask_fpu_exceptions();
    trap_void([&] { use_settings_file(path); });
}

// The kind is passed on as unsigned. If the trap catches a failure, the caller gets back the head
// it passed.
object_node* add_obj(object_node* head, int kind, const char* name, const char* description,
                     const char* formula, const char* value, const char* unit,
                     const char* list_name, int flags, const char* key)
{
    mask_fpu_exceptions();
    return trap(head, [&] {
        return append_object(head, static_cast<unsigned>(kind), name, description, formula,
                             value, unit, list_name, flags, key);
    });
}

void del_obj_list(object_node* head)
{
    mask_fpu_exceptions();
    trap_void([&] { free_object_list(head); });
}

object_node* del_obj(object_node* node)
{
    mask_fpu_exceptions();
    // On a trapped failure the node passed in is returned.
    return trap(node, [&] { return remove_object(node); });
}

char* new_char_b(int n)
{
    mask_fpu_exceptions();
    return trap<char*>(nullptr, [&] { return make_text_buffer(n); });
}

char** new_char_ptr(int n)
{
    mask_fpu_exceptions();
    return trap<char**>(nullptr, [&] { return make_text_table(n); });
}

void clear_tab(void* block)
{
    mask_fpu_exceptions();
    trap_void([&] { heap::release(block); });
}

void clear_single(void* block)
{
    // Unlike clear_tab, this releases the block without masking floating-point exceptions first.
    trap_void([&] { heap::release(block); });
}

void kandlg_on_exit(void)
{
}
