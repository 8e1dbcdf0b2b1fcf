// Object lists, text tables and the library's heap.
#include "heap.h"
#include "lists.h"

#include <kanforms/base.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kandlg;

// Names of a list from its head, checking both links of every node.
std::vector<std::string> names_of(const object_node* head)
{
    std::vector<std::string> names;
    const object_node* previous = nullptr;
    for (const object_node* n = head; n; previous = n, n = n->next) {
        EXPECT_EQ(n->previous, previous) << "broken back link at " << names.size();
        names.push_back(n->name ? n->name : "<none>");
    }
    return names;
}

// Only names are set, and the kinds run 1, 2, 3 and so on. Because appending returns the node it
// was given, head stays the first node after the first append.
object_node* list_of(const std::vector<std::string>& names)
{
    object_node* head = nullptr;
    unsigned kind = 1;
    for (const std::string& name : names)
        head = append_object(head, kind++, name.c_str(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, 0, nullptr);
    return head;
}

// nth follows next i times with no check, so i must stay below the list's length.
object_node* nth(object_node* head, int i)
{
    while (i-- > 0)
        head = head->next;
    return head;
}

// A null first argument starts a new list, and the new node comes back as its head.
TEST(ObjectList, AppendCopiesTextsAndKeepsTheHead)
{
    char name[] = "Tynk";
    object_node* head = append_object(nullptr, 7, name, "opis", "2*3", "6", "m2", "Lista A", -1,
                                      "k1");
    // The source buffer is changed after the call, so the node's name must be its own copy.
    name[0] = 'X';  // the node holds a copy
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->kind, 7u);
    EXPECT_EQ(head->flags, -1);
    EXPECT_STREQ(head->name, "Tynk");
    EXPECT_STREQ(head->unit, "m2");
    EXPECT_STREQ(head->list_name, "Lista A");
    EXPECT_STREQ(head->key, "k1");
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->previous, nullptr);

    object_node* inner = append_object(head, 8, "b", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       0, nullptr);
    EXPECT_EQ(inner, head);
    // Appending through an inner node reaches the same tail and hands back
    // the node given.
    EXPECT_EQ(append_object(head->next, 9, "c", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr),
              head->next);
    EXPECT_EQ(names_of(head), (std::vector<std::string>{"Tynk", "b", "c"}));
    free_object_list(head);
}

// Null texts stay null, except the list name: null gives "" and a 600-character name is cut to
// 511.
TEST(ObjectList, AbsentTextsStayNoneAndLongListNamesAreCut)
{
    std::string long_name(600, 'x');
    object_node* node = append_object(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      long_name.c_str(), 0, nullptr);
    for (const char* text : {node->name, node->description, node->formula, node->value,
                             node->unit, node->key})
        EXPECT_EQ(text, nullptr);
    EXPECT_EQ(std::string(node->list_name), std::string(511, 'x'));
    free_object_list(node);

    node = append_object(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         nullptr);
    EXPECT_STREQ(node->list_name, "");
    free_object_list(node);
}

