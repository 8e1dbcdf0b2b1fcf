// The notebook in the drawing: entries and comments of the active list read
// and written without touching those of other lists, generated entry names,
// and the notebook command around the notebook dialog.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export_test_support.h"
#include "lists/notebook.h"

#include <cstring>

using namespace kanplug;
using namespace kanplug_test;

namespace {

// The fields of one read-back entry that the tests compare. The stream operator below lets gtest
// print a mismatching entry.
struct entry_seen {
    std::string key, name, list;
    int kind = 0, flags = 0;
    bool operator==(const entry_seen& o) const
    {
        return key == o.key && name == o.name && list == o.list && kind == o.kind && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& os, const entry_seen& e)
{
    return os << "{" << e.key << "," << e.name << "," << e.list << "," << e.kind << "," << e.flags << "}";
}

// The fixture adds list A and a list whose name has a non-ASCII letter, so list names are also
// checked through text conversion.
class Notebook : public ExportDrawing {
protected:
    void SetUp() override
    {
        ExportDrawing::SetUp();
        add_list(L"A");
        add_list(L"Bęben");
    }
    // An entry as earlier versions and other commands leave them; a null
    // list leaves group 303 out.
    void stored(const wchar_t* key, const wchar_t* list, int flags, const wchar_t* name)
    {
        // Only groups 2, 3, 300, 303 and 90 are written here; groups 301 and 302 are never
        // present.
        resbuf* data = list ? acutBuildList(2, key, 3, name, 300, L"1.5", 303, list, 90, flags, 0)
                            : acutBuildList(2, key, 3, name, 300, L"1.5", 90, flags, 0);
        put_entry(kNotebookDictionaryName, key, data);
    }
    // Entries come back through read_notebook_entries, converted to UTF-8. The node list is freed
    // with the dialog's own del_obj_list.
    std::vector<entry_seen> read()
    {
        ads_name d;
        EXPECT_EQ(open_notebook_dictionary(d, false), 0);
        object_node* list = read_notebook_entries(d);
        std::vector<entry_seen> out;
        for (object_node* n = list; n; n = n->next)
            out.push_back({utf8(n->key), utf8(n->name), utf8(n->list_name), static_cast<int>(n->kind), n->flags});
        dialog().del_obj_list(list);
        return out;
    }
    // This takes ownership of the node list and frees it after writing, so callers must not reuse
    // it.
    void write(object_node* list)
    {
        ads_name d;
        open_notebook_dictionary(d, false);
        EXPECT_EQ(write_notebook_entries(list, d), 0);
        dialog().del_obj_list(list);
    }
    // add_obj returns the new list head. Judging by the groups written later, these nodes store
    // 300=2, 301=2 and flag 1.
    static object_node* node(object_node* head, int kind, const char* name, const char* list, const char* key)
    {
        return dialog().add_obj(head, kind, cp(name).c_str(), "", "2", "2", nullptr, list ? cp(list).c_str() : nullptr,
                                1, key);
    }
    // Fills the notebook with one entry in A, one without a list group, one in Bęben, one with an
    // empty list, and one whose key lacks the "pmr_ntk" prefix.
    void fill()
    {
        stored(L"pmr_ntk_A_1", L"A", 1, L"w A");
        stored(L"pmr_ntk3", nullptr, 0, L"bez listy");
        stored(L"pmr_ntk_Bęben_2", L"Bęben", 1, L"w B");
        stored(L"pmr_ntk__4", L"", 1, L"pusta lista");
        stored(L"inny_wpis", L"A", 1, L"obcy");
    }
};

TEST_F(Notebook, ReadingTakesTheActiveListAndEntriesWithoutList)
{
    fill();
    ads_name d;
    open_notebook_dictionary(d, false);
    object_node* raw = read_notebook_entries(d);
    ASSERT_NE(raw, nullptr);
    // Group 301 was never stored, so the unit comes back null.
    EXPECT_EQ(raw->unit, nullptr) << "an absent group is read as no text";
    EXPECT_STREQ(raw->formula, "1.5");
    dialog().del_obj_list(raw);
    // Lowercase "a" selects list A, so list names match regardless of case.
    ASSERT_EQ(set_active_list(L"a"), 0);
    // "inny_wpis" is never read: only keys starting "pmr_ntk" count as notebook entries.
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"pmr_ntk_A_1", "w A", "A", 0, 1}, {"pmr_ntk3", "bez listy", "", 3, 0}}));
    ASSERT_EQ(set_active_list(L""), 0);
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"pmr_ntk_A_1", "w A", "A", 0, 1},
                                               {"pmr_ntk3", "bez listy", "", 3, 0},
                                               {"pmr_ntk_Bęben_2", "w B", "Bęben", 0, 1},
                                               {"(null)", "pusta lista", "", 0, 1}}));
}

