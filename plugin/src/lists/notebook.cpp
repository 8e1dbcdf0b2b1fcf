#include "lists/notebook.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "lists/lists.h"
#include "spine/units_record.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <array>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace kanplug {

namespace {

constexpr std::wstring_view kEntryPrefix = L"pmr_ntk";
// Entries written while no list was active, without a key of their own.
constexpr std::wstring_view kNoListPrefix = L"pmr_ntk__";

bool same_name(std::wstring_view a, std::wstring_view b) { return kan_layers::layer_names_equal(a, b); }

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

const wchar_t* group_text(const resbuf* chain, int code)
{
    const resbuf* g = find_dxf_group(chain, code);
    return g ? (g->resval.rstring ? g->resval.rstring : L"") : nullptr;
}

// The entry belongs to the active list: no list group, the active list
// (ignoring case), or every entry when no list is active.
bool in_active_list(const resbuf* data)
{
    const wchar_t* list = group_text(data, 303);
    return active_list().empty() || !list || same_name(list, active_list());
}

struct dictionary_entry {
    std::wstring key;
    std::array<std::int64_t, 2> object;
};

// The dictionary's entries in order, with their keys (groups 3 and 350).
std::vector<dictionary_entry> entries_of(const ads_name dictionary)
{
    std::vector<dictionary_entry> out;
    resbuf* data = acdbEntGet(dictionary);
    for (const resbuf* rb = data; rb && rb->rbnext; rb = rb->rbnext) {
        const resbuf* next = rb->rbnext;
        if (rb->restype == 3 && (next->restype == 350 || next->restype == 360))
            out.push_back({rb->resval.rstring ? rb->resval.rstring : L"",
                           {next->resval.rlname[0], next->resval.rlname[1]}});
    }
    acutRelRb(data);
    return out;
}

std::string boundary_or_empty(const wchar_t* text) { return text ? to_boundary(text) : std::string(); }

std::wstring wide(const char* text) { return text ? from_boundary(text) : std::wstring(); }

char* library_copy(const std::wstring& text)
{
    const std::string b = to_boundary(text);
    char* out = dialog().new_char_b(static_cast<int>(b.size()) + 1);
    if (out)
        std::memcpy(out, b.c_str(), b.size() + 1);
    return out;
}

bool entry_exists(const ads_name dictionary, const std::wstring& key)
{
    ads_name object;
    return find_dictionary_entry(dictionary, key.c_str(), object);
}

// Two nodes of one kind without key would get one generated name, and the
// second would be refused by the dictionary: it gets a numbered name.
std::wstring free_entry_name(const ads_name dictionary, const std::wstring& name)
{
    std::wstring candidate = name;
    for (int n = 2; entry_exists(dictionary, candidate); ++n)
        candidate = name + L"_" + std::to_wstring(n);
    return candidate;
}

// A text that comes back from the dialog as the code-page form of the
// stored one was not touched: the stored text stays.
std::wstring kept_text(const char* given, const wchar_t* stored)
{
    if (stored && given && to_boundary(stored) == given)
        return stored;
    return wide(given);
}

// The group appended to the chain; false when it cannot be made.
bool append_group(resbuf*& chain, resbuf* group)
{
    if (!group)
        return false;
    resbuf** tail = &chain;
    while (*tail)
        tail = &(*tail)->rbnext;
    *tail = group;
    return true;
}

// The data of an entry of the node under its name; `stored` the chain of
// the entry the node was read from, or null. What the user did not change
// is written as it was read: an entry read without a list group belongs
// to every list and keeps having none, a text group the entry did not have
// stays away while the node leaves it empty, and a stored tick word stays
// even when it says no more than the default. Flags -1 of a new entry store
// no group 90, so an entry is ticked by default.
resbuf* entry_data(const std::wstring& name, const object_node& node, const resbuf* stored)
{
    const std::wstring node_list = wide(node.list_name);
    const wchar_t* stored_list = stored ? group_text(stored, 303) : nullptr;
    const bool of_every_list = stored && !stored_list && node_list.empty();
    std::wstring list = node_list == L"*" ? std::wstring() : node_list.empty() ? active_list() : node_list;
    if (stored_list && to_boundary(stored_list) == node.list_name)
        list = stored_list;
    const int codes[5] = {3, 4, 300, 301, 302};
    const char* given[5] = {node.name, node.description, node.formula, node.value, node.unit};
    resbuf* data = acutBuildList(2, name.c_str(), 0);
    bool ok = data != nullptr;
    for (int i = 0; i < 5 && ok; ++i) {
        const wchar_t* kept = stored ? group_text(stored, codes[i]) : nullptr;
        const std::wstring text = kept_text(given[i], kept);
        if (!stored || kept || !text.empty())
            ok = append_group(data, acutBuildList(codes[i], text.c_str(), 0));
    }
    if (ok && !of_every_list)
        ok = append_group(data, acutBuildList(303, list.c_str(), 0));
    const resbuf* stored_flags = stored ? find_dxf_group(stored, 90) : nullptr;
    if (ok && (node.flags != -1 || stored_flags))
        ok = append_group(data, acutBuildList(90, static_cast<std::int32_t>(node.flags), 0));
    if (!ok) {
        acutRelRb(data);
        data = nullptr;
    }
    return data;
}

bool store_entry(const ads_name dictionary, const object_node& node, const resbuf* stored)
{
    const std::wstring name = free_entry_name(dictionary, notebook_entry_name(node));
    resbuf* data = entry_data(name, node, stored);
    ads_name made;
    bool ok = data && create_xrecord(data, made) == RTNORM;
    acutRelRb(data);
    if (ok && acdbDictAdd(dictionary, name.c_str(), made) != RTNORM) {
        acdbEntDel(made);
        ok = false;
    }
    return ok;
}

// An entry that reading gives: of the active list and named "pmr_ntk...".
// Only these are the dialog's to change or remove.
bool readable_entry(const resbuf* data)
{
    const wchar_t* name = group_text(data, 2);
    return data && in_active_list(data) && name && starts_with_ignoring_case(name, kEntryPrefix);
}

struct read_entry {
    std::wstring key;
    ads_name object;
    resbuf* data;
    const object_node* node = nullptr;
};

// The "pmr_comments" xrecord of the comment dictionary, when there is one.
bool find_comment_record(const ads_name dictionary, ads_name out)
{
    return find_dictionary_entry(dictionary, kCommentRecordName, out);
}

bool comment_of_active_list(const resbuf* comment)
{
    if (active_list().empty())
        return true;
    const resbuf* next = comment->rbnext;
    return next && next->restype == 301 && same_name(next->resval.rstring ? next->resval.rstring : L"",
                                                      active_list());
}

} // namespace

