// The tree-grid object manager through its export, the library loaded by
// path as the plug-in loads it, over a hand-made list of the plug-in's
// records: every text and record the dialog makes or frees goes through the
// callbacks below, which check that it was theirs.
#include <kandlg/exports.h>

#include <kanforms/dialogs.h>
#include <kanforms/driver.h>
#include <winport/cp1250.h>

#include "built_library.h"
#include "name_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// Resolved once, on first use, by the static initializer. Every call after that reuses the same
// pointer.
decltype(&::obj_mgr2) bound_obj_mgr2()
{
    static decltype(&::obj_mgr2) fn = built_export<decltype(&::obj_mgr2)>("obj_mgr2");
    return fn;
}

// Converts between the UTF-8 test texts and code page 1250. A null text reads as "(none)".
std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }
std::string utf8(const char* cp1250) { return cp1250 ? winport::cp1250_to_utf8(cp1250) : "(none)"; }

// The plug-in's heap as the dialog sees it through the four callbacks.
struct PluginHeap {
    // Every text handed out by test_alloc_text and not yet freed.
    std::set<char*> texts;
    // Every record handed out by test_new_record and not yet freed.
    std::set<object_record*> records;
    // Names in the order records were freed: a record's children come before the record itself.
    std::vector<std::string> freed_records;  // names, UTF-8
    // Frees of pointers this heap never handed out, or already freed. TearDown expects none.
    int foreign_frees = 0;
    // Successful text frees only. Nulls and foreign pointers are not counted.
    int texts_freed = 0;
};
// The callbacks are plain function pointers with no context argument, so they reach the fixture's
// heap through this global. SetUp sets it and TearDown clears it, so the callbacks may only run
// while a test is set up.
PluginHeap* heap = nullptr;

char* test_alloc_text(int n)
{
    // A size of zero or less gives null and records nothing. Otherwise calloc zeroes the block, so
    // a fresh text reads as an empty string.
    if (n <= 0)
        return nullptr;
    char* t = static_cast<char*>(std::calloc(static_cast<std::size_t>(n), 1));
    heap->texts.insert(t);
    return t;
}

void test_free_text(char* t)
{
    if (!t)
        return;
    // An unknown pointer is counted and left alone, never passed to free. A double free or a free
    // of memory the dialog made itself therefore shows as a count.
    if (!heap->texts.erase(t)) {
        ++heap->foreign_frees;
        return;
    }
    ++heap->texts_freed;
    std::free(t);
}

object_record* test_new_record()
{
    // calloc leaves every text and link null and every mark zero. Only flags starts at -1.
    auto* r = static_cast<object_record*>(std::calloc(1, sizeof(object_record)));
    r->flags = -1;
    heap->records.insert(r);
    return r;
}

void test_free_record(object_record* r)
{
    if (!r)
        return;
    // A record not in the set is counted as foreign, and its children and texts are left as they
    // are.
    if (!heap->records.erase(r)) {
        ++heap->foreign_frees;
        return;
    }
    // Children are freed before the record's own name is logged. That is why deleting item 1 logs
    // "tynk", "farba", "Ściana".
    for (object_record* c = r->children; c;) {
        object_record* next = c->next;
        test_free_record(c);
        c = next;
    }
    heap->freed_records.push_back(utf8(r->name));
    for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
        test_free_text(t);
    std::free(r);
}