TEST_F(Notebook, WritingReplacesOnlyTheEntriesOfTheActiveList)
{
    fill();
    ASSERT_EQ(set_active_list(L"A"), 0);
    object_node* list = node(nullptr, 0, "w A zmieniony", nullptr, "pmr_ntk_A_1");
    list = node(list, 3, "nowy", nullptr, nullptr);
    list = node(list, 5, "bez listy", "*", nullptr);
    list = node(list, 6, "do B", "Bęben", nullptr);
    // With A active, new keys are built from the list and the kind: kind 3 gives pmr_ntk_A_3, and
    // a node with no list goes to A.
    write(list);
    // Other lists and the empty list keep theirs; the entry without list
    // group was the active list's and is gone.
    EXPECT_FALSE(entry_groups(kNotebookDictionaryName, L"pmr_ntk_Bęben_2").empty());
    EXPECT_FALSE(entry_groups(kNotebookDictionaryName, L"pmr_ntk__4").empty());
    EXPECT_TRUE(entry_groups(kNotebookDictionaryName, L"pmr_ntk3").empty());
    EXPECT_EQ(entry_groups(kNotebookDictionaryName, L"pmr_ntk_A_3"),
              (std::vector<std::string>{"2=pmr_ntk_A_3", "3=nowy", "4=", "300=2", "301=2", "302=", "303=A", "90=1"}));
    // Group 303 is the seventh group, and the list "*" is stored as an empty list.
    EXPECT_EQ(entry_groups(kNotebookDictionaryName, L"pmr_ntk_A_5").at(6), "303=");
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"pmr_ntk_A_1", "w A zmieniony", "A", 0, 1},
                                               {"pmr_ntk_A_3", "nowy", "A", 0, 1}}));
    ASSERT_EQ(set_active_list(L"Bęben"), 0);
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"pmr_ntk_Bęben_2", "w B", "Bęben", 0, 1},
                                               {"pmr_ntk_A_6", "do B", "Bęben", 0, 1}}));

    // With no list active the whole notebook is replaced; an entry without
    // key is then read back without one.
    ASSERT_EQ(set_active_list(L""), 0);
    // With no list active the key is built with an empty list name, pmr_ntk__2, and reads back as
    // "(null)" like pmr_ntk__4.
    write(node(nullptr, 2, "jedyny", nullptr, nullptr));
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"(null)", "jedyny", "", 0, 1}}));
    EXPECT_FALSE(entry_groups(kNotebookDictionaryName, L"pmr_ntk__2").empty());
}

TEST_F(Notebook, EntriesOfOneGeneratedNameAreAllKept)
{
    ASSERT_EQ(set_active_list(L"A"), 0);
    object_node* list = node(nullptr, 1, "pierwszy", nullptr, nullptr);
    list = node(list, 1, "drugi", nullptr, nullptr);
    write(list);
    const std::vector<entry_seen> got = read();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "pierwszy");
    EXPECT_EQ(got[1].name, "drugi");
    // Two new entries of the same kind must still get distinct keys, and both keep their written
    // order.
    EXPECT_NE(got[0].key, got[1].key);
}

// The table is a flat, null-terminated run of text and list pairs; a null table gives no pairs.
std::vector<std::string> pairs_of(text_table t)
{
    std::vector<std::string> out;
    for (int i = 0; t && t[i]; i += 2)
        out.push_back(utf8(t[i]) + "|" + utf8(t[i + 1]));
    return out;
}