bool find_notebook_dictionary(ads_name out, bool comments)
{
    ads_name_clear(out);
    ads_name nod;
    return acdbNamedObjDict(nod) == RTNORM &&
           find_dictionary_entry(nod, comments ? kCommentDictionaryName : kNotebookDictionaryName, out);
}

int open_notebook_dictionary(ads_name out, bool comments)
{
    if (find_notebook_dictionary(out, comments))
        return 0;
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return -1;
    return add_dictionary(nod, comments ? kCommentDictionaryName : kNotebookDictionaryName, out) == RTNORM ? 0 : -1;
}

std::wstring notebook_entry_name(const object_node& node)
{
    std::wstring name = node.key ? wide(node.key) : std::wstring();
    if (name.empty())
        name = std::wstring(kEntryPrefix) + L"_" + active_list() + L"_" +
               std::to_wstring(static_cast<int>(node.kind));
    if (name.size() > kNotebookNameMax)
        name.resize(kNotebookNameMax);
    return name;
}

object_node* read_notebook_entries(const ads_name dictionary, std::vector<std::array<std::int64_t, 2>>* objects)
{
    if (!dictionary || ads_name_nil(dictionary) || !dialog().add_obj)
        return nullptr;
    object_node* head = nullptr;
    object_node* tail = nullptr;
    for (const dictionary_entry& e : entries_of(dictionary)) {
        ads_name object = {e.object[0], e.object[1]};
        xrecord_handle h;
        h.read(object);
        const resbuf* data = h.chain();
        if (!readable_entry(data))
            continue;
        const std::wstring_view n(group_text(data, 2));
        const int kind = winport::parse_leading_int(n.substr(kEntryPrefix.size()));
        const bool keyless = starts_with_ignoring_case(n, kNoListPrefix);
        const resbuf* flags = find_dxf_group(data, 90);
        const std::string key = keyless ? std::string() : to_boundary(n);
        const std::string list = boundary_or_empty(group_text(data, 303));
        const int codes[5] = {3, 4, 300, 301, 302};
        std::string texts[5];
        const char* given[5];
        for (int i = 0; i < 5; ++i) {
            const wchar_t* t = group_text(data, codes[i]);
            texts[i] = boundary_or_empty(t);
            given[i] = t ? texts[i].c_str() : nullptr;
        }
        head = dialog().add_obj(head, kind, given[0], given[1], given[2], given[3], given[4], list.c_str(),
                                flags ? flags->resval.rlong : -1, keyless ? nullptr : key.c_str());
        object_node* added = tail ? tail->next : head;
        if (added) {
            tail = added;
            if (objects)
                objects->push_back({e.object[0], e.object[1]});
        }
    }
    return head;
}