char* plugin_text(const std::string& utf8_text)
{
    // Converts to code page 1250 and copies it with its terminator into a text from the plug-in
    // heap.
    std::string t = cp(utf8_text);
    char* out = test_alloc_text(static_cast<int>(t.size()) + 1);
    std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

// One record of a hand-made list; texts in UTF-8, none where "-" is given.
struct Spec {
    // The type defaults to "L" and children default to none. New records start expanded and not
    // selected.
    Spec(std::string n, std::string d, std::string f, std::string v, std::string u,
         std::string t = "L", std::vector<Spec> c = {})
        : name(std::move(n)), description(std::move(d)), formula(std::move(f)),
          value(std::move(v)), unit(std::move(u)), type(std::move(t)), children(std::move(c))
    {
    }
    std::string name, description, formula, value, unit;
    std::string type;
    std::vector<Spec> children;
    bool expanded = true;
    bool selected = false;
};

object_record* make_record(const Spec& s)
{
    object_record* r = test_new_record();
    // "-" gives a null text. Anything else becomes a plug-in heap text.
    auto text = [](const std::string& t) { return t == "-" ? nullptr : plugin_text(t); };
    r->name = text(s.name);
    r->description = text(s.description);
    r->formula = text(s.formula);
    r->value = text(s.value);
    r->unit = text(s.unit);
    // Copies at most sizeof-1 bytes. The last byte keeps calloc's zero, so the code is always
    // terminated.
    std::strncpy(r->type_code, s.type.c_str(), sizeof r->type_code - 1);
    r->expanded = s.expanded;
    r->selected = s.selected;
    object_record* last = nullptr;
    // Children are linked both ways. The first becomes r->children with a null previous, and each
    // later one hangs on the previous child's next.
    for (const Spec& c : s.children) {
        object_record* child = make_record(c);
        child->previous = last;
        (last ? last->next : r->children) = child;
        last = child;
    }
    return r;
}

object_record* make_list(const std::vector<Spec>& items)
{
    object_record* head = nullptr;
    object_record* last = nullptr;
    // Top-level records are linked the same way: the first becomes the head and the rest follow
    // through next and previous.
    for (const Spec& s : items) {
        object_record* r = make_record(s);
        r->previous = last;
        (last ? last->next : head) = r;
        last = r;
    }
    return head;
}

std::vector<object_record*> items_of(object_record* head)
{
    std::vector<object_record*> out;
    for (; head; head = head->next)
        out.push_back(head);
    return out;
}

std::vector<object_record*> children_of(object_record* item)
{
    return items_of(item->children);
}

// Links both ways, head without a previous.
void expect_linked(object_record* head)
{
    object_record* previous = nullptr;
    for (object_record* r = head; r; r = r->next) {
        EXPECT_EQ(r->previous, previous);
        expect_linked(r->children);
        previous = r;
    }
}

class ObjMgr2 : public ::testing::Test {
protected:
    // Each test starts with its own empty heap_ behind the global.
    void SetUp() override { heap = &heap_; }
    void TearDown() override
    {
        // Frees whatever list the field now holds, which may be a head the dialog changed. Then it
        // checks that no record or text was left allocated and nothing foreign was freed.
        for (object_record* r = list; r;) {
            object_record* next = r->next;
            test_free_record(r);
            r = next;
        }
        EXPECT_TRUE(heap_.records.empty()) << "records left behind";
        EXPECT_TRUE(heap_.texts.empty()) << "texts left behind";
        EXPECT_EQ(heap_.foreign_frees, 0);
        heap = nullptr;
    }

    int run(ProgramDriver& driver, int decimals = 2)
    {
        int result = 0;
        {
            kanforms::DriverScope scope(driver);
            // Passes the list's address so the dialog can change the head, the four callbacks and
            // the decimals. format_flags and current go by address, so changes show in the fields.
            // When names or with_current is unset, null goes instead.
            result = bound_obj_mgr2()(nullptr, &list, &reserved, test_alloc_text, test_free_text,
                                      test_new_record, test_free_record, decimals, "",
                                      &format_flags, names ? names->table.data() : nullptr,
                                      with_current ? &current : nullptr);
        }
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        // Keeps only the texts of the messages shown in this run, for the tests to compare.
        messages.clear();
        for (const auto& m : driver.messages())
            messages.push_back(m.text);
        return result;
    }

    int run(std::function<void(FormSession&)> work, int decimals = 2)
    {
        ProgramDriver driver;
        driver.form("frm_objmgr2", std::move(work));
        return run(driver, decimals);
    }

    PluginHeap heap_;
    object_record* list = nullptr;
    // Passed by address. ActionButtonsCloseWithTheirResults checks it stays 0.
    int reserved = 0;
    int format_flags = 0;
    NameTable* names = nullptr;  // the list names
    bool with_current = true;
    char* current = nullptr;
    std::vector<std::string> messages;
};

// Item 1 with two parameters, item 2 with one, item 3 with none.
std::vector<Spec> three_items()
{
    return {
        {"Ściana", "parter", "2.5*3", "7.5", "m2", "P",
         {{"tynk", "gips", "2*3", "6", "m2"}, {"farba", "biała", "1+1", "2", "m2"}}},
        {"Słup", "-", "4", "4", "szt.", "W", {{"beton", "", "0.5", "0.5", "m3"}}},
        {"Belka", "dach", "1.25", "1.25", "m", "L"},
    };
}

TEST_F(ObjMgr2, GridShowsItemsWithTheirParametersAsNumberedRows)
{
    list = make_list(three_items());
    // Item formulas show their numbers at the given decimals ("2.5*3" becomes "2.50*3.00").
    // Parameter formulas show as typed. A null description shows empty. Row 1 is a node spanning
    // itself and its two parameters, and "b_an" returns 2.
    int result = run([](FormSession& s) {
        const std::vector<std::vector<std::string>> rows = {
            {"L. p.", "Nazwa", "Opis", "Obmiar", "Wartość", "Jednostka"},
            {"1", "Ściana", "parter", "2.50*3.00", "7.50", "m2"},
            {"1.1", "tynk", "gips", "2*3", "6.00", "m2"},
            {"1.2", "farba", "biała", "1+1", "2.00", "m2"},
            // A count prints its formula numbers without decimals.
            {"2", "Słup", "", "4", "4.00", "szt."},
            {"2.1", "beton", "", "0.5", "0.50", "m3"},
            {"3", "Belka", "dach", "1.25", "1.25", "m"},
        };
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 1; c <= 6; ++c)
                EXPECT_EQ(s.cell("sg", c, static_cast<int>(r)), rows[r][c - 1])
                    << "cell " << c << "," << r;
        auto& grid = s.form().get_as<kanforms::AdvStringGrid>("sg");
        EXPECT_EQ(grid.row_count(), 7);
        EXPECT_TRUE(grid.is_node(1));
        EXPECT_EQ(grid.node_span(1), 3);
        EXPECT_FALSE(grid.is_node(6));
        EXPECT_EQ(utf8(s.form().caption().c_str()), "Kantemor - Lista obiektów");
        s.click("b_an");
    });
    EXPECT_EQ(result, 2);
}

