// Pipe-network sections end to end: kanhost runs tiv_dim_linear on the
// sample plan with the plug-in and the real dialog library, the script
// answering the section dialog and the new-object dialog. Two chained
// sections make thirteen measurements and the summaries; erasing a manhole
// recounts them, so does a copy; ezdxf reads the saved drawing back.
#include "program_fixture.h"
#include "test_lock_folder.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

using kanplug_test::number_of;
using kanplug_test::plan_program;
using kanplug_test::shown_value;

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The section dialog filled in: the width last, since choosing the material
// or the backfill picks a width from the catalogue's table.
std::string section_dialog(const std::string& start, const std::string& end, bool cascade, const char* end_manhole)
{
    std::string s = "form Tfrm_siec\nset t_fi \"0.2\"\nset c_rr \"PVC\"\nset t_zas2 \"0.3\"\nset t_h1 \"" + start +
                    "\"\nset t_h2 \"" + end + "\"\nset t_pod \"0.1\"\nset t_s_pocz \"1000\"\n";
    if (cascade)
        s += "check cb_kask on\n";
    if (end_manhole)
        s += std::string("check CheckBox1 on\nmsgbox ok\nset t_s_kon \"") + end_manhole + "\"\n";
    return s + "set t_w \"1\"\nclick b_ok\n";
}

// The listing with the summaries of the manholes "studnia 1000mm." in place
// of those it holds.
std::multiset<std::string> with_manholes(std::multiset<std::string> lines, const std::string& average, int count)
{
    for (auto at = lines.begin(); at != lines.end();)
        at = at->rfind("N|pmr_ntkstudnia", 0) == 0 || at->rfind("N|pmr_ntk_ct_studnia", 0) == 0 ? lines.erase(at)
                                                                                                 : std::next(at);
    lines.insert("N|pmr_ntkstudnia 1000mm.|studnia 1000mm. - wartość średnia|" + average + "|m|");
    lines.insert("N|pmr_ntk_ct_studnia 1000mm.|studnia 1000mm. - ilość|" + std::to_string(count) + "|szt.|");
    return lines;
}

class NetworkProgram : public ::testing::Test, protected plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    void network_method(int method)
    {
        std::filesystem::create_directories(dir + "/config/Kantemor");
        kanplug_test::write_file(dir + "/config/Kantemor/Kantemor.ini",
                                 "[VIVOVUVEV]\nmetoda_sieci=" + std::to_string(method) + "\n");
    }

    // One value of the installed catalogue, read by the engine's own isql.
    std::string catalogue_value(const std::string& query)
    {
        const std::string out = dir + "/isql.txt";
        const std::string cmd = "echo \"set list on; " + query + ";\" | FIREBIRD_LOCK='" +
                                kan_test::engine_lock_folder() + "' isql-fb -q -user SYSDBA '" + dir +
                                "/stage/Kantemor/parts.fdb' >'" + out + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::istringstream in(kanplug_test::read_file(out));
        std::string field, value;
        in >> field >> value;
        return value;
    }

    // check_network.py's lines for the drawing, as a set.
    std::multiset<std::string> listing(const std::string& drawing)
    {
        const std::string out = dir + "/listing.txt";
        std::string cmd = "/usr/bin/python3 '" + here() + "/tests/check_network.py' '" + dir + "/" + drawing +
                          "' >'" + out + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kanplug_test::read_file(out);
        std::multiset<std::string> lines;
        std::istringstream in(kanplug_test::read_file(out));
        for (std::string line; std::getline(in, line);)
            lines.insert(line);
        return lines;
    }
};

