// The network summaries over the measurements of a drawing: manholes and
// pipes grouped by name ignoring case (the group keeps the first name met),
// counted, averaged and summed per group, only the active list's counted and
// stored under that list, as many groups as there are names; a rewrite
// keeps the user's untick.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export_test_support.h"
#include "model/measurement.h"
#include "commands/network_commands.h"
#include "lists/notebook.h"
#include "spine/reactors.h"

#include "winport/numbers.h"

#include <map>
#include <string>

using namespace kanplug;

namespace {

// A fixture that places measurements straight into the drawing and reads the notebook dictionary
// back as text, so each test compares summaries as plain strings rather than walking resbuf
// chains.
class NetworkSummaries : public kanplug_test::ExportDrawing {
protected:
    // The value goes in as ten-decimal fixed text, passed twice to measure with an empty
    // description. When ref is given, the new reference's name is copied out so a test can later
    // erase that measurement or read its record.
    void item(const std::wstring& name, const std::wstring& type, double value, ads_name ref = nullptr)
    {
        ads_name made;
        const std::wstring v = winport::format_fixed_w(value, 10);
        measure(name, L"", type, v, v, made);
        if (ref)
            ads_name_set(made, ref);
    }
    // Every notebook entry: key -> "name|formula|value|unit|list".
    std::map<std::string, std::string> entries()
    {
        std::map<std::string, std::string> out;
        ads_name dictionary;
        EXPECT_EQ(open_notebook_dictionary(dictionary, false), 0);
        resbuf* data = acdbEntGet(dictionary);
        // Stopping while rb->rbnext exists means the group after a key is always there to read:
        // each group 3 holds an entry key, and the group that follows it holds that entry's object
        // name.
        for (const resbuf* rb = data; rb && rb->rbnext; rb = rb->rbnext) {
            if (rb->restype != 3)
                continue;
            // This copies the object name out of the following group, so the entry can be fetched
            // without holding on to the dictionary's list.
            ads_name object = {rb->rbnext->resval.rlname[0], rb->rbnext->resval.rlname[1]};
            resbuf* entry = acdbEntGet(object);
            std::string text;
            // Groups 3, 300, 301, 302 and 303 are joined with '|', with no separator after the
            // last. A missing group shows as "?", so an absent list group cannot pass for an empty
            // one.
            for (int code : {3, 300, 301, 302, 303}) {
                const resbuf* g = find_dxf_group(entry, code);
                text += (g && g->resval.rstring ? winport::wide_to_utf8(g->resval.rstring) : "?") +
                        std::string(code == 303 ? "" : "|");
            }
            acutRelRb(entry);
            // The map is keyed and ordered by the dictionary key, so the comparison with the
            // expected map does not depend on the order of entries in the dictionary.
            out[winport::wide_to_utf8(rb->resval.rstring)] = text;
        }
        acutRelRb(data);
        return out;
    }
};

} // namespace

// Both the type codes and the names match regardless of case. The two 1000mm manholes (2 and 3)
// average 2.5, and the two pipes sum to 50 + 25.5 = 75.5. Each group keeps the spelling of the
// first measurement met.
TEST_F(NetworkSummaries, GroupsByNameIgnoringCaseAndLeavesOtherTypesOut)
{
    item(L"studnia 1000mm.", L"STUD", 2);
    item(L"STUDNIA 1000MM.", L"stud", 3);
    item(L"studnia 800mm.", L"STUD", 1.5);
    item(L"długość rury 0.2 PVC", L"RUR", 50);
    item(L"Długość rury 0.2 pvc", L"rur", 25.5);
    item(L"studnia 1000mm.", L"SIEC", 130);  // the excavation is no manhole
    item(L"długość rury 0.2 PVC", L"L", 7);  // a plain length is no pipe
    ASSERT_EQ(update_network_summaries(), 0);
    // Each manhole group gives two entries, an average and a count, and each pipe group gives one
    // sum. The formula and value columns carry the same three-decimal text, and the list column
    // stays empty because no list is active.
    const std::map<std::string, std::string> expected = {
        {"pmr_ntkstudnia 1000mm.", "studnia 1000mm. - wartość średnia|2.500|2.500|m|"},
        {"pmr_ntk_ct_studnia 1000mm.", "studnia 1000mm. - ilość|2|2|szt.|"},
        {"pmr_ntkstudnia 800mm.", "studnia 800mm. - wartość średnia|1.500|1.500|m|"},
        {"pmr_ntk_ct_studnia 800mm.", "studnia 800mm. - ilość|1|1|szt.|"},
        {"pmr_ntk_s_długość rury 0.2 PVC", "długość rury 0.2 PVC - suma długości|75.500|75.500|m|"},
    };
    EXPECT_EQ(entries(), expected);
}