int write_notebook_entries(const object_node* list, const ads_name dictionary)
{
    if (!dictionary || ads_name_nil(dictionary))
        return -1;
    std::vector<read_entry> read;
    for (const dictionary_entry& e : entries_of(dictionary)) {
        ads_name object = {e.object[0], e.object[1]};
        xrecord_handle h;
        h.read(object);
        if (readable_entry(h.chain()))
            read.push_back({e.key, {object[0], object[1]}, h.copy_chain()});
    }
    // A node with a key was read from the entry of that name.
    std::vector<read_entry*> matched;
    for (const object_node* n = list; n; n = n->next) {
        read_entry* own = nullptr;
        const std::wstring key = n->key ? wide(n->key) : std::wstring();
        for (read_entry& r : read)
            if (!key.empty() && !r.node && (same_name(r.key, key) || to_boundary(r.key) == n->key)) {
                own = &r;
                break;
            }
        if (own)
            own->node = n;
        matched.push_back(own);
    }
    // Entries keep their places when the dialog kept their order; moved
    // rows are stored again in the dialog's order.
    bool in_order = true;
    const read_entry* last = nullptr;
    for (const read_entry* m : matched)
        if (m) {
            in_order = in_order && (!last || m > last);
            last = m;
        }
    for (read_entry& r : read)
        if (!r.node || !in_order) {
            acdbDictRemove(dictionary, r.key.c_str());
            acdbEntDel(r.object);
        }
    bool ok = true;
    std::size_t i = 0;
    for (const object_node* n = list; n; n = n->next, ++i) {
        read_entry* own = matched[i];
        if (!own || !in_order) {
            ok = store_entry(dictionary, *n, own ? own->data : nullptr) && ok;
            continue;
        }
        resbuf* data = entry_data(own->key, *n, own->data);
        if (data && !same_chain(data, own->data)) {
            xrecord_handle h;
            h.read(own->object);
            ok = h.set_chain(data) == RTNORM && h.write() == RTNORM && ok;
        }
        ok = data && ok;
        acutRelRb(data);
    }
    for (read_entry& r : read)
        acutRelRb(r.data);
    return ok ? 0 : -1;
}

text_table read_comments()
{
    ads_name dictionary, record;
    if (!find_notebook_dictionary(dictionary, true) || !find_comment_record(dictionary, record) ||
        !dialog().new_char_ptr || !dialog().new_char_b)
        return nullptr;
    xrecord_handle h;
    h.read(record);
    int comments = 0;
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
        comments += rb->restype == 300;
    if (comments == 0)
        return nullptr;
    text_table table = dialog().new_char_ptr(2 * comments + 1);
    if (!table)
        return nullptr;
    int used = 0;
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext) {
        if (rb->restype != 300 || !comment_of_active_list(rb))
            continue;
        const resbuf* next = rb->rbnext;
        const bool has_list = next && next->restype == 301;
        table[used++] = library_copy(rb->resval.rstring ? rb->resval.rstring : L"");
        table[used++] = library_copy(has_list && next->resval.rstring ? next->resval.rstring : L"");
    }
    for (int i = used; i < 2 * comments + 1; ++i)
        table[i] = nullptr;
    return table;
}

void unlink_next_rb(resbuf* group)
{
    if (!group || !group->rbnext)
        return;
    resbuf* gone = group->rbnext;
    group->rbnext = gone->rbnext;
    gone->rbnext = nullptr;
    acutRelRb(gone);
}