TEST_F(NetworkProgram, TwoChainedSectionsMakeTheirBlocksAndSummariesAndAnErasedManholeIsRecounted)
{
    make_plan(0.001);
    network_method(1);
    const std::string script =
        // Without an end manhole, with a cascade: six blocks. The dialog
        // shows the 50 drawing units in metres, with its decimal comma.
        "tiv_dim_linear\n10,5\n60,2\nform Tfrm_siec\nexpect-text t_len \"0,05\"\nexpect-text l_j1 \"m\"\n" +
        section_dialog("2", "3", true, nullptr) +
        "form Tpmr_nowe\nset p1 \"s1-s2\"\nset p2 \"s1\"\nclick Button1\n"
        // Chained: only the end point is asked; with an end manhole: seven.
        // The dialogs offer what the first section was given: the start
        // height is the last end height plus the cascade's 2.
        "tiv_dim_linear\n110,0\nform Tfrm_siec\nexpect-text t_h1 \"5\"\nexpect-text t_s_pocz \"1000\"\n" +
        section_dialog("3", "2", false, "1000") +
        "form Tpmr_nowe\nexpect-text p1 \"s1-s2\"\nexpect-text p2 \"s1\"\nset p1 \"s2-s3\"\nset p2 \"s2\"\nset p3 \"s3\"\nclick Button1\n"
        // The end manhole closed the chain: a start point is asked again;
        // a cancelled dialog makes nothing.
        "tiv_dim_linear\n200,0\n230,0\nform Tfrm_siec\nclick b_anul\n"
        "_SAVEAS two.dxf\n"
        "_ERASE\nlast\n\n"
        "_SAVEAS erased.dxf\n"
        // The last one left is the manhole s2: its copy counts too.
        "_COPY\nlast\n\n0,0\n0,10\n\n"
        "_SAVEAS copied.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("network.scr", script, "plan.dxf", out, false), 0) << out;
    EXPECT_EQ(count_of(out, "Podaj punkt początkowy"), 2) << out;
    EXPECT_EQ(count_of(out, "Podaj punkt końcowy"), 3) << out;

    // Blocks of the first section at x = 50 whatever the y values; values in
    // drawing units, shown at the multiplier with only the length rescaled.
    auto found = read_measurements(dir + "/two.dxf");
    ASSERT_EQ(found.size(), 13u) << out;
    const struct {
        const char* name;
        const char* description;
        double value;
        double shown;
    } first[] = {
        {"ilość wykopu", "s1-s2", 130, 0.05 * 2.6},
        {"ilość szalunków", "s1-s2", 260, 0.05 * 2.6 * 2},
        {"ilość podsypki", "s1-s2", 5, 0.05 * 0.1},
        {"długość rury 0.2 PVC", "s1-s2", 50, 0.05},
        {"ilość zasypki i obsypki", "s1-s2", 50 * (0.5 - 0.031415926535897934), 0.05 * (0.5 - 0.031415926535897934)},
        {"studnia 1000mm.", "s1", 2, 2},
    };
    for (const auto& e : first) {
        SCOPED_TRACE(e.name);
        auto range = found.equal_range(e.name);
        bool seen = false;
        for (auto at = range.first; at != range.second; ++at) {
            const kanplug::measurement_record& r = at->second.record;
            if (winport::wide_to_utf8(r.description) != e.description)
                continue;
            seen = true;
            EXPECT_NEAR(number_of(r.value), e.value, 1e-9);
            EXPECT_NEAR(shown_value(r, 0.001), e.shown, 1e-9) << winport::wide_to_utf8(r.formula);
            EXPECT_EQ(at->second.layer.rfind("pmrlyrp3.", 0), 0u) << at->second.layer;
        }
        EXPECT_TRUE(seen);
    }

    const std::multiset<std::string> blocks_two = {
        "audit|0|0",
        "M|SIEC|ilość wykopu|s1-s2|130.0000000000|kategoria gruntu,sposób wykonania wykopu,odwodnienie wykopu",
        "M|SZAL|ilość szalunków|s1-s2|260.0000000000|",
        "M|PODS|ilość podsypki|s1-s2|5.0000000000|",
        "M|RUR|długość rury 0.2 PVC|s1-s2|50.0000000000|",
        "M|OBS|ilość zasypki i obsypki|s1-s2|23.4292036732|",
        "M|STUD|studnia 1000mm.|s1|2.0000000000|kaskada",
        // Heights 3 and 2 over x = 50.
        "M|SIEC|ilość wykopu|s2-s3|130.0000000000|kategoria gruntu,sposób wykonania wykopu,odwodnienie wykopu",
        "M|SZAL|ilość szalunków|s2-s3|260.0000000000|",
        "M|PODS|ilość podsypki|s2-s3|5.0000000000|",
        "M|RUR|długość rury 0.2 PVC|s2-s3|50.0000000000|",
        "M|OBS|ilość zasypki i obsypki|s2-s3|23.4292036732|",
        "M|STUD|studnia 1000mm.|s2|3.0000000000|",
        "M|STUD|studnia 1000mm.|s3|2.0000000000|",
        "wide|10",
        // The pipes' 100 drawing units are 0.1 m.
        "N|pmr_ntk_s_długość rury 0.2 PVC|długość rury 0.2 PVC - suma długości|0.100|m|",
    };
    // Three manholes of 2, 3 and 2.
    const std::multiset<std::string> expected_two = with_manholes(blocks_two, "2.333", 3);
    EXPECT_EQ(listing("two.dxf"), expected_two);

    // The end manhole erased: two manholes of 2 and 3 remain.
    std::multiset<std::string> expected_erased = with_manholes(expected_two, "2.500", 2);
    expected_erased.erase("M|STUD|studnia 1000mm.|s3|2.0000000000|");
    EXPECT_EQ(listing("erased.dxf"), expected_erased);

    // A copy of the manhole s2: manholes of 2, 3 and 3.
    std::multiset<std::string> expected_copied = with_manholes(expected_erased, "2.667", 3);
    expected_copied.insert("M|STUD|studnia 1000mm.|s2|3.0000000000|");
    EXPECT_EQ(listing("copied.dxf"), expected_copied);
}