TEST_F(ObjMgr2, ValuesFollowTheFormulasWhereTheyEvaluate)
{
    // The run uses three decimals. "x*2 GDZIE x=3" gives 6.000, and the stored parameter "y*2
    // GDZIE y=4" gives 8.000. "b" cannot see x, so its formula shows "x*5.000" and its stored
    // value is shown as 3.333. "c" has a null value, but its formula still gives 6.283.
    list = make_list({
        // An item's "GDZIE" clause is rewritten before evaluation.
        {"a", "", "x*2 GDZIE x=3", "1", "m", "L",
         // A parameter's formula that fails shows its own stored value.
         {{"zły", "", "2*", "5.555", ""}, {"bez wzoru", "", "-", "9", ""},
          {"gdzie", "", "y*2 GDZIE y=4", "1", ""}}},
        // Variables of one measurement are not seen by the next.
        {"b", "", "x*5", "3.3333", "m", "L"},
        {"c", "", "2*pi", "-", "m", "L"},
    });
    run([](FormSession& s) {
        EXPECT_EQ(s.cell("sg", 5, 1), "6.000");
        EXPECT_EQ(s.cell("sg", 5, 2), "5.555");
        EXPECT_EQ(s.cell("sg", 5, 3), "");
        EXPECT_EQ(s.cell("sg", 5, 4), "8.000");
        EXPECT_EQ(s.cell("sg", 4, 5), "x*5.000");
        EXPECT_EQ(s.cell("sg", 5, 5), "3.333");
        EXPECT_EQ(s.cell("sg", 5, 6), "6.283");
        s.click("b_an");
    }, 3);
}