int write_comments(const text_table table)
{
    ads_name dictionary, record = {0, 0};
    // No comment given where none is stored: nothing is made for it.
    if (!table || (!table[0] && !find_notebook_dictionary(dictionary, true)))
        return 0;
    if (open_notebook_dictionary(dictionary, true) != 0)
        return -1;
    const bool exists = find_comment_record(dictionary, record);
    xrecord_handle h;
    if (exists)
        h.read(record);
    // A head group that is never stored keeps the removal loop uniform.
    resbuf* head = acutBuildList(1, L"", 0);
    if (!head)
        return -1;
    head->rbnext = h.copy_chain();
    // The pairs read for the dialog, to know the texts it did not touch.
    std::vector<std::pair<std::wstring, std::wstring>> removed;
    for (resbuf* rb = head; rb && rb->rbnext;) {
        resbuf* g = rb->rbnext;
        if (g->restype == 300 && comment_of_active_list(g)) {
            const bool has_list = g->rbnext && g->rbnext->restype == 301;
            removed.emplace_back(g->resval.rstring ? g->resval.rstring : L"",
                                 has_list && g->rbnext->resval.rstring ? g->rbnext->resval.rstring : L"");
            if (has_list)
                unlink_next_rb(g);
            unlink_next_rb(rb);
            continue;
        }
        rb = g;
    }
    resbuf* tail = head;
    while (tail->rbnext)
        tail = tail->rbnext;
    std::vector<bool> taken(removed.size(), false);
    std::vector<std::pair<std::wstring, std::wstring>> given;
    for (int i = 0; table[i]; i += 2) {
        std::wstring comment = wide(table[i]);
        std::wstring list = table[i + 1] ? wide(table[i + 1]) : active_list();
        for (std::size_t k = 0; k < removed.size(); ++k)
            if (!taken[k] && to_boundary(removed[k].first) == table[i]) {
                taken[k] = true;
                comment = removed[k].first;
                if (table[i + 1] && to_boundary(removed[k].second) == table[i + 1])
                    list = removed[k].second;
                break;
            }
        given.emplace_back(comment, list);
    }
    // The same comments again: they keep their places among other lists'.
    if (given == removed) {
        acutRelRb(head);
        return 0;
    }
    bool ok = true;
    for (const auto& pair : given) {
        if (!ok)
            break;
        tail->rbnext = acutBuildList(300, pair.first.c_str(), 301, pair.second.c_str(), 0);
        ok = tail->rbnext != nullptr;
        while (tail->rbnext)
            tail = tail->rbnext;
    }
    resbuf* data = head->rbnext;
    head->rbnext = nullptr;
    acutRelRb(head);
    if (ok && exists && !data) {
        ok = acdbDictRemove(dictionary, kCommentRecordName) == RTNORM && acdbEntDel(record) == RTNORM;
    } else if (ok && exists) {
        ok = h.set_chain(data) == RTNORM && h.write() == RTNORM;
    } else if (ok && data) {
        ads_name made;
        ok = create_xrecord(data, made) == RTNORM;
        if (ok && acdbDictAdd(dictionary, kCommentRecordName, made) != RTNORM) {
            acdbEntDel(made);
            ok = false;
        }
    }
    acutRelRb(data);
    return ok ? 0 : -1;
}

void release_comment_table(text_table table)
{
    if (!table || !dialog().clear_tab)
        return;
    for (int i = 0; table[i]; i += 2) {
        dialog().clear_tab(table[i]);
        dialog().clear_tab(table[i + 1]);
    }
    dialog().clear_tab(table);
}

namespace {

void say(const wchar_t* text)
{
    host_message_box(adsw_acadMainWnd(), tr(text).c_str(), L"Kantemor", KAN_MB_OK);
}

} // namespace

int notebook_command()
{
    units_record units;
    read_units_record(units);
    // Looking changes nothing: the dictionaries are made only when there is
    // something to store in them.
    ads_name dictionary;
    const bool had_notebook = find_notebook_dictionary(dictionary, false);
    object_node* entries = had_notebook ? read_notebook_entries(dictionary) : nullptr;
    text_table comments = read_comments();
    for (;;) {
        int result = 2;
        if (dialog().ntk)
            result = dialog().ntk(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &entries, &comments,
                                  units.precision);
        if (result != 1)
            break;
        const bool stored = (!had_notebook && !entries) ||
                            (open_notebook_dictionary(dictionary, false) == 0 &&
                             write_notebook_entries(entries, dictionary) == 0);
        if (write_comments(comments) == 0 && stored)
            break;
        // The dialog opens again with what the user typed.
        say(L"Nie można zapisać notatnika w rysunku.");
    }
    release_comment_table(comments);
    if (dialog().del_obj_list)
        dialog().del_obj_list(entries);
    return 0;
}

int notebook_command_row(const command_row&) { return notebook_command(); }

} // namespace kanplug
