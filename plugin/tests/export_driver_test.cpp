// The export driver on built drawings: the item list (measurements of the
// active list, counts merged, unit rescaling, notes as child items, stored
// ticks, notebook items), the export options kept in "pm_jednostka", and the
// command's answers to the export dialog's results.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export/export_driver.h"
#include "export_test_support.h"
#include "lists/notebook.h"
#include "export/object_records.h"

#include <cstring>

using namespace kanplug;
using namespace kanplug_test;

namespace {

// One export item flattened to UTF-8 strings plus its count of referenced entities. The == and <<
// operators let gtest compare vectors of items and print any mismatch.
struct item_seen {
    std::string name, formula, value, unit, type;
    int references = 0;
    bool operator==(const item_seen& o) const
    {
        return name == o.name && formula == o.formula && value == o.value && unit == o.unit && type == o.type &&
               references == o.references;
    }
};

std::ostream& operator<<(std::ostream& os, const item_seen& i)
{
    return os << "{" << i.name << "," << i.formula << "," << i.value << "," << i.unit << "," << i.type << ","
              << i.references << "}";
}

// Counts the entities in the record's selection set, or 0 when the record holds none, as notebook
// items do.
int references_of(const object_record& r)
{
    if (!holds_selection_set(r))
        return 0;
    std::int32_t n = 0;
    acedSSLength(r.entities, &n);
    return n;
}

// Walks the next links from the head given, so passing a middle record lists only that record and
// those after it.
std::vector<item_seen> seen(const object_record* list)
{
    std::vector<item_seen> out;
    for (const object_record* r = list; r; r = r->next)
        out.push_back({utf8(r->name), utf8(r->formula), utf8(r->value), utf8(r->unit), r->type_code, references_of(*r)});
    return out;
}

// set_multiplier also sets the unit name "m", and the expected units below come from it: "m2" for
// areas, "m" for lengths and "szt." for counts.
class ExportDriver : public ExportDrawing {
protected:
    void set_multiplier(double m)
    {
        units_record u;
        read_units_record(u);
        u.multiplier = m;
        u.unit_name = L"m";
        ASSERT_EQ(write_units_record(u), 0);
    }
};

TEST_F(ExportDriver, CountsOfOneNameMergeAcrossListsWhenNoListIsActive)
{
    set_multiplier(1.0);
    ads_name a, b, c, d, e, f;
    use_list(L"A");
    // Gniazdo, gniazdo and the unnamed-list Gniazdo differ only in case across lists A, B and
    // none. They merge into one item that keeps the first spelling, joins the counts as 2+3+4 with
    // value 9 and refers to 3 entities. The measurement with an empty name yields no item.
    measure(L"Ściana", L"", L"P", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", a);
    measure(L"Gniazdo", L"230V", L"W", L"2", L"2", b);
    use_list(L"B");
    measure(L"gniazdo", L"230v", L"w", L"3", L"3", c);
    measure(L"", L"", L"L", L"", L"5.0000000000", d);
    use_list(L"");
    measure(L"Gniazdo", L"230V", L"W", L"4", L"4", e);
    // The formula "@2.5" comes back as "@2.5000000000": numbers are rewritten with ten decimals
    // while the @ mark is kept.
    measure(L"Rura", L"", L"LPP", L"@2.5", L"2.5", f);
    object_record* list = build_export_list();
    EXPECT_EQ(seen(list), (std::vector<item_seen>{
                              {"Ściana", "(4.0000000000)*(3.0000000000)", "12.0000000000", "m2", "P", 1},
                              {"Gniazdo", "2.0000000000+3.0000000000+4.0000000000", "9", "szt.", "W", 3},
                              {"Rura", "@2.5000000000", "2.5000000000", "m", "LPP", 1},
                          }));
    // No tick word is stored for any of these measurements, so each item reads flags -1 and ticked
    // 1.
    for (object_record* r = list; r; r = r->next) {
        EXPECT_EQ(r->flags, -1) << r->name;
        EXPECT_EQ(r->ticked, 1) << r->name;
    }
    free_object_record_list(list);

    // With a list active only its measurements come.
    ASSERT_EQ(set_active_list(L"b"), 0);
    list = build_export_list();
    EXPECT_EQ(seen(list), (std::vector<item_seen>{{"gniazdo", "3.0000000000", "3.0000000000", "szt.", "w", 1}}));
    free_object_record_list(list);
}

TEST_F(ExportDriver, UnitMultiplierRescalesAllButCountsAndTypedLengths)
{
    // With multiplier 0.01 the area value 12 becomes 12 × 0.01² = 0.0012. In its formula the plain
    // factor 4 becomes 0.04 while @3 is left as written. The count and the LPP length keep their
    // values.
    set_multiplier(0.01);
    ads_name a, b, c;
    measure(L"Posadzka", L"", L"P", L"(4.0000000000)*(@3.0000000000)", L"12.0000000000", a);
    measure(L"Punkt", L"", L"W", L"2", L"2", b);
    measure(L"Rura", L"", L"LPP", L"2.5", L"2.5", c);
    object_record* list = build_export_list();
    EXPECT_EQ(seen(list), (std::vector<item_seen>{
                              {"Posadzka", "(0.0400000000)*(@3.0000000000)", "0.0012000000", "m2", "P", 1},
                              {"Punkt", "2.0000000000", "2.0000000000", "szt.", "W", 1},
                              {"Rura", "2.5000000000", "2.5000000000", "m", "LPP", 1},
                          }));
    free_object_record_list(list);
}

TEST_F(ExportDriver, NotesBecomeChildItemsAndNotebookEntriesFollow)
{
    use_list(L"A");
    ads_name a, b;
    // Measurement a gets two notes and b gets a stored tick word of 0. The notebook entry's groups
    // give the third item its name (3), its unit (302) and its flags (90 = 6).
    measure(L"Ściana", L"", L"P", L"1", L"1", a);
    measure(L"Strop", L"", L"P", L"1", L"1", b);
    write_notes(a, {{"Tynk", 0x1f}, {"Farba", 0x08}});
    ads_name notes;
    open_notes_dictionary(notes);
    write_note_flag(notes, b, 0);
    put_entry(kNotebookDictionaryName, L"pmr_ntk7",
              acutBuildList(2, L"pmr_ntk7", 3, L"Zapas", 302, L"m3", 303, L"A", 90, 6, 0));
    object_record* list = build_export_list();
    ASSERT_EQ(seen(list).size(), 3u);
    const object_record* wall = list;
    const object_record* ceiling = list->next;
    const object_record* extra = ceiling->next;
    // Notes become NTK children in their stored order. Each child's entities[0] holds its 1-based
    // position and its flags hold that note's flags, and the children are linked both ways.
    ASSERT_NE(wall->children, nullptr);
    EXPECT_EQ(std::string(wall->children->type_code), "NTK");
    EXPECT_EQ(wall->children->entities[0], 1);
    EXPECT_EQ(wall->children->flags, 0x1f);
    EXPECT_EQ(wall->children->next->entities[0], 2);
    EXPECT_EQ(wall->children->next->flags, 0x08);
    EXPECT_EQ(wall->children->next->previous, wall->children);
    // No tick word stored: ticked; a stored 0: not.
    EXPECT_EQ(wall->flags, -1);
    EXPECT_EQ(wall->ticked, 1);
    EXPECT_EQ(ceiling->flags, 0);
    EXPECT_EQ(ceiling->ticked, 0);
    EXPECT_EQ(ceiling->children, nullptr);
    EXPECT_EQ(seen(extra), (std::vector<item_seen>{{"Zapas", "", "", "m3", "NTK", 0}}));
    EXPECT_EQ(extra->entities[0], 7);
    EXPECT_EQ(extra->flags, 6);
    EXPECT_EQ(extra->ticked, 0);
    EXPECT_EQ(extra->previous, ceiling);
    free_object_record_list(list);
}

TEST_F(ExportDriver, TypeCodesGiveTheirQuantityKind)
{
    // The kinds follow unit_of_kind below: 0 counts ("szt."), 1 lengths, 2 areas and 3 volumes.
    // Codes match in any case. The whole code is compared, so POP gives 3 but POP_POW gives 2, and
    // empty or unknown codes fall to 2.
    const std::pair<const wchar_t*, int> codes[] = {
        {L"L", 1},   {L"lpp", 1}, {L"RUR", 1},  {L"STUD", 1}, {L"W", 0},      {L"w", 0},   {L"3D", 3},
        {L"3p", 3},  {L"POP", 3}, {L"SIEC", 3}, {L"OBS", 3},  {L"PODS", 3},   {L"P", 2},   {L"M", 2},
        {L"POP_POW", 2}, {L"BIEG", 2}, {L"NTK", 2}, {L"", 2}, {L"cokolwiek", 2},
    };
    for (const auto& c : codes)
        EXPECT_EQ(kind_of_type_code(c.first), c.second) << winport::wide_to_utf8(c.first);
    EXPECT_EQ(unit_of_kind(0, L"cm"), L"szt.");
    EXPECT_EQ(unit_of_kind(1, L"cm"), L"cm");
    EXPECT_EQ(unit_of_kind(2, L"cm"), L"cm2");
    EXPECT_EQ(unit_of_kind(3, L"cm"), L"cm3");
}

// export_option_flag gives a pointer into a non-const options struct, so the flags are read
// through a copy. The expected vectors hold 14 entries, one per flag index.
std::vector<int> flags_of(const export_options& o)
{
    export_options copy = o;
    std::vector<int> out;
    for (int i = 0; i < kExportOptionFlags; ++i)
        out.push_back(*export_option_flag(copy, i));
    return out;
}

TEST_F(ExportDriver, OptionsComeFromTheUnitsRecordOrTheDefaults)
{
    // A drawing without the units record.
    ads_name nod;
    // The units record is removed both from the named object dictionary and as an object, so that
    // neither its key nor the xrecord is left behind.
    acdbNamedObjDict(nod);
    if (resbuf* found = acdbDictSearch(nod, kUnitsRecordKey, 0)) {
        ads_name record;
        ads_name_set(find_dxf_group(found, -1)->resval.rlname, record);
        acutRelRb(found);
        ASSERT_EQ(acdbDictRemove(nod, kUnitsRecordKey), RTNORM);
        acdbEntDel(record);
    }
    export_options o;
    ASSERT_EQ(load_export_options(&o), 0);
    EXPECT_EQ(flags_of(o), (std::vector<int>{1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.grouping_mode, 0);
    EXPECT_EQ(o.scale, 1.0) << "no stored coefficient: not scaled";
    EXPECT_STREQ(o.drawing_name, to_boundary(drawing_name()).c_str());
    release_export_options(o);
    // A null options pointer is refused with -1 by both load and store.
    EXPECT_EQ(load_export_options(nullptr), -1);
    EXPECT_EQ(store_export_options(nullptr), -1);

    // An apply makes the record with the two groups.
    o = export_options();
    // The stored mask 672 is 512 + 128 + 32, bits 9, 7 and 5, one for each of the three flags set
    // here. Group 94 is written alongside it, which gives the record its groups 2, 93 and 94.
    o.xls = o.ntk = o.shn = 1;
    o.grouping_mode = 3;
    ASSERT_EQ(store_export_options(&o), 0);
    EXPECT_EQ(units_record_codes(), (std::vector<int>{2, 93, 94}));
    resbuf* found = acdbDictSearch(nod, kUnitsRecordKey, 0);
    ASSERT_NE(found, nullptr);
    xrecord_handle h;
    h.read(find_dxf_group(found, -1)->resval.rlname);
    acutRelRb(found);
    EXPECT_EQ(find_dxf_group(h.chain(), 93)->resval.rlong, 672);

    // The stored mask replaces every default; bits above 13 are ignored.
    resbuf* data = h.copy_chain();
    // Bits 14 and 20 come on top of 672 and must not show, so exactly flags 5, 7 and 9 read 1 and
    // every default is replaced. The appended group 40 of 2.5 becomes the scale.
    find_dxf_group(data, 93)->resval.rlong = 672 | (1 << 14) | (1 << 20);
    resbuf* tail = data;
    while (tail->rbnext)
        tail = tail->rbnext;
    tail->rbnext = acutBuildList(40, 2.5, 0);
    h.set_chain(data);
    acutRelRb(data);
    ASSERT_EQ(h.write(), RTNORM);
    ASSERT_EQ(load_export_options(&o), 0);
    EXPECT_EQ(flags_of(o), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(o.grouping_mode, 3);
    EXPECT_EQ(o.scale, 2.5);
    release_export_options(o);
}

TEST_F(ExportDriver, EmptyListIsReportedWithoutTheDialog)
{
    // With nothing measured, the command returns 0, never calls the dialog and shows exactly one
    // message box.
    EXPECT_EQ(export_command(), 0);
    EXPECT_EQ(export_calls(), 0);
    EXPECT_EQ(boxes(), std::vector<std::wstring>{L"Ta lista nie zawiera żadnych obiektów."});
}

TEST_F(ExportDriver, ApplyStoresOptionsTicksAndParameterFlags)
{
    use_list(L"A");
    ads_name a, b;
    measure(L"Ściana", L"", L"P", L"1", L"1", a);
    measure(L"Strop", L"", L"P", L"1", L"1", b);
    write_notes(a, {{"Tynk", 0x1f}, {"Farba", 0x1f}});
    put_entry(kNotebookDictionaryName, L"pmr_ntk_A_1",
              acutBuildList(2, L"pmr_ntk_A_1", 3, L"Zapas", 4, L"", 300, L"2", 301, L"2", 302, L"m", 303, L"A", 90,
                            1, 0));
    put_entry(kNotebookDictionaryName, L"pmr_ntk_B_1",
              acutBuildList(2, L"pmr_ntk_B_1", 3, L"Zapas", 4, L"", 300, L"2", 301, L"2", 302, L"m", 303, L"B", 90,
                            1, 0));
    const std::string xls = dir + "/wynik.xls";
    // The stub answers 4 on the first opening, which brings the dialog back with the same list,
    // and 5 on the second, which ends the command with the options, ticks and flags stored. That
    // gives the two calls counted below.
    std::vector<int> results = {4, 5};
    std::vector<std::vector<item_seen>> shown;
    export_answer() = [&](object_record** list, text_table, const char* settings_path, export_options* o,
                          write_workbook_fn workbook, char**, char**) {
        EXPECT_NE(std::string(settings_path).find("Kantemor.ini"), std::string::npos);
        EXPECT_EQ(o->decimals, 2);
        shown.push_back(seen(*list));
        object_record* wall = *list;
        // The third item is list A's notebook entry. List B's entry is not in the list, so its
        // group 90 stays 1 after the apply.
        object_record* extra = wall->next->next;
        wall->ticked = 0;
        // The wall's second note changes from 0x1f to 0x08, which note_flags(a) reads back after
        // the apply.
        wall->children->next->flags = 0x08;
        extra->ticked = 0;
        extra->flags = 0;
        // As the dialog does before a workbook: the value evaluated anew.
        set_item_text(extra->value, L"2.0000000000");
        o->xls = 1;
        // Ungrouped, the writer takes the item list itself.
        o->grouping_mode = 0;
        EXPECT_EQ(workbook(*list, xls.c_str(), o, nullptr, nullptr, nullptr), 0);
        o->grouping_mode = 3;
        const int r = results.front();
        results.erase(results.begin());
        return r;
    };
    EXPECT_EQ(export_command(), 0);
    EXPECT_EQ(export_calls(), 2);
    ASSERT_EQ(shown.size(), 2u);
    // The list is kept between openings, with the dialog's edits.
    shown[0][2].value = "2.0000000000";
    EXPECT_EQ(shown[0], shown[1]);

    EXPECT_FALSE(kanplug_test::read_file(xls).empty());
    // The unticked wall stores 0. The ticked ceiling stores no tick word at all, and the notebook
    // entry's edited flags land in its group 90.
    EXPECT_EQ(stored_tick(a), 0);
    // A tick where none is stored says what no tick word says: none written.
    EXPECT_EQ(stored_tick(b), -1);
    EXPECT_EQ(note_flags(a), (std::vector<int>{0x1f, 0x08}));
    EXPECT_EQ(entry_groups(kNotebookDictionaryName, L"pmr_ntk_A_1").back(), "90=0");
    EXPECT_EQ(entry_groups(kNotebookDictionaryName, L"pmr_ntk_B_1").back(), "90=1");

    // The next run shows what was applied.
    std::vector<int> ticks;
    int grouping = -1;
    export_answer() = [&](object_record** list, text_table, const char*, export_options* o, write_workbook_fn, char**,
                          char**) {
        for (object_record* r = *list; r; r = r->next)
            ticks.push_back(r->ticked);
        grouping = o->grouping_mode;
        // Answer 2 closes without storing. The ticks {0, 1, 0} and grouping 3 read here therefore
        // come from the earlier apply.
        return 2;
    };
    EXPECT_EQ(export_command(), 0);
    EXPECT_EQ(ticks, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(grouping, 3);
}

TEST_F(ExportDriver, AnotherListRebuildsTheItemsAndCloseWritesNothing)
{
    use_list(L"A");
    ads_name a, b;
    measure(L"w A", L"", L"P", L"1", L"1", a);
    use_list(L"B");
    measure(L"w B", L"", L"P", L"1", L"1", b);
    use_list(L"A");
    std::vector<std::string> names_seen, current_seen;
    int call = 0;
    export_answer() = [&](object_record** list, text_table, const char*, export_options* o, write_workbook_fn,
                          char** list_names, char** current) {
        std::string names;
        for (char** n = list_names; *n; ++n)
            names += std::string(*n) + ";";
        names_seen.push_back(names);
        current_seen.push_back(*current ? *current : "(none)");
        std::string items;
        for (object_record* r = *list; r; r = r->next)
            items += std::string(r->name) + ";";
        names_seen.push_back(items);
        o->grouping_mode = 4;
        (*list)->ticked = 0;
        // Answer 3 with *current set rebuilds the items for that list. The first switch goes to
        // list_names[1], "B"; the second sets nullptr for all lists, which gives both
        // measurements. Answer 2 then closes.
        switch (++call) {
        case 1: *current = list_names[1]; return 3;
        case 2: *current = nullptr; return 3;
        default: return 2;
        }
    };
    EXPECT_EQ(export_command(), 0);
    EXPECT_EQ(names_seen, (std::vector<std::string>{"A;B;", "w A;", "A;B;", "w B;", "A;B;", "w A;w B;"}));
    EXPECT_EQ(current_seen, (std::vector<std::string>{"A", "B", "(none)"}));
    // The switch to no list stays active after the command. The grouping 4 and the cleared tick
    // set in every opening are never stored.
    EXPECT_EQ(active_list(), L"");
    // Neither a switch nor a close stores anything.
    EXPECT_FALSE(units_record_has(94));
    EXPECT_EQ(stored_tick(a), -1);
}

// The dialog adds and removes items only through the plug-in's callbacks.
TEST_F(ExportDriver, ItemsMadeAndFreedThroughTheCallbacks)
{
    ads_name a, b;
    measure(L"pierwszy", L"", L"P", L"1", L"1", a);
    measure(L"drugi", L"", L"P", L"1", L"1", b);
    std::vector<std::string> second_opening;
    int call = 0;
    kanplug_test::ex_adv_answer answer = [&](object_record** list, text_table, const char*, export_options*,
                                             write_workbook_fn, char**, char**) {
        if (++call == 2) {
            for (object_record* r = *list; r; r = r->next)
                second_opening.push_back(r->name);
            return 2;
        }
        // The first opening unlinks and frees the head with the plug-in's own free function, so
        // the old second record becomes the head with no previous.
        object_record* first = *list;
        *list = first->next;
        (*list)->previous = nullptr;
        first->next = nullptr;
        free_object_record(first);
        // The new record is made with new_object_record and alloc_text: six bytes hold "nowy" and
        // its terminator. It is linked both ways after "drugi", and answer 4 reopens the dialog
        // with this edited list rather than a rebuilt one.
        object_record* added = new_object_record();
        added->name = alloc_text(6);
        std::strcpy(added->name, "nowy");
        std::strcpy(added->type_code, "NTK");
        (*list)->next = added;
        added->previous = *list;
        return 4;
    };
    export_answer() = answer;
    EXPECT_EQ(export_command(), 0);
    EXPECT_EQ(second_opening, (std::vector<std::string>{"drugi", "nowy"}));
}

} // namespace

#endif
