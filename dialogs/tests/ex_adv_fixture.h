// What the export dialog is tested over: the plug-in's side of the boundary
// (its text heap, its items with their parameters, its options record and a
// recording workbook writer), kept by the test.
#pragma once

#include <kandlg/boundary.h>
#include <winport/cp1250.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ex_adv_test {

inline std::string cp(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// The plug-in's text allocator: every live text is known, so a text released
// twice or never made by it fails the test, and none may be left over.
struct plugin_heap {
    static std::set<char*>& live()
    {
        static std::set<char*> texts;
        return texts;
    }
    static int& releases()
    {
        static int n = 0;
        return n;
    }
    static char* alloc(int n)
    {
        if (n <= 0)
            return nullptr;
        char* t = static_cast<char*>(std::calloc(static_cast<std::size_t>(n), 1));
        live().insert(t);
        return t;
    }
    static void release(char* t)
    {
        if (!t)
            return;
        ++releases();
        EXPECT_EQ(live().erase(t), 1u) << "a text the plug-in did not make, or made free";
        std::free(t);
    }
    static char* copy(const char* text)
    {
        if (!text)
            return nullptr;
        char* t = alloc(static_cast<int>(std::strlen(text) + 1));
        std::strcpy(t, text);
        return t;
    }
    static object_record* new_record() { return nullptr; }
    static void free_record(object_record*) { ADD_FAILURE() << "the dialog frees no item"; }
};

// Texts of one record, UTF-8; none (nullptr) stays absent.
struct texts {
    const char* name = "";
    const char* description = "";
    const char* formula = "";
    const char* value = "";
    const char* unit = "";
};

// A list of items built by the test, as the plug-in builds it, freed with
// every text at the end.
class item_list {
public:
    item_list() = default;
    item_list(const item_list&) = delete;
    item_list& operator=(const item_list&) = delete;
    ~item_list()
    {
        for (object_record* item = head; item;) {
            object_record* next = item->next;
            free_record(item);
            item = next;
        }
    }

    object_record* add(const texts& t, const char* type = "P", bool ticked = true)
    {
        object_record* r = make(t);
        std::strncpy(r->type_code, type, sizeof r->type_code - 1);
        r->ticked = ticked ? 1 : 0;
        r->flags = -1;
        if (!head) {
            head = r;
        } else {
            object_record* last = head;
            while (last->next)
                last = last->next;
            last->next = r;
            r->previous = last;
        }
        return r;
    }
    // A parameter (child record) with its five column bits.
    object_record* add_parameter(object_record* item, const texts& t, int32_t bits = 31)
    {
        object_record* c = make(t);
        c->flags = bits;
        std::strcpy(c->type_code, "NTK");
        if (!item->children) {
            item->children = c;
        } else {
            object_record* last = item->children;
            while (last->next)
                last = last->next;
            last->next = c;
            c->previous = last;
        }
        return c;
    }
    object_record* at(int i) const
    {
        object_record* r = head;
        while (r && i-- > 0)
            r = r->next;
        return r;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (object_record* r = head; r; r = r->next)
            out.push_back(r->name ? winport::cp1250_to_utf8(r->name) : "(none)");
        return out;
    }

    object_record* head = nullptr;

private:
    static char* copy_utf8(const char* utf8)
    {
        return utf8 ? plugin_heap::copy(cp(utf8).c_str()) : nullptr;
    }
    static object_record* make(const texts& t)
    {
        auto* r = static_cast<object_record*>(std::calloc(1, sizeof(object_record)));
        r->name = copy_utf8(t.name);
        r->description = copy_utf8(t.description);
        r->formula = copy_utf8(t.formula);
        r->value = copy_utf8(t.value);
        r->unit = copy_utf8(t.unit);
        return r;
    }
    static void free_record(object_record* r)
    {
        for (object_record* c = r->children; c;) {
            object_record* next = c->next;
            free_record(c);
            c = next;
        }
        for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
            plugin_heap::release(t);
        std::free(r);
    }
};

inline std::string utf8(const char* cp1250) { return cp1250 ? winport::cp1250_to_utf8(cp1250) : "(none)"; }

// The options the plug-in hands in by default: every column written and
// shown, ticked items, parameters and notebook items, two decimals.
inline export_options standard_options(char* drawing_name = nullptr)
{
    export_options o{};
    o.col0 = o.col1 = o.col2 = o.col3 = o.col4 = 1;
    o.pd = 1;
    o.ntk = 1;
    o.grouping_mode = 0;
    o.scale = 1.0;
    o.drawing_name = drawing_name;
    o.decimals = 2;
    return o;
}

// What the workbook writer was handed.
struct workbook_call {
    void* list = nullptr;
    std::string file;
    export_options options{};
    combine_group_formula_fn combine = nullptr;
    free_formula_text_fn free_formula = nullptr;
    text_table comments = nullptr;
    std::vector<std::string> values;  // item values at the call (flat lists)
    std::string first_group_formula;  // the combined formula of the first group
};

inline std::vector<workbook_call>& workbook_calls()
{
    static std::vector<workbook_call> calls;
    return calls;
}

inline int recording_workbook(void* list, const char* file_name, export_options* options,
                              combine_group_formula_fn combine, free_formula_text_fn free_formula,
                              text_table comments)
{
    workbook_call call;
    call.list = list;
    call.file = file_name ? file_name : "";
    call.options = *options;
    call.combine = combine;
    call.free_formula = free_formula;
    call.comments = comments;
    if (options->grouping_mode == 0) {
        for (auto* r = static_cast<object_record*>(list); r; r = r->next)
            call.values.push_back(r->value ? r->value : "(none)");
    } else if (list) {
        auto* g = static_cast<object_group*>(list);
        char* f = combine(g->members, 2);
        call.first_group_formula = f ? f : "(none)";
        free_formula(f);
    }
    workbook_calls().push_back(call);
    return 0;
}

} // namespace ex_adv_test