TEST_F(NetworkSummaries, EachListKeepsItsOwnSummariesAndEntriesOfGroupsGone)
{
    use_list(L"A");
    item(L"studnia 1000mm.", L"STUD", 2);
    item(L"studnia 1200mm.", L"STUD", 4);
    item(L"rura", L"RUR", 40);
    use_list(L"B");
    item(L"studnia 1000mm.", L"STUD", 3.2);
    item(L"rura", L"RUR", 30);
    ASSERT_EQ(update_network_summaries(), 0);
    auto seen = entries();
    // Only list B's measurements are counted here, so the 1000mm average is B's single 3.2. Keys
    // take the list name after "pmr_ntk_", and the count and sum keys add a second underscore.
    EXPECT_EQ(seen["pmr_ntk_B_studnia 1000mm."], "studnia 1000mm. - wartość średnia|3.200|3.200|m|B");
    EXPECT_EQ(seen["pmr_ntk_B__s_rura"], "rura - suma długości|30.000|30.000|m|B");
    // The 1200mm manhole belongs to A, so no entry for it is written while B is active.
    EXPECT_EQ(seen.count("pmr_ntk_B_studnia 1200mm."), 0u);

    use_list(L"A");  // B's summaries stay beside A's
    ASSERT_EQ(update_network_summaries(), 0);
    seen = entries();
    // A's average is 2.000 from A's own manhole alone; B's 3.2 is not mixed in.
    EXPECT_EQ(seen["pmr_ntk_A_studnia 1000mm."], "studnia 1000mm. - wartość średnia|2.000|2.000|m|A");
    EXPECT_EQ(seen["pmr_ntk_A__ct_studnia 1200mm."], "studnia 1200mm. - ilość|1|1|szt.|A");
    EXPECT_EQ(seen["pmr_ntk_A__s_rura"], "rura - suma długości|40.000|40.000|m|A");
    EXPECT_EQ(seen["pmr_ntk_B__s_rura"], "rura - suma długości|30.000|30.000|m|B");
    EXPECT_EQ(seen["pmr_ntk_B__ct_studnia 1000mm."], "studnia 1000mm. - ilość|1|1|szt.|B");

    // With no list every measurement counts, under keys of the group alone.
    use_list(L"");
    ASSERT_EQ(update_network_summaries(), 0);
    seen = entries();
    // Both pipes count once no list is active: 40 + 30 = 70. A's list-keyed entry from the earlier
    // pass stays beside this one.
    EXPECT_EQ(seen["pmr_ntk_s_rura"], "rura - suma długości|70.000|70.000|m|");
    EXPECT_EQ(seen["pmr_ntk_ct_studnia 1000mm."], "studnia 1000mm. - ilość|2|2|szt.|");
    EXPECT_EQ(seen["pmr_ntk_A__s_rura"], "rura - suma długości|40.000|40.000|m|A");

    use_list(L"B");  // the 1200 group is not in B: A's entries stay as they were
    ASSERT_EQ(update_network_summaries(), 0);
    seen = entries();
    EXPECT_EQ(seen["pmr_ntk_A__ct_studnia 1200mm."], "studnia 1200mm. - ilość|1|1|szt.|A");
}

TEST_F(NetworkSummaries, ARewriteKeepsTheUsersUntick)
{
    item(L"rura", L"RUR", 5);
    ASSERT_EQ(update_network_summaries(), 0);
    ads_name dictionary, entry;
    ASSERT_EQ(open_notebook_dictionary(dictionary, false), 0);
    auto flags = [&] {
        EXPECT_TRUE(find_dictionary_entry(dictionary, L"pmr_ntk_s_rura", entry));
        resbuf* data = acdbEntGet(entry);
        const resbuf* f = find_dxf_group(data, 90);
        // A missing group 90 reads as 99, which fails both the -1 check and the 0 check.
        const std::int32_t v = f ? f->resval.rlong : 99;
        acutRelRb(data);
        return v;
    };
    EXPECT_EQ(flags(), -1);  // a new entry is ticked
    resbuf* data = acdbEntGet(entry);
    // The flag is cleared directly on the entry, the way the user's untick would leave it.
    find_dxf_group(data, 90)->resval.rlong = 0;
    ASSERT_EQ(acdbEntMod(data), RTNORM);
    acutRelRb(data);

    item(L"rura", L"RUR", 2);
    ASSERT_EQ(update_network_summaries(), 0);
    EXPECT_EQ(flags(), 0);
    // The rewrite updates the sum to 5 + 2 = 7 while the cleared flag survives.
    EXPECT_EQ(entries()["pmr_ntk_s_rura"], "rura - suma długości|7.000|7.000|m|");
}