TEST_F(NetworkProgram, CancelledInputKeepsTheStartPointWhileSectionsChain)
{
    copy_plan();
    for (int method : {1, 0}) {
        SCOPED_TRACE(method);
        network_method(method);
        // Start picked, end cancelled; then the dialog cancelled; then the
        // new-object dialog cancelled.
        const std::string again = method ? "" : "0,0\n";
        const std::string script = "tiv_dim_linear\n0,0\n\n"
                                   "tiv_dim_linear\n" + again + "40,0\nform Tfrm_siec\nclick b_anul\n"
                                   "tiv_dim_linear\n" + again + "30,0\n" + section_dialog("1", "1", false, nullptr) +
                                   "form Tpmr_nowe\nset p1 \"porzucony\"\nclick Button2\n"
                                   "_SAVEAS none.dxf\n";
        std::string out;
        ASSERT_EQ(run_script("cancel.scr", script, "plan.dxf", out, false), 0) << out;
        EXPECT_EQ(count_of(out, "Podaj punkt początkowy"), method ? 1 : 3) << out;
        EXPECT_TRUE(read_measurements(dir + "/none.dxf").empty());
    }
}

// One section of 50 m between heights of 2 and 3 m over a bedding of 0.1 m,
// a PVC-U pipe of 0.2 m under 0.3 m of backfill, the trench width taken
// from the catalogue's table, in drawings whose unit is m, cm or mm and
// shown in m, and in drawings shown in their own unit: every quantity, as
// shown, is that of the geometry worked out here in metres.
TEST_F(NetworkProgram, OneSectionGivesTheSameQuantitiesInEveryUnit)
{
    const double width = number_of(winport::utf8_to_wide(
        catalogue_value("select um_kam from szerokosci where srednica = '200'")));  // PVC-U: stoneware column
    ASSERT_GT(width, 0);
    const double x = 50, h1 = 2, h2 = 3, bedding = 0.1, diameter = 0.2, cover = diameter + 0.3;
    const double pi = 3.141592653589793;
    struct Shown {
        const char* name;
        int dimension;  // the power of the length unit
        double metric;  // in m, m2 or m3
    };
    const Shown quantities[] = {
        {"ilość wykopu", 3, x * ((h1 + h2) / 2 + bedding) * width},
        {"ilość szalunków", 2, x * ((h1 + h2) / 2 + bedding) * 2},
        {"ilość podsypki", 3, x * width * bedding},
        {"ilość zasypki i obsypki", 3, x * (width * cover - pi * diameter * diameter / 4)},
        {"studnia 1000mm.", 1, h1},
    };
    struct Drawing {
        const char* unit;      // of the drawing
        double metres;         // in one drawing unit
        const char* shown_in;  // the units record's unit
        double multiplier;
    };
    const Drawing drawings[] = {
        {"m", 1, "m", 1},          {"cm", 0.01, "m", 0.01}, {"mm", 0.001, "m", 0.001},
        {"cm", 0.01, "cm", 1},     {"mm", 0.001, "mm", 1},
    };
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(std::string(d.unit) + " shown in " + d.shown_in);
        make_plan(d.multiplier, 0, winport::utf8_to_wide(d.shown_in));
        network_method(1);
        const double shown_metres = d.metres / d.multiplier;  // in one unit of the dialog
        auto exact = [](double v) { return winport::format_general(std::round(v * 1e9) / 1e9); };
        auto typed = [&](double metres) { return exact(metres / shown_metres); };
        const std::string end_x = exact(10 + x / d.metres);
        const std::string script =
            "tiv_dim_linear\n10,5\n" + end_x + ",2\nform Tfrm_siec\nexpect-text l_j5 \"" + d.shown_in +
            "\"\nset t_fi \"" + typed(diameter) + "\"\nset c_rr \"PVC-U\"\nset t_zas2 \"" + typed(0.3) +
            "\"\nset t_h1 \"" + typed(h1) + "\"\nset t_h2 \"" + typed(h2) + "\"\nset t_pod \"" + typed(bedding) +
            "\"\nset t_s_pocz \"1000\"\nclick b_ok\n"
            "form Tpmr_nowe\nset p1 \"s1-s2\"\nset p2 \"s1\"\nclick Button1\n"
            // A section of no length makes nothing and says so.
            "tiv_dim_linear\n" + end_x + ",9\nok\n"
            "_SAVEAS units.dxf\n";
        std::string out;
        ASSERT_EQ(run_script("units.scr", script, "plan.dxf", out, false), 0) << out;
        EXPECT_EQ(count_of(out, "Wskazany odcinek ma zerową długość!"), 1) << out;
        auto found = read_measurements(dir + "/units.dxf");
        EXPECT_EQ(found.size(), 6u) << out;
        for (const Shown& q : quantities) {
            SCOPED_TRACE(q.name);
            auto at = found.find(q.name);
            ASSERT_NE(at, found.end());
            const double expected = q.metric / std::pow(shown_metres, q.dimension);
            EXPECT_NEAR(shown_value(at->second.record, d.multiplier), expected, 1e-9 * expected)
                << winport::wide_to_utf8(at->second.record.formula);
        }
        const std::string pipe = "długość rury " + typed(diameter) + " PVC-U";
        ASSERT_EQ(found.count(pipe), 1u);
        EXPECT_NEAR(shown_value(found.find(pipe)->second.record, d.multiplier), x / shown_metres, 1e-9);
    }
}