TEST(ObjectList, RemoveOneNode)
{
    struct Case {
        const char* what;
        std::vector<std::string> list;
        int removed;
        std::vector<std::string> rest;  // from the head handed back
    };
    // The rest of the list is read from what remove_object returns. That is the new head, or null
    // when the only node went, and its previous must be null.
    const Case cases[] = {
        {"only node", {"a"}, 0, {}},
        {"head of a longer list", {"a", "b", "c"}, 0, {"b", "c"}},
        {"inner node", {"a", "b", "c"}, 1, {"a", "c"}},
        {"tail", {"a", "b", "c"}, 2, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        object_node* head = list_of(c.list);
        object_node* rest = remove_object(nth(head, c.removed));
        EXPECT_EQ(names_of(rest), c.rest);
        if (rest) {
            EXPECT_EQ(rest->previous, nullptr);
        }
        free_object_list(rest);
    }
    // A null node gives a null result.
    EXPECT_EQ(remove_object(nullptr), nullptr);
}

// Freeing from the second node frees it and every node after it, and clears the first node's next
// link.
TEST(ObjectList, FreeingFromAnInnerNodeCutsTheListBeforeIt)
{
    object_node* head = list_of({"a", "b", "c"});
    free_object_list(head->next);
    // The part before keeps no link into freed memory.
    EXPECT_EQ(names_of(head), std::vector<std::string>{"a"});
    free_object_list(head);
    free_object_list(nullptr);
}

// size_of gives the size asked for, here 10. Releasing a block the heap never made, or one already
// released, throws kanforms::Error, while releasing null is allowed.
TEST(Heap, RefusesBlocksItDidNotMakeAndBlocksReleasedBefore)
{
    char foreign[16] = "obcy";  // a block of another heap
    EXPECT_FALSE(heap::owns(foreign));
    EXPECT_THROW(heap::release(foreign), kanforms::Error);

    char* buffer = make_text_buffer(10);
    ASSERT_TRUE(heap::owns(buffer));
    EXPECT_EQ(heap::size_of(buffer), 10u);
    heap::release(buffer);
    EXPECT_FALSE(heap::owns(buffer));
    EXPECT_THROW(heap::release(buffer), kanforms::Error);
    EXPECT_NO_THROW(heap::release(nullptr));
}

// The name is swapped for a foreign buffer, so removing the node throws. The node must stay owned
// and linked.
TEST(Heap, ANodeWithAForeignTextIsRefusedWhole)
{
    char foreign[8] = "obcy";
    object_node* head = list_of({"a", "b"});
    char* own = head->next->name;
    head->next->name = foreign;
    EXPECT_THROW(remove_object(head->next), kanforms::Error);
    // Nothing of the refused node was released or unlinked.
    EXPECT_TRUE(heap::owns(head->next));
    EXPECT_EQ(head->next->previous, head);
    // The own name is put back so that the free below can release every block.
    head->next->name = own;
    free_object_list(head);
}

TEST(TextTable, SizesBelowOneGiveNone)
{
    // Zero and negative sizes give null from both makers. A table of 3 takes the size of three
    // pointers.
    for (int n : {0, -1, -1000}) {
        EXPECT_EQ(make_text_buffer(n), nullptr) << n;
        EXPECT_EQ(make_text_table(n), nullptr) << n;
    }
    char** table = make_text_table(3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(heap::size_of(table), 3 * sizeof(char*));
    heap::release(table);
}

// The reader takes comment and list-name pairs until a null comment. In a table made by
// make_text_table, a null list name reads as "" and reading goes on to the next pair.
TEST(TextTable, CommentPairs)
{
    struct Case {
        const char* what;
        std::vector<const char*> entries;  // the table as the plug-in fills it
        std::vector<CommentPair> pairs;
    };
    const Case cases[] = {
        {"empty table", {nullptr}, {}},
        {"two pairs", {"c1", "A", "c2", "B", nullptr}, {{"c1", "A"}, {"c2", "B"}}},
        {"a pair without its list name does not end the table",
         {"c1", nullptr, "c2", "B", nullptr},
         {{"c1", ""}, {"c2", "B"}}},
        {"the last pair without its list name", {"c1", "A", "c2", nullptr}, {{"c1", "A"}, {"c2", ""}}},
        {"empty texts are kept", {"", "", nullptr}, {{"", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is sized to exactly its entries, so in the last-pair case the null list name
        // sits in the final slot.
        char** table = make_text_table(static_cast<int>(c.entries.size()));
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            table[i] = const_cast<char*>(c.entries[i]);
        std::vector<CommentPair> pairs = read_comment_pairs(table);
        ASSERT_EQ(pairs.size(), c.pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].comment, c.pairs[i].comment);
            EXPECT_EQ(pairs[i].list_name, c.pairs[i].list_name);
        }
        heap::release(table);
    }
    EXPECT_TRUE(read_comment_pairs(nullptr).empty());

    // A table that is not ours ends at a missing list name: nothing tells
    // whether anything follows it.
    char* foreign[] = {const_cast<char*>("c1"), nullptr};
    // In this plain array the null list name ends the reading after one pair.
    EXPECT_EQ(read_comment_pairs(foreign).size(), 1u);
}

TEST(TextTable, CommentTableRoundTrip)
{
    std::vector<CommentPair> pairs = {{"Uwaga", "Lista A"}, {"Druga", ""}};
    // Two pairs give four texts, and the null after them at index 4 ends the table.
    text_table table = make_comment_table(pairs);
    EXPECT_EQ(table[4], nullptr);
    std::vector<CommentPair> back = read_comment_pairs(table);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].list_name, "Lista A");
    EXPECT_EQ(back[1].comment, "Druga");
    // The comment table is freed with free_text_table, not heap::release.
    free_text_table(table);
}

} // namespace