TEST_F(ObjMgr2, SelectedRowsMarkTheirRecords)
{
    struct Case {
        const char* what;
        int top, bottom;
        // item 1, 1.1, 1.2, item 2, 2.1, item 3
        std::vector<int> marks;
    };
    // Trace: rows 3 to 4 are parameter 1.2 and item 2. Selecting them marks 1.2, item 2 and item
    // 2's parameter 2.1, but not item 1.
    const Case cases[] = {
        {"an item row marks its parameters", 1, 1, {1, 1, 1, 0, 0, 0}},
        {"an item with its parameter rows", 1, 3, {1, 1, 1, 0, 0, 0}},
        {"a parameter row alone", 2, 2, {0, 1, 0, 0, 0, 0}},
        {"from a parameter to the next item", 3, 4, {0, 0, 1, 1, 1, 0}},
        {"from an item to a parameter of the next", 4, 5, {0, 0, 0, 1, 1, 0}},
        {"the last item", 6, 6, {0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list = make_list(three_items());
        run([&](FormSession& s) {
            s.select_range("sg", {2, c.top, 3, c.bottom});
            s.click("b_ok");
        });
        std::vector<int> marks;
        for (object_record* item : items_of(list)) {
            marks.push_back(item->selected);
            for (object_record* child : children_of(item))
                marks.push_back(child->selected);
        }
        EXPECT_EQ(marks, c.marks);
        // TEST_F sets the fixture up once, so each case frees its list and checks its heap through
        // TearDown by hand. It then starts a fresh heap with a null list, so the last TearDown
        // after the loop has nothing left to free.
        TearDown();
        SetUp();
        heap_ = PluginHeap{};
        list = nullptr;
    }
}

TEST_F(ObjMgr2, EditsGoIntoTheRecordsThroughTheCallbacks)
{
    list = make_list(three_items());
    // Row 2 is parameter 1.1, row 3 is parameter 1.2, row 4 is item 2 and row 5 is parameter 2.1.
    // Changing 1.2's formula to "3*4" recomputes its value to "12.00" once the cell is left. Items
    // 1 and 2 come back marked changed, and item 3 does not.
    int result = run([](FormSession& s) {
        s.edit_cell("sg", 2, 2, "tynk cementowy");
        s.edit_cell("sg", 3, 4, "nowy opis");
        s.edit_cell("sg", 4, 3, "3*4");
        // The value follows the parameter's formula, in the grid and in the
        // record.
        s.pick_cell("sg", 2, 3);
        EXPECT_EQ(s.cell("sg", 5, 3), "12.00");
        s.edit_cell("sg", 6, 5, "");
        s.click("b_ok");
    });
    EXPECT_EQ(result, 1);
    std::vector<object_record*> items = items_of(list);
    object_record* tynk = children_of(items[0])[0];
    EXPECT_EQ(utf8(tynk->name), "tynk cementowy");
    EXPECT_EQ(heap_.texts_freed, 4);  // name, formula, value and unit; the description was none
    EXPECT_EQ(utf8(children_of(items[0])[1]->formula), "3*4");
    EXPECT_EQ(utf8(children_of(items[0])[1]->value), "12.00");
    EXPECT_EQ(utf8(items[1]->description), "nowy opis");
    EXPECT_EQ(utf8(children_of(items[1])[0]->unit), "");
    EXPECT_EQ(items[0]->changed, 1);
    EXPECT_EQ(items[1]->changed, 1);
    EXPECT_EQ(items[2]->changed, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ObjMgr2, WhichCellsCanBeEdited)
{
    list = make_list(three_items());
    run([](FormSession& s) {
        // Items: name and description only; parameters: all but the value.
        for (int c : {4, 5, 6})
            EXPECT_THROW(s.edit_cell("sg", c, 1, "x"), kanforms::DriverError) << c;
        EXPECT_THROW(s.edit_cell("sg", 5, 2, "x"), kanforms::DriverError);
        for (int c : {2, 3, 4, 6})
            EXPECT_NO_THROW(s.edit_cell("sg", c, 2, "7")) << c;
        s.click("b_an");
    });
}

TEST_F(ObjMgr2, AParameterFormulaThatFailsIsReportedAndNeverStored)
{
    list = make_list(three_items());
    ProgramDriver driver;
    // Two messages are answered mrOk: one for the failing formula when it is typed, and one for
    // the first OK, which leaves the modal result at mrNone. After the mend, the second OK returns
    // 1 and the record holds "3*2.5" and "7.50".
    driver
        .form("frm_objmgr2",
              [this](FormSession& s) {
                  // A "GDZIE" clause typed here is evaluated without the
                  // rewrite, so it does not evaluate: the record keeps its
                  // formula and value, and "OK" waits until it is mended.
                  s.edit_cell("sg", 4, 2, "x*2 GDZIE x=3");
                  EXPECT_EQ(s.cell("sg", 5, 2), "");
                  object_record* tynk = children_of(items_of(list)[0])[0];
                  EXPECT_EQ(utf8(tynk->formula), "2*3");
                  EXPECT_EQ(utf8(tynk->value), "6");
                  s.click("b_ok");
                  EXPECT_EQ(s.form().modal_result(), kanforms::mrNone);
                  s.edit_cell("sg", 4, 2, "3*2.5");
                  s.click("b_ok");
              })
        .message(kanforms::mrOk)
        .message(kanforms::mrOk);
    EXPECT_EQ(run(driver), 1);
    const std::string cannot = "Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć.";
    EXPECT_EQ(messages, (std::vector<std::string>{cannot, cannot}));
    EXPECT_EQ(driver.messages()[0].caption, "Kantemor");
    object_record* tynk = children_of(items_of(list)[0])[0];
    EXPECT_EQ(utf8(tynk->formula), "3*2.5");
    EXPECT_EQ(utf8(tynk->value), "7.50");
}

TEST_F(ObjMgr2, CopyAndPasteThroughTheContextMenu)
{
    list = make_list(three_items());
    kanforms::clipboard::set_utf8("łata");
    // Paste is refused on item rows and on a parameter's value cell, and offered on a parameter's
    // name. Pasting "łata" into 1.2's name marks item 1 changed. Copying item 1's description puts
    // "parter" on the clipboard.
    run([](FormSession& s) {
        auto& copy = s.form().get_as<kanforms::MenuItem>("Kopiuj1");
        auto& paste = s.form().get_as<kanforms::MenuItem>("Wklej1");
        // Item rows take no paste.
        s.context_menu_cell("sg", 2, 1);
        EXPECT_TRUE(copy.enabled);
        EXPECT_FALSE(paste.enabled);
        s.context_menu_cell("sg", 5, 2);
        EXPECT_FALSE(paste.enabled);
        s.context_menu_cell("sg", 2, 3);
        EXPECT_TRUE(paste.enabled);
        s.click("Wklej1");
        EXPECT_EQ(s.cell("sg", 2, 3), "łata");
        s.context_menu_cell("sg", 3, 1);
        s.click("Kopiuj1");
        s.click("b_ok");
    });
    EXPECT_EQ(kanforms::clipboard::utf8(), "parter");
    object_record* first = items_of(list)[0];
    EXPECT_EQ(utf8(children_of(first)[1]->name), "łata");
    EXPECT_EQ(first->changed, 1);
}

TEST_F(ObjMgr2, DeletingFreesRecordsThroughTheCallback)
{
    list = make_list(three_items());
    // The second record is kept so the test can check it becomes the head once item 1 is deleted.
    object_record* second = items_of(list)[1];
    // Deleting item 1 frees it with both parameters and renumbers "Belka" to 2. Deleting row 2,
    // the parameter "beton", leaves "Słup" with no children and marked changed.
    int result = run([](FormSession& s) {
        s.pick_cell("sg", 2, 1);
        s.click("b_us");
        // The second item is first now, and selected.
        EXPECT_EQ(s.cell("sg", 2, 1), "Słup");
        EXPECT_EQ(s.cell("sg", 1, 3), "2");
        s.pick_cell("sg", 2, 2);
        s.click("b_us");
        s.click("b_ok");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list, second);
    expect_linked(list);
    EXPECT_EQ(heap_.freed_records,
              (std::vector<std::string>{"tynk", "farba", "Ściana", "beton"}));
    EXPECT_EQ(list->children, nullptr);
    EXPECT_EQ(list->changed, 1);
}

TEST_F(ObjMgr2, NewParametersGoFirstOrAfterTheCurrentParameter)
{
    list = make_list(three_items());
    // On item 3, which has no parameters, the new parameter goes first. On 1.1 it goes after 1.1,
    // and on item 1 it goes first. Trace for item 1: new, tynk, new, farba. Row 5 is therefore
    // "1.4", and row 4 is the second new one, named "nowy". The first new parameter keeps a null
    // name.
    run([](FormSession& s) {
        s.pick_cell("sg", 2, 6);  // item 3, no parameters yet
        s.click("BitBtn1");
        s.pick_cell("sg", 2, 2);  // parameter 1.1
        s.click("BitBtn1");
        s.pick_cell("sg", 2, 1);  // item 1
        s.click("BitBtn1");
        EXPECT_EQ(s.cell("sg", 1, 5), "1.4");
        s.edit_cell("sg", 2, 4, "nowy");
        s.click("b_ok");
    });
    std::vector<object_record*> items = items_of(list);
    expect_linked(list);
    std::vector<std::string> first;
    for (object_record* c : children_of(items[0]))
        first.push_back(utf8(c->name));
    EXPECT_EQ(first, (std::vector<std::string>{"(none)", "tynk", "nowy", "farba"}));
    ASSERT_EQ(children_of(items[2]).size(), 1u);
    EXPECT_EQ(items[2]->changed, 1);
    EXPECT_EQ(items[2]->expanded, 1);
}

TEST_F(ObjMgr2, NodesOpenAndCloseWithTheExpandedMarks)
{
    std::vector<Spec> specs = three_items();
    specs[0].expanded = false;
    list = make_list(specs);
    // Item 1 starts closed, so row 2 is item 2. The first "b_roz" opens every node and the second
    // closes them all. Toggling row 2 then opens "Słup". Even after "b_an" the marks follow the
    // nodes. Item 3 has no parameters and keeps its mark.
    run([](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::AdvStringGrid>("sg");
        EXPECT_FALSE(grid.node_open(1));
        EXPECT_EQ(s.cell("sg", 1, 2), "2");
        // All open: the first item with parameters was closed.
        s.click("b_roz");
        EXPECT_EQ(s.cell("sg", 1, 2), "1.1");
        s.click("b_roz");
        EXPECT_EQ(s.cell("sg", 2, 3), "Belka");
        s.toggle_node("sg", 2);
        s.click("b_an");
    });
    std::vector<object_record*> items = items_of(list);
    EXPECT_EQ(items[0]->expanded, 0);
    EXPECT_EQ(items[1]->expanded, 1);
    EXPECT_EQ(items[2]->expanded, 1);  // no parameters: left alone
}

TEST_F(ObjMgr2, TogglesSetTheirFormatFlagBit)
{
    struct Case {
        const char* button;
        int before, after;
    };
    // Each run returns 7 and changes one bit. SpeedButton2 sets 2 (5 to 7), SpeedButton1 clears 1
    // (5 to 4), and btnWartoscHide flips 4 (5 to 1, 0 to 4).
    const Case cases[] = {
        {"SpeedButton2", 5, 7}, {"SpeedButton1", 5, 4}, {"btnWartoscHide", 5, 1},
        {"btnWartoscHide", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        list = make_list(three_items());
        format_flags = c.before;
        EXPECT_EQ(run([&](FormSession& s) { s.click(c.button); }), 7);
        EXPECT_EQ(format_flags, c.after);
        TearDown();
        SetUp();
        heap_ = PluginHeap{};
        list = nullptr;
    }
}

TEST_F(ObjMgr2, ListChoiceSetsTheCurrentListName)
{
    // The combo lists "*" first and then each name, so current = table[1] shows as index 2 and its
    // name joins the caption. Picking "*" returns 3 and nulls current. Picking index 1 stores the
    // caller's own pointer table[0], not a copy.
    NameTable table({"parter", "Piętro"});
    names = &table;
    list = make_list(three_items());
    current = table.table[1];
    EXPECT_EQ(run([](FormSession& s) {
                  EXPECT_EQ(s.items("ComboBox1"),
                            (std::vector<std::string>{"*", "parter", "Piętro"}));
                  EXPECT_EQ(s.item_index("ComboBox1"), 2);
                  EXPECT_EQ(utf8(s.form().caption().c_str()), "Kantemor - Lista obiektów - Piętro");
                  s.select("ComboBox1", 0);
              }),
              3);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(run([](FormSession& s) {
                  EXPECT_EQ(s.item_index("ComboBox1"), 0);
                  s.select("ComboBox1", 1);
              }),
              3);
    EXPECT_EQ(current, table.table[0]);  // the caller's own text
}

TEST_F(ObjMgr2, ActionButtonsCloseWithTheirResults)
{
    list = make_list(three_items());
    // Each closing action has its own result: "b_pok" 4, "btnSelectObject" 6, and closing the
    // window 2.
    EXPECT_EQ(run([](FormSession& s) { s.click("b_pok"); }), 4);
    EXPECT_EQ(run([](FormSession& s) { s.click("btnSelectObject"); }), 6);
    EXPECT_EQ(run([](FormSession& s) { s.close(); }), 2);
    EXPECT_EQ(reserved, 0);
}

TEST_F(ObjMgr2, OpeningSelectsTheLastMarkedRecordOrElseTheLastRow)
{
    std::vector<Spec> specs = three_items();
    specs[1].children[0].selected = true;
    list = make_list(specs);
    // The only marked record, parameter 2.1 on row 5, becomes the current row in column 2 and
    // keeps its mark.
    run([](FormSession& s) {
        EXPECT_EQ(s.current_cell("sg").y, 5);
        EXPECT_EQ(s.current_cell("sg").x, 2);
        s.click("b_an");
    });
    EXPECT_EQ(children_of(items_of(list)[1])[0]->selected, 1);

    // The list is freed by hand and the field nulled because TearDown frees only the list the
    // field holds at the end. The second list is built next, and the heap checks still cover both.
    object_record* head = list;
    list = nullptr;
    for (object_record* r = head; r;) {
        object_record* next = r->next;
        test_free_record(r);
        r = next;
    }
    list = make_list(three_items());
    // With no record marked, the last row (6, item 3) becomes current and its record comes back
    // marked.
    run([](FormSession& s) {
        EXPECT_EQ(s.current_cell("sg").y, 6);
        EXPECT_EQ(s.current_cell("sg").x, 2);
        s.click("b_an");
    });
    EXPECT_EQ(items_of(list)[2]->selected, 1);
}

TEST_F(ObjMgr2, AnEmptyListShowsOneEmptyRowThatTakesNothing)
{
    // An empty list gives the header and one empty row that refuses edits. Delete, new parameter
    // and expand do nothing, and OK returns 1 with a null list and no records made.
    int result = run([](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::AdvStringGrid>("sg");
        EXPECT_EQ(grid.row_count(), 2);
        EXPECT_THROW(s.edit_cell("sg", 2, 1, "x"), kanforms::DriverError);
        s.click("b_us");
        s.click("BitBtn1");
        s.click("b_roz");
        s.click("b_ok");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(heap_.records.empty());
}

TEST_F(ObjMgr2, MissingListOrCallbacksAreRefused)
{
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    // A null list address, or a null allocation callback, returns -1 before any form is shown.
    EXPECT_EQ(bound_obj_mgr2()(nullptr, nullptr, &reserved, test_alloc_text, test_free_text,
                               test_new_record, test_free_record, 2, "", &format_flags, nullptr,
                               nullptr),
              -1);
    EXPECT_EQ(bound_obj_mgr2()(nullptr, &list, &reserved, nullptr, test_free_text,
                               test_new_record, test_free_record, 2, "", &format_flags, nullptr,
                               nullptr),
              -1);
    EXPECT_TRUE(driver.shown().empty());
}

} // namespace