TEST_F(NetworkSummaries, AHundredGroupsAndMoreAreAllKept)
{
    for (int i = 1; i <= 101; ++i)
        item(L"studnia " + std::to_wstring(i) + L"mm.", L"STUD", 1);
    item(L"studnia 7mm.", L"STUD", 3);  // a group already open still counts
    ASSERT_EQ(update_network_summaries(), 0);
    const auto seen = entries();
    // The names make 101 groups, and each gets an average entry and a count entry: 101 × 2 = 202.
    EXPECT_EQ(seen.size(), 202u);
    EXPECT_EQ(seen.count("pmr_ntk_ct_studnia 100mm."), 1u);
    EXPECT_EQ(seen.at("pmr_ntk_ct_studnia 101mm."), "studnia 101mm. - ilość|1|1|szt.|");
    // The repeated 7mm manhole joins its existing group: (1 + 3) / 2 = 2.000.
    EXPECT_EQ(seen.at("pmr_ntkstudnia 7mm."), "studnia 7mm. - wartość średnia|2.000|2.000|m|");
}

TEST_F(NetworkSummaries, AnErasedManholeOrPipeIsNoLongerCountedWithOrWithoutANote)
{
    struct Case {
        const wchar_t* type;
        bool with_note;
        const char* key;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {L"STUD", false, "pmr_ntk_ct_x", "x - ilość|2|2|szt.|", "x - ilość|1|1|szt.|"},
        // A start manhole with its cascade note: the note goes, and the
        // manhole must still leave the summaries.
        {L"STUD", true, "pmr_ntk_ct_x", "x - ilość|2|2|szt.|", "x - ilość|1|1|szt.|"},
        {L"RUR", false, "pmr_ntk_s_x", "x - suma długości|5.000|5.000|m|", "x - suma długości|2.000|2.000|m|"},
        {L"RUR", true, "pmr_ntk_s_x", "x - suma długości|5.000|5.000|m|", "x - suma długości|2.000|2.000|m|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(winport::wide_to_utf8(c.type)) + (c.with_note ? " with a note" : ""));
        // Each case starts on a fresh document, so summaries left by the previous case cannot
        // match the expected text.
        kanhost::new_document();
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        layer = current_measurement_layer();
        ads_name kept, erased;
        // The kept measurement is 2 and the erased one is 3. That gives a count of 2 or a sum of 5
        // before the erase, and 1 or 2 after it.
        item(L"x", c.type, 2, kept);
        item(L"x", c.type, 3, erased);
        if (c.with_note)
            write_notes(erased, {{"kaskada", -1}});
        ASSERT_EQ(update_network_summaries(), 0);
        EXPECT_EQ(entries()[c.key], c.before);

        ASSERT_EQ(acdbEntDel(erased), RTNORM);
        on_object_erased(erased);  // what the erase reactor calls
        EXPECT_EQ(entries()[c.key], c.after);
        measurement_record r;
        // The erased reference's record still reads, but with an empty type code.
        ASSERT_EQ(read_measurement_record(r, erased), RTNORM);
        EXPECT_EQ(r.type_code, L"");
        if (c.with_note) {
            EXPECT_TRUE(note_flags(erased).empty());
        }
    }
}

TEST_F(NetworkSummaries, ErasingADamagedMeasurementLeavesTheNextMeasurementsTypeAlone)
{
    ASSERT_EQ(prepare_measurement_layer(2), 0);
    layer = current_measurement_layer();
    ads_name damaged, next;
    item(L"x", L"RUR", 3, damaged);
    item(L"y", L"RUR", 2, next);
    // The damaged reference has lost its value attribute: its tag is another.
    ads_name ent, following;
    ads_name_set(damaged, ent);
    bool renamed = false;
    // This walks at most 20 entities after the reference, looking for the attribute tagged
    // att_wartosc. Renaming it leaves the record without its value attribute.
    for (int i = 0; !renamed && i < 20 && acdbEntNext(ent, following) == RTNORM; ++i) {
        ads_name_set(following, ent);
        resbuf* data = acdbEntGet(ent);
        resbuf* tag = find_dxf_group(data, 2);
        if (tag && tag->resval.rstring && std::wstring(tag->resval.rstring) == L"att_wartosc") {
            // The old tag text is freed before a host-allocated copy replaces it in the list
            // passed to acdbEntMod.
            acad_free(tag->resval.rstring);
            tag->resval.rstring = dup_host_text(L"att_inny");
            renamed = acdbEntMod(data) == RTNORM;
        }
        acutRelRb(data);
    }
    ASSERT_TRUE(renamed);

    ASSERT_EQ(acdbEntDel(damaged), RTNORM);
    on_object_erased(damaged);
    measurement_record r;
    // The following measurement must keep its type and name after the damaged one is erased and
    // handled.
    ASSERT_EQ(read_measurement_record(r, next), RTNORM);
    EXPECT_EQ(r.type_code, L"RUR");
    EXPECT_EQ(r.name, L"y");
}

#endif