// The comment record alternates group 300 (text) with group 301 (list). Reading with A active
// returns c1 and c4, since "a" matches A regardless of case.
TEST_F(Notebook, CommentsOfOtherListsStayInTheirOrder)
{
    EXPECT_EQ(read_comments(), nullptr);
    put_entry(kCommentDictionaryName, kCommentRecordName,
              acutBuildList(300, L"c1", 301, L"A", 300, L"c2", 301, L"Bęben", 300, L"c3", 301, L"", 300, L"c4",
                            301, L"a", 0));
    ASSERT_EQ(set_active_list(L"A"), 0);
    text_table t = read_comments();
    EXPECT_EQ(pairs_of(t), (std::vector<std::string>{"c1|A", "c4|a"}));
    release_comment_table(t);

    std::string n1 = cp("nowa ą"), n2 = "n2", b = cp("Bęben");
    // A null list entry means the active list. The final null ends the table.
    char* table[] = {&n1[0], nullptr, &n2[0], &b[0], nullptr};
    EXPECT_EQ(write_comments(table), 0);
    // Writing a null table leaves the record as the previous write left it.
    EXPECT_EQ(write_comments(nullptr), 0);
    // A's old comments are gone, the other lists' comments keep their order, and the new ones
    // follow with a null list stored as A.
    EXPECT_EQ(entry_groups(kCommentDictionaryName, kCommentRecordName),
              (std::vector<std::string>{"300=c2", "301=Bęben", "300=c3", "301=", "300=nowa ą", "301=A", "300=n2",
                                        "301=Bęben"}));
    ASSERT_EQ(set_active_list(L""), 0);
    t = read_comments();
    EXPECT_EQ(pairs_of(t), (std::vector<std::string>{"c2|Bęben", "c3|", "nowa ą|A", "n2|Bęben"}));
    release_comment_table(t);
    // With no list active, this single comment replaces the whole record, and its list is stored
    // empty.
    char* last[] = {&n2[0], nullptr, nullptr};
    EXPECT_EQ(write_comments(last), 0);
    EXPECT_EQ(entry_groups(kCommentDictionaryName, kCommentRecordName),
              (std::vector<std::string>{"300=n2", "301="}));
}

TEST_F(Notebook, CommandWritesBackOnlyWhenTheDialogConfirms)
{
    fill();
    put_entry(kCommentDictionaryName, kCommentRecordName, acutBuildList(300, L"stary", 301, L"A", 0));
    ASSERT_EQ(set_active_list(L"A"), 0);
    units_record units;
    read_units_record(units);
    units.precision = 4;
    ASSERT_EQ(write_units_record(units), 0);
    for (int answer : {2, 1}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> shown;
        // The hook stands in for the notebook dialog, receiving the entries, the comments and the
        // decimals taken from the units record's precision of 4.
        notebook_answer() = [&](object_node** entries, text_table* comments, int decimals) {
            EXPECT_EQ(decimals, 4);
            for (object_node* n = *entries; n; n = n->next)
                shown.push_back(utf8(n->name));
            shown.push_back(pairs_of(*comments).at(0));
            // The dialog hands back lists of its own.
            dialog().del_obj_list(*entries);
            *entries = node(nullptr, 7, "z okna", nullptr, nullptr);
            release_comment_table(*comments);
            *comments = dialog().new_char_ptr(3);
            (*comments)[0] = dialog().new_char_b(5);
            std::strcpy((*comments)[0], "nowy");
            (*comments)[1] = nullptr;
            (*comments)[2] = nullptr;
            return answer;
        };
        EXPECT_EQ(notebook_command(), 0);
        // Both rounds see the original notebook, so answer 2 wrote nothing back. Only the answer
        // of 1 stored "z okna" as pmr_ntk_A_7 and the comment "nowy".
        EXPECT_EQ(shown, (std::vector<std::string>{"w A", "bez listy", "stary|A"}));
    }
    EXPECT_EQ(read(), (std::vector<entry_seen>{{"pmr_ntk_A_7", "z okna", "A", 0, 1}}));
    EXPECT_EQ(entry_groups(kCommentDictionaryName, kCommentRecordName),
              (std::vector<std::string>{"300=nowy", "301=A"}));
}

} // namespace

#endif