// Sections chain within one drawing: opening another drawing asks for its
// own start point, and going back continues where the first one ended.
TEST_F(NetworkProgram, EachDrawingChainsItsOwnSections)
{
    copy_plan();
    kanplug_test::write_file(dir + "/second.dxf", kanplug_test::read_file(dir + "/plan.dxf"));
    network_method(1);
    const std::string section = section_dialog("2", "2", false, nullptr) +
                                "form Tpmr_nowe\nset p1 \"s\"\nset p2 \"s\"\nclick Button1\n";
    const std::string script = "tiv_dim_linear\n0,0\n40,0\n" + section +
                               "OPEN\nsecond.dxf\ntiv_dim_linear\n5,0\n25,0\n" + section +
                               "_SAVEAS second-out.dxf\n"
                               "ACTIVATE\nplan.dxf\ntiv_dim_linear\n70,0\n" + section +
                               "_SAVEAS plan-out.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("drawings.scr", script, "plan.dxf", out, false), 0) << out;
    EXPECT_EQ(count_of(out, "Podaj punkt początkowy"), 2) << out;
    auto lengths = [&](const std::string& file) {
        std::multiset<double> pipes;
        for (const auto& [name, m] : read_measurements(dir + "/" + file))
            if (m.record.type_code == L"RUR")
                pipes.insert(number_of(m.record.value));
        return pipes;
    };
    EXPECT_EQ(lengths("second-out.dxf"), (std::multiset<double>{20}));
    EXPECT_EQ(lengths("plan-out.dxf"), (std::multiset<double>{40, 30}));
}

} // namespace
