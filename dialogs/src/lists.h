// Object lists and text tables in the library's heap, for the exports and for
// every dialog that builds, replaces or reads them.
#pragma once

#include <kandlg/boundary.h>

#include <string>
#include <vector>

namespace kandlg {

// Appends a node with copies of the given texts (each may be none; a list
// name longer than 511 characters keeps its first 511) to the list whose
// head is given, and returns the head (the new node for an empty list).
// Throws std::bad_alloc with the list unchanged.
object_node* append_object(object_node* head, unsigned kind, const char* name,
                           const char* description, const char* formula,
                           const char* value, const char* unit,
                           const char* list_name, int flags, const char* key);

// Frees the node and every node after it with their texts. A node before it
// is cut off the freed part (its next becomes none).
void free_object_list(object_node* first);

// Unlinks and frees one node; returns the head of the rest (none when empty).
object_node* remove_object(object_node* node);

// A text buffer of n bytes and a table of n texts; none for n <= 0.
char* make_text_buffer(int n);
char** make_text_table(int n);

// A table holding copies of texts, ended by a none entry.
text_table copy_to_text_table(const std::vector<std::string>& texts);
// Frees every text of a none-ended table and then the table.
void free_text_table(text_table table);

// One notebook comment read from a comment table.
struct CommentPair {
    std::string comment;
    std::string list_name;  // empty when the table holds none
};

// The pairs of a comment table: comment, list name, ... ended where the next
// pair would begin with a none entry. A pair whose list name is none is kept
// with an empty list name; in a table of the library's heap (new_char_ptr)
// the reading goes on after it and never past the table's end, in any other
// table it ends there, since nothing else tells how far the table reaches.
std::vector<CommentPair> read_comment_pairs(const text_table table);
// A new comment table of the pairs (texts and table in the library's heap).
text_table make_comment_table(const std::vector<CommentPair>& pairs);

} // namespace kandlg
