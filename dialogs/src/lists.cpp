/*
 * Builds and frees the doubly linked object lists and the none-ended text tables handed across the
 * boundary, taking every node, text and table from the library heap so that its table of live
 * blocks can refuse a foreign or already released block. Nodes are freed only through free_node,
 * which checks all of a node's blocks before releasing any. A comment table is stored flat as
 * comment, list name, comment, list name and so on, ended by a none entry. It is read back within
 * its recorded size when the heap owns it.
 */
#include "lists.h"

#include "heap.h"

#include <cstring>
#include <memory>

namespace kandlg {

namespace {

// Every block of a node is checked before the first is released, so that a
// node the library did not make is refused whole and stays as it was.
void check_node(const object_node* node)
{
    heap::require_owned(node);
    for (const char* text : {node->name, node->description, node->formula, node->value,
                             node->unit, node->key})
        if (text)
            heap::require_owned(text);
}

void free_node(object_node* node)
{
    check_node(node);
    for (char* text : {node->name, node->description, node->formula, node->value, node->unit,
                       node->key})
        heap::release(text);
    heap::release(node);
}

struct NodeDeleter {
    void operator()(object_node* node) const { free_node(node); }
};

} // namespace

object_node* append_object(object_node* head, unsigned kind, const char* name,
                           const char* description, const char* formula,
                           const char* value, const char* unit,
                           const char* list_name, int flags, const char* key)
{
    // Should a copy_text below throw, the deleter frees the half-filled node through free_node;
    // the zero fill leaves the texts not yet copied as none, which check_node and release both
    // skip.
    std::unique_ptr<object_node, NodeDeleter> node(heap::allocate_zeroed<object_node>());
    node->kind = kind;
    node->flags = flags;
    node->name = heap::copy_text(name);
    node->description = heap::copy_text(description);
    node->formula = heap::copy_text(formula);
    node->value = heap::copy_text(value);
    node->unit = heap::copy_text(unit);
    node->key = heap::copy_text(key);
    if (list_name) {
        // list_name is a fixed array: strnlen stops one short of its size, so the terminator
        // always fits and a longer name is cut.
        std::size_t n = strnlen(list_name, sizeof node->list_name - 1);
        std::memcpy(node->list_name, list_name, n);
        node->list_name[n] = '\0';
    }
    if (!head)
        return node.release();
    object_node* last = head;
    while (last->next)
        last = last->next;
    // Ownership passes to the list only after both links are set; finding the end walks the whole
    // list, so each append costs the list's length.
    last->next = node.get();
    node->previous = last;
    node.release();
    return head;
}

void free_object_list(object_node* first)
{
    // The cut happens only when the node before really links back to first, so a stale previous
    // pointer is never written through.
    if (first && first->previous && first->previous->next == first)
        first->previous->next = nullptr;
    while (first) {
        object_node* next = first->next;
        free_node(first);
        first = next;
    }
}

object_node* remove_object(object_node* node)
{
    if (!node)
        return nullptr;
    // The check comes before any link is changed, so a node the library did not make leaves its
    // list intact.
    check_node(node);
    object_node* head = node;
    while (head->previous)
        head = head->previous;
    // Removing the head makes the next node the head: none when the node was alone.
    if (head == node)
        head = node->next;
    if (node->previous)
        node->previous->next = node->next;
    if (node->next)
        node->next->previous = node->previous;
    free_node(node);
    return head;
}

char* make_text_buffer(int n)
{
    if (n <= 0)
        return nullptr;
    return heap::allocate_array<char>(static_cast<std::size_t>(n));
}

char** make_text_table(int n)
{
    if (n <= 0)
        return nullptr;
    return heap::allocate_array<char*>(static_cast<std::size_t>(n));
}

text_table copy_to_text_table(const std::vector<std::string>& texts)
{
    // One entry more than the texts for the none end: three texts give a four-entry table.
    char** table = heap::allocate_array<char*>(texts.size() + 1);
    std::size_t made = 0;
    try {
        for (; made < texts.size(); ++made)
            table[made] = heap::copy_text(texts[made].c_str());
    } catch (...) {
        for (std::size_t i = 0; i < made; ++i)
            heap::release(table[i]);
        heap::release(table);
        throw;
    }
    table[made] = nullptr;
    return table;
}

void free_text_table(text_table table)
{
    if (!table)
        return;
    for (char** entry = table; *entry; ++entry)
        heap::release(*entry);
    heap::release(table);
}

std::vector<CommentPair> read_comment_pairs(const text_table table)
{
    std::vector<CommentPair> pairs;
    if (!table)
        return pairs;
    // Of a table of ours the number of entries is known, so a pair without
    // its list name can be followed safely. Of any other table only a none
    // entry tells where it ends, and a missing list name may be that end.
    const bool ours = heap::owns(table);
    // size_of gives the bytes asked for, so a five-entry table of 8-byte pointers reads 40 / 8 = 5
    // entries; a foreign table gets the largest count, and only none entries stop it.
    const std::size_t entries = ours ? heap::size_of(table) / sizeof(char*)
                                     : static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < entries && table[i]; i += 2) {
        CommentPair pair;
        pair.comment = table[i];
        // i + 1 < entries keeps the list-name read inside an owned table whose last pair is cut
        // short.
        const bool has_list = i + 1 < entries && table[i + 1];
        if (has_list)
            pair.list_name = table[i + 1];
        pairs.push_back(std::move(pair));
        if (!has_list && !ours)
            break;
    }
    return pairs;
}

text_table make_comment_table(const std::vector<CommentPair>& pairs)
{
    std::vector<std::string> texts;
    texts.reserve(pairs.size() * 2);
    for (const CommentPair& pair : pairs) {
        // An empty list name goes in as an empty text, not none, so the pairs stay aligned two by
        // two when read back.
        texts.push_back(pair.comment);
        texts.push_back(pair.list_name);
    }
    return copy_to_text_table(texts);
}

} // namespace kandlg
