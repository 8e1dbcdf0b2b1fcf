/*
 * Binds the dialog library at run time. The library is loaded from a path, each of the 24 exports
 * is looked up by name into one shared table, and the names not found are collected. Every wrapper
 * here checks its export for null before calling it, so with a missing export or no library the
 * wrapper does nothing or returns a fixed value. Texts cross as code page 1250 bytes, except the
 * settings path, which crosses as its own bytes. Unbinding frees the library and nulls the whole
 * table.
 */
#include "spine/dialog_library.h"

#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/paths.h"
#include "winport/process.h"

#include <cstdlib>
#include <cstring>

namespace kanplug {

namespace {

// Constant-initialised: binding runs during the module's static
// initialisation, before other objects of this file are constructed.
void* g_library = nullptr;
// All null until take_exports fills it, and null again after unbind_dialog_library.
dialog_exports g_exports;

// The names not found at the last binding, separated by spaces; for example, "lymgr ntk".
std::string& missing_names()
{
    static std::string names;
    return names;
}

template <class F>
void take(F& pointer, const char* name)
{
    // A name the library lacks leaves a null pointer, which the wrappers test before any call.
    pointer = reinterpret_cast<F>(winport::library_symbol(g_library, name));
    if (!pointer) {
        std::string& missing = missing_names();
        if (!missing.empty())
            missing += ' ';
        missing += name;
    }
}

void take_exports()
{
    // Cleared first, so binding again lists only the current library's gaps.
    missing_names().clear();
    dialog_exports& e = g_exports;
    take(e.show_hello, "show_hello");
    take(e.set_ini, "set_ini");
    take(e.on_exit, "on_exit");
    take(e.exp_wneki, "exp_wneki");
    take(e.lymgr, "lymgr");
    take(e.configure, "configure");
    take(e.translate, "translate");
    take(e.set_lang, "set_lang");
    take(e.del_obj_list, "del_obj_list");
    take(e.show_dim, "show_dim");
    take(e.clear_tab, "clear_tab");
    take(e.get_ntk_from_db, "get_ntk_from_db");
    take(e.ex_adv, "ex_adv");
    take(e.app_nfo, "app_nfo");
    take(e.del_obj, "del_obj");
    take(e.bmgr, "bmgr");
    take(e.get_linear, "get_linear");
    take(e.show_lists, "show_lists");
    take(e.ntk, "ntk");
    take(e.new_char_ptr, "new_char_ptr");
    take(e.obj_mgr2, "obj_mgr2");
    take(e.new_obj, "new_obj");
    take(e.add_obj, "add_obj");
    take(e.new_char_b, "new_char_b");
}

} // namespace

void owned_text::assign(std::wstring_view text)
{
    text_.assign(text);
    // has_ is set even for an empty text, so empty() means "no text" rather than "zero length".
    has_ = true;
}

void owned_text::reset()
{
    text_.clear();
    has_ = false;
}

const dialog_exports& dialog() { return g_exports; }

std::string dialog_library_path()
{
    return winport::path_join(winport::path_join(winport::exe_dir(), "Kantemor"), "libkandlg.so");
}

std::string& unbound_reason()
{
    static std::string reason;
    return reason;
}

bool bind_dialog_library(const std::string& path)
{
    // Binding again first frees the library already bound and nulls its exports.
    if (g_library)
        unbind_dialog_library();
    g_library = winport::load_library(path);
    if (!g_library) {
        std::string why = winport::last_error_text();
        // The loader's text normally names the file; make sure it does.
        unbound_reason() = why.find(path) == std::string::npos ? path + ": " + why : why;
        return false;
    }
    // A library that loads counts as bound even when some exports are missing; missing_exports
    // tells which.
    unbound_reason().clear();
    take_exports();
    return true;
}

bool bind_dialog_library() { return bind_dialog_library(dialog_library_path()); }

std::string unbound_library_reason() { return unbound_reason(); }

int report_unbound_library()
{
    std::wstring text = winport::utf8_to_wide(unbound_reason());
    // Cut to 1000 wide characters before it is shown.
    if (text.size() > 1000)
        text.resize(1000);
    host_message_box(nullptr, text.c_str(), L"GetLastError", KAN_MB_OK | KAN_MB_ICONINFORMATION);
    return 1;
}

bool dialog_library_bound() { return g_library != nullptr; }

void unbind_dialog_library()
{
    if (!g_library)
        return;
    winport::free_library(g_library);
    g_library = nullptr;
    g_exports = dialog_exports();
}

std::string missing_exports() { return missing_names(); }

int show_last_error()
{
    std::wstring text = winport::utf8_to_wide(winport::last_error_text());
    if (text.size() > 1000)
        text.resize(1000);
    host_message_box(nullptr, text.c_str(), L"GetLastError", KAN_MB_OK | KAN_MB_ICONINFORMATION);
    return 1;
}

// The library allocates its returned texts with this, zero-filled; free_text releases them with
// the matching std::free. A size of zero or less gives null.
char* alloc_text(int n)
{
    if (n <= 0)
        return nullptr;
    return static_cast<char*>(std::calloc(static_cast<std::size_t>(n), 1));
}

void free_text(char* text) { std::free(text); }

std::string to_boundary(std::wstring_view text) { return winport::wide_to_cp1250(text); }

std::wstring from_boundary(const char* text)
{
    if (!text)
        return std::wstring();
    return winport::cp1250_to_wide(text);
}

void put_boundary_field(char* field, std::size_t size, std::wstring_view text)
{
    if (!field || size == 0)
        return;
    std::string s = to_boundary(text);
    // For example, with a field of 8 bytes and a converted text of 10 bytes, 7 bytes are copied
    // and the zero goes at index 7.
    std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(field, s.data(), n);
    field[n] = '\0';
}

owned_text translate_text(std::wstring_view text)
{
    owned_text result;
    if (!g_exports.translate)
        return result;
    std::string source = to_boundary(text);
    char* translated = g_exports.translate(source.c_str(), &alloc_text);
    if (!translated)
        return result;
    std::wstring wide = from_boundary(translated);
    free_text(translated);
    std::wstring kept;
    kept.reserve(wide.size());
    // Carriage returns are dropped, so "a\r\nb" becomes "a\nb". A translation made only of
    // carriage returns still counts as a text, though an empty one.
    for (wchar_t c : wide)
        if (c != L'\r')
            kept.push_back(c);
    result.assign(kept);
    return result;
}

std::wstring tr(std::wstring_view text)
{
    owned_text t = translate_text(text);
    // Because of that, tr can return an empty string where the library gave only carriage returns.
    return t.empty() ? std::wstring(text) : t.str();
}

std::wstring fill_text(std::wstring_view text, std::initializer_list<std::wstring_view> values)
{
    std::wstring out;
    auto value = values.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare clips at the end of the text, so a trailing "%l" does not match. With "%ls of
        // %ls" and the values 3 and 5, the result is "3 of 5"; with the value 3 alone, it is "3 of
        // %ls".
        if (value != values.end() && text.compare(i, 3, L"%ls") == 0) {
            out += *value++;
            // Together with the loop's own ++i, this skips all three placeholder characters.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void set_language(std::wstring_view name)
{
    if (!g_exports.set_lang)
        return;
    std::string s = to_boundary(name);
    g_exports.set_lang(s.c_str());
}

void call_set_ini(const std::string& path)
{
    // A file-system name crosses as its bytes: the code page would turn a
    // name outside it into another file's.
    if (g_exports.set_ini)
        g_exports.set_ini(path.c_str());
}

int call_show_hello(kan_window owner, int ms)
{
    // -2 tells that the export is missing; otherwise the library's own result is returned.
    if (!g_exports.show_hello)
        return -2;
    return g_exports.show_hello(owner, ms);
}

void call_on_exit()
{
    if (g_exports.on_exit)
        g_exports.on_exit();
}

} // namespace kanplug
