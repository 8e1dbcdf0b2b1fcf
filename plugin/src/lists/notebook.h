// The notebook: quantities typed by the estimator and free comments, kept in
// the drawing per list. Entries are xrecords of the dictionary "ntkpmrdct"
// (2 entry name, 3 name, 4 description, 300 formula, 301 value, 302 unit,
// 303 list, 90 flags); the comments are the pairs of groups 300 (text) and
// 301 (list) of the xrecord "pmr_comments" in the dictionary
// "commentpmrdct". Entries cross to the dialog library as object_node
// lists, comments as text_table pairs, both made in the library's heap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "spine/command_row.h"

#include "model/drawing.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>

namespace kanplug {

constexpr const wchar_t* kNotebookDictionaryName = L"ntkpmrdct";
constexpr const wchar_t* kCommentDictionaryName = L"commentpmrdct";
constexpr const wchar_t* kCommentRecordName = L"pmr_comments";
constexpr std::size_t kNotebookNameMax = 1023;

// Finds "ntkpmrdct" ("commentpmrdct" when comments is set) without making
// it; false (out empty) when the drawing has none.
bool find_notebook_dictionary(ads_name out, bool comments);
// Finds or makes it, for storing. 0, or -1 when it cannot be had (out is
// then empty).
int open_notebook_dictionary(ads_name out, bool comments);

// The entry name of a node: its key when it has one, else
// "pmr_ntk_<active list>_<kind>" (cut to kNotebookNameMax).
std::wstring notebook_entry_name(const object_node& node);

// The entries of the active list (every entry when no list is active) in
// dictionary order, made with add_obj; null when there are none or the
// dictionary is empty. Free with del_obj_list.
// With objects, the xrecord of every node read is appended there, in the
// nodes' order.
object_node* read_notebook_entries(const ads_name dictionary,
                                   std::vector<std::array<std::int64_t, 2>>* objects = nullptr);
// The entries reading gives (of the active list, named "pmr_ntk...") are
// replaced by the nodes: a node whose key names one of them changes it in
// place (not at all when nothing differs; rows moved in the dialog are
// stored again in its order), the others are removed, and nodes without a
// key make new entries. Entries of other names are never touched. Texts
// that come back as the code-page form of the stored ones keep the stored
// texts; flags -1 store no group 90. 0, or -1 when something could not be
// stored.
int write_notebook_entries(const object_node* list, const ads_name dictionary);

// The comment pairs of the active list, NULL-terminated, in the library's
// heap (release with release_comment_table), or null.
text_table read_comments();
// Replaces the active list's pairs in "pmr_comments" by the table's (a pair
// without list name goes to the active list); a null table changes nothing.
// 0, -1 when the drawing could not take it.
int write_comments(const text_table table);
// clear_tab on every text, then on the table; null allowed.
void release_comment_table(text_table table);

// Takes the group after the given one out of its chain and releases it.
void unlink_next_rb(resbuf* group);

int notebook_command();
int notebook_command_row(const command_row& row);

} // namespace kanplug
