// The pipe-network dialogs compiled into the test program over a private
// copy of the catalogue: the section dialog with its trench-width table and
// pipe materials, and the works wizard with a caller's callbacks.
#include "scratch.h"
#include "catalogue_case.h"

#include "dialogs/networks/siec_tables.h"
#include "fb_server.h"
#include "settings.h"

#include <kandlg/exports.h>
#include <winport/ini.h>
#include <winport/paths.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using catalogue_case::cp;
using catalogue_case::utf8;
using kanforms::FormSession;
using kanforms::ProgramDriver;

// Zeroes the whole field of KAN_TEXT_SIZE bytes, then copies at most KAN_TEXT_SIZE - 1 bytes of
// the code page 1250 text, so the field always ends in a terminator.
void put(char* field, const std::string& utf8_text)
{
    std::memset(field, 0, KAN_TEXT_SIZE);
    std::strncpy(field, cp(utf8_text).c_str(), KAN_TEXT_SIZE - 1);
}

// The plug-in's record of the previous section.
struct Section {
    // section_length and unit_name point into these two strings; a test that assigns unit must set
    // unit_name again afterwards, as the unit test does.
    std::string length = "12.5";
    std::string unit = "m";
    // Value-initialised, so every field the constructor leaves alone is zero.
    network_segment_params p{};
    Section()
    {
        p.section_length = length.data();
        p.unit_name = unit.data();
        p.start_height = 1.0;
        p.end_height = 2.5;
        // With end_height 2.5 this gives the 4,5 the opening test expects in t_h1 and w_pocz.
        p.cascade = 2;
        p.pipe_diameter = 0.2;
        // A width that no band of the table gives, so a run that leaves 9 shows the record
        // untouched.
        p.trench_width = 9;
        p.bedding = 0.1;
        p.cover = 0.5;
        put(p.pipe_material, "kamionka");
        put(p.start_manhole, "1000");
        put(p.end_manhole, "1200");
    }
};

// Runs get_linear with the driver installed and checks that no step failed and that every queued
// form and answer was used; returns the dialog's result unchanged.
int run_section(ProgramDriver& driver, network_segment_params* p)
{
    kanforms::DriverScope scope(driver);
    int result = get_linear(nullptr, p);
    EXPECT_EQ(driver.failure(), std::nullopt);
    EXPECT_EQ(driver.pending(), 0u);
    return result;
}

// Only the texts of the message boxes, in the order they were shown; captions are dropped.
std::vector<std::string> texts(const ProgramDriver& driver)
{
    std::vector<std::string> t;
    for (const kanforms::ShownRecord& m : driver.messages())
        t.push_back(m.text);
    return t;
}

// Fixture over the private catalogue copy CatalogueCase sets up; materials() reads the
// pipe-material table back to check what the dialog wrote into it.
class SectionDialog : public catalogue_case::CatalogueCase {
protected:
    struct Material {
        std::string name;
        std::int64_t kind;
        std::int64_t built_in;
    };
    std::vector<Material> materials()
    {
        kancatalog::Database db(params());
        // Ordered by ID, so rows added by a test come last, which the materials test checks
        // through m.back().
        kancatalog::Statement q(db, "SELECT RODZAJ, RODZAJ_WYKOPU, WBUDOWANY FROM rodzaj_rury ORDER BY ID");
        q.execute();
        std::vector<Material> m;
        while (q.fetch())
            m.push_back({utf8(q.as_text(0)), q.as_int(1), q.as_int(2)});
        return m;
    }
};

TEST_F(SectionDialog, OpensWithThePreviousSectionAndTheTablesWidth)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        // Lengths are shown with a decimal comma: 12.5 becomes "12,5".
        EXPECT_EQ(f.text("t_len"), "12,5");
        EXPECT_EQ(f.text("t_h1"), "4,5");  // the end height and the cascade
        EXPECT_EQ(f.text("w_pocz"), "4,5");
        EXPECT_EQ(f.text("t_fi"), "0,2");
        // The cover 0.5 less the pipe diameter 0.2 gives 0,3; t_zas shows the diameter and this
        // remainder side by side.
        EXPECT_EQ(f.text("t_zas2"), "0,3");
        EXPECT_EQ(f.text("t_zas"), "0,2 + 0,3");
        EXPECT_EQ(f.text("w_ob"), "0,5");
        // Stoneware, 200 mm: the band up to 200, supported walls.
        EXPECT_EQ(f.text("t_w"), "0,80");
        EXPECT_EQ(f.text("c_rr"), "kamionka");
        // The catalogue copy holds eight pipe materials at opening.
        EXPECT_EQ(f.items("c_rr").size(), 8u);
        EXPECT_EQ(f.text("l_j4"), "m");
        EXPECT_EQ(f.text("l_mm1"), "mm.");
        // Disabled until CheckBox1 is ticked, as the end-manhole test shows.
        EXPECT_FALSE(f.enabled("t_s_kon"));
        f.click("b_anul");
    });
    EXPECT_EQ(run_section(driver, &s.p), 2);
    EXPECT_EQ(s.p.trench_width, 9);  // cancelled: the record stays
}

TEST_F(SectionDialog, FormulasAreShownEvaluatedAndStoredOnOk)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        f.set_text("t_h1", "");
        // Keystrokes, not set_text: each typed dot is shown as a comma, and the text still
        // evaluates to 1.5.
        f.type("t_h1", "1.2+0.3");
        EXPECT_EQ(f.text("t_h1"), "1,2+0,3");
        EXPECT_EQ(f.text("w_pocz"), "1,5");
        // One interpreter: a variable assigned in one field is known later.
        f.set_text("t_h2", "g=2; g");
        // g was assigned in t_h2, so this evaluates to 0.2, shown as "0,2".
        f.set_text("t_pod", "g/10");
        EXPECT_EQ(f.text("w_pod"), "0,2");
        f.set_text("t_zas2", "nonsense(");
        // An unparseable formula evaluates to 0 without a message box; an unanswered message would
        // make run_section's failure check fail.
        EXPECT_EQ(f.text("w_zas"), "0");
        f.set_text("t_zas2", "0,6");
        f.check("cb_kask", true);
        f.click("b_ok");
    });
    EXPECT_EQ(run_section(driver, &s.p), 1);
    EXPECT_DOUBLE_EQ(s.p.start_height, 1.5);
    EXPECT_DOUBLE_EQ(s.p.end_height, 2);
    EXPECT_DOUBLE_EQ(s.p.bedding, 0.2);
    // The cover is the diameter 0.2 plus the 0.6 typed in t_zas2.
    EXPECT_DOUBLE_EQ(s.p.cover, 0.8);
    EXPECT_EQ(s.p.cascade, 2);
    // The table's width for stoneware of 0.2 replaces the 9 the record had.
    EXPECT_DOUBLE_EQ(s.p.trench_width, 0.8);
    // The end manhole box was not ticked: its text is cleared.
    EXPECT_EQ(std::string(s.p.end_manhole), "");
    EXPECT_EQ(utf8(s.p.pipe_material), "kamionka");
    EXPECT_EQ(std::string(s.p.start_manhole), "1000");
}

TEST_F(SectionDialog, EveryFieldIsEvaluatedAgainOnEveryChangeWithNothingLeftOver)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        // t_h2 reads h because every field is evaluated again, in order, in one interpreter on
        // every change.
        f.set_text("t_h1", "h=2");
        f.set_text("t_h2", "h");
        EXPECT_EQ(f.text("w_kon"), "2");
        f.set_text("t_h1", "h=3");  // the field below follows
        EXPECT_EQ(f.text("w_kon"), "3");
        f.set_text("t_h1", "5");  // h is gone with the text that assigned it
        EXPECT_EQ(f.text("w_pocz"), "5");
        // Once h is no longer assigned, t_h2 evaluates to 0 and w_kon shows it.
        EXPECT_EQ(f.text("w_kon"), "0");
        f.click("Label7");  // a label confirms nothing
        // The record receives the value of the formula's last expression: 2.
        f.set_text("t_h2", "h=1; h+1");
        f.click("b_ok");
    });
    EXPECT_EQ(run_section(driver, &s.p), 1);
    EXPECT_DOUBLE_EQ(s.p.start_height, 5);
    EXPECT_DOUBLE_EQ(s.p.end_height, 2);
}

// The dialog works in the drawing's unit: the table's widths in metres and
// the cascade's 2 m are converted to it, every other length is typed in it.
TEST_F(SectionDialog, LengthsAreShownAndReturnedInTheDrawingsUnit)
{
    struct Case {
        const char* unit;
        double metre;  // one metre in the unit
    };
    for (const Case& k : {Case{"m", 1}, Case{"cm", 100}, Case{"mm", 1000}}) {
        SCOPED_TRACE(k.unit);
        Section s;
        s.unit = k.unit;
        s.p.unit_name = s.unit.data();
        // 0.2 m in the unit of the case: 20 in cm, 200 in mm.
        s.p.pipe_diameter = 0.2 * k.metre;  // stoneware, 200 mm: 0.80 m supported
        s.p.end_height = 2.5 * k.metre;
        s.p.cascade = 0;
        s.p.cover = 0.5 * k.metre;
        ProgramDriver driver;
        double shown_width = 0;
        driver.form("Tfrm_siec", [&](FormSession& f) {
            EXPECT_EQ(f.text("l_j5"), k.unit);
            ASSERT_TRUE(kanforms::text_to_float(f.text("t_w"), shown_width));
            f.set_text("t_h2", "3");
            f.check("cb_kask", true);
            f.click("b_ok");
        });
        EXPECT_EQ(run_section(driver, &s.p), 1);
        // The table's 0.80 m, shown and stored as 80 in cm and 800 in mm.
        EXPECT_NEAR(shown_width, 0.80 * k.metre, 1e-9);
        EXPECT_NEAR(s.p.trench_width, 0.80 * k.metre, 1e-9);
        // A ticked cb_kask returns the 2 m converted, so 200 in cm.
        EXPECT_NEAR(s.p.cascade, 2 * k.metre, 1e-9);
        EXPECT_NEAR(s.p.pipe_diameter, 0.2 * k.metre, 1e-9);
    }
}

TEST_F(SectionDialog, DiameterAndMaterialPickTheTrenchWidth)
{
    struct Case {
        const char* material;
        const char* diameter;  // in metres
        const char* width;
    };
    // Each case types a material and a diameter in metres and expects the table's width; a
    // diameter falls into the first band whose upper bound it does not exceed.
    const Case cases[] = {
        {"stal", "0,3", "0,85"},      // cast iron and steel, supported: band 300
        {"kamionka", "0,31", "1,25"}, // 310 mm: band 400
        {"beton", "0,08", "0,80"},    // inside the first band "50-100"
        {"drewno", "0,5", "1,25"},    // unknown material: column 3
        {"stal", "0", "0,80"},        // no diameter: the first data row
        {"stal", "5", "0,80"},        // beyond every band: the first data row
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.material) + " " + k.diameter);
        Section s;
        ProgramDriver driver;
        driver.form("Tfrm_siec", [&](FormSession& f) {
            f.set_text("c_rr", k.material);
            f.set_text("t_fi", k.diameter);
            // The diameter side of t_zas follows t_fi, while the 0,3 in t_zas2 stays as it was.
            EXPECT_EQ(f.text("t_zas"), std::string(k.diameter) + " + 0,3");
            EXPECT_EQ(f.text("t_w"), k.width);
            f.click("b_anul");
        });
        // The result is not checked: every case ends with b_anul.
        run_section(driver, &s.p);
    }
}

TEST_F(SectionDialog, TableShownForAChoiceOfItsCell)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        // Each click opens the next Tf_table step in the queue: the first takes the cell picked
        // with BitBtn2, giving 1,35; the second closes with BitBtn1 and the width stays.
        f.click("b_szer");
        EXPECT_EQ(f.text("t_w"), "1,35");
        f.click("b_szer");  // closed: the width stays
        EXPECT_EQ(f.text("t_w"), "1,35");
        f.click("b_anul");
    });
    driver.form("Tf_table", [](FormSession& t) {
        // cell takes the column first, then the row: row 4 holds the column heads, and row 5
        // starts the data with Lp 1 and the band "50-100".
        EXPECT_EQ(t.cell("sg", 0, 4), "Lp");
        EXPECT_EQ(t.cell("sg", 2, 1), "żeliwne i stalowe");
        EXPECT_EQ(t.cell("sg", 1, 5), "50-100");
        EXPECT_EQ(t.cell("sg", 0, 5), "1");
        EXPECT_EQ(t.cell("sg", 1, 18), "2000");
        // The table opens on the cell of the present choice, stoneware at 200 mm: column 5, row 7.
        EXPECT_EQ(t.current_cell("sg").x, 5);
        EXPECT_EQ(t.current_cell("sg").y, 7);
        t.pick_cell("sg", 5, 11);
        t.click("BitBtn2");
    });
    driver.form("Tf_table", [](FormSession& t) {
        t.pick_cell("sg", 2, 6);
        t.click("BitBtn1");
    });
    run_section(driver, &s.p);
}

TEST_F(SectionDialog, OkNamesWhatIsMissing)
{
    struct Case {
        const char* t_h1;
        const char* t_fi;
        const char* t_w;
        const char* t_s_pocz;
        bool end_manhole;
        const char* material;
        std::vector<std::string> messages;
    };
    // Each case leaves out one required value; the first leaves out two and expects both messages,
    // in this order, each answered by its own mrOk.
    const Case cases[] = {
        {"0", "0", "1", "1000", false, "stal",
         {"Należy podać wysokość początkową.", "Należy podać średnicę rury."}},
        {"1", "0,2", "0", "1000", false, "stal", {"Należy podać szerokość wykopu"}},
        {"1", "0,2", "abc", "1000", false, "stal",
         {"Wszystkie pola muszą zawierać wartość większą od 0"}},
        {"1", "0,2", "1", "", false, "stal", {"Należy podać średnicę studni początkowej."}},
        {"1", "0,2", "1", "1000", true, "stal", {"Należy podać średnicę studni końcowej."}},
        {"1", "0,2", "1", "1000", false, "", {"Należy podać rodzaj rury."}},
        // A trench narrower than the pipe would give a negative backfill.
        {"1", "0,2", "0,15", "1000", false, "stal",
         {"Szerokość wykopu nie może być mniejsza od średnicy rury."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.messages.front());
        Section s;
        ProgramDriver driver;
        driver.form("Tfrm_siec", [&](FormSession& f) {
            f.set_text("t_h1", k.t_h1);
            f.set_text("t_h2", "1");  // the end height is never offered
            f.set_text("c_rr", k.material);
            f.set_text("t_fi", k.t_fi);
            f.set_text("t_w", k.t_w);
            f.set_text("t_s_pocz", k.t_s_pocz);
            if (k.end_manhole) {
                // Ticking the box raises the end-manhole warning first; an extra mrOk answers it,
                // and it is erased from the shown texts before they are compared.
                f.check("CheckBox1", true);
                f.set_text("t_s_kon", "");
            }
            f.click("b_ok");
            // Reaching b_anul proves the refused OK left the dialog open; every case then returns
            // 2.
            f.click("b_anul");  // it stayed open
        });
        if (k.end_manhole)
            driver.message(kanforms::mrOk);  // the end manhole closes the group
        for (std::size_t i = 0; i < k.messages.size(); ++i)
            driver.message(kanforms::mrOk);
        EXPECT_EQ(run_section(driver, &s.p), 2);
        std::vector<std::string> shown = texts(driver);
        if (k.end_manhole)
            shown.erase(shown.begin());
        EXPECT_EQ(shown, k.messages);
    }
}

TEST_F(SectionDialog, ARefusedOkLeavesTheRecordAsItWas)
{
    struct Case {
        const char* t_zas2;
        const char* message;
    };
    const Case cases[] = {
        {"-0,2", "Grubość obsypki i zasypki musi być większa od 0."},  // the cover 0,2 - 0,2
        {"-0,1", "Grubość zasypki nie może być ujemna."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        Section s;
        // A byte copy of the record, compared by memcmp after the run: a refused OK must not
        // change any field, text pointers and fixed text fields included.
        const network_segment_params before = s.p;
        ProgramDriver driver;
        driver.form("Tfrm_siec", [&](FormSession& f) {
            f.set_text("t_h1", "7");
            f.set_text("t_h2", "8");
            f.set_text("c_rr", "stal");
            f.set_text("t_zas2", k.t_zas2);
            f.set_text("t_w", "1");
            f.click("b_ok");
            f.click("b_anul");
        });
        driver.message(kanforms::mrOk);
        EXPECT_EQ(run_section(driver, &s.p), 2);
        EXPECT_EQ(texts(driver), std::vector<std::string>{k.message});
        EXPECT_EQ(std::memcmp(&before, &s.p, sizeof before), 0);
    }
}

TEST_F(SectionDialog, EndManholeBoxWarnsAndKeepsTheEndManhole)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        f.check("CheckBox1", true);
        EXPECT_TRUE(f.enabled("t_s_kon"));
        EXPECT_EQ(f.text("t_s_kon"), "1200");
        f.set_text("t_s_kon", "");
        // Keys other than digits are dropped, so the field ends up as "800".
        f.type("t_s_kon", "8a0,0");  // digits only
        f.set_text("t_h2", "3");
        f.click("b_ok");
    });
    // Answers the warning that ticking CheckBox1 raises; it is the run's only message.
    driver.message(kanforms::mrOk);
    EXPECT_EQ(run_section(driver, &s.p), 1);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text,
              "Wprowadzenie wartości \"Średnica studni końcowej\" świadczy o zakończeniu obmiarów "
              "dla grupy studni. Odznaczenie pola umożliwia kontynuowanie obmiarów dla danej "
              "grupy studni.");
    // Ticked, the box keeps the end manhole; unticked, OK clears it.
    EXPECT_EQ(std::string(s.p.end_manhole), "800");
}

TEST_F(SectionDialog, MaterialsAddedRenamedDeletedAndChosen)
{
    Section s;
    ProgramDriver driver;
    driver.form("Tfrm_siec", [](FormSession& f) {
        // BitBtn1 opens the Tf_rury step; the material chosen there fills c_rr, and the list is
        // read again so that it includes the new entry.
        f.click("BitBtn1");
        EXPECT_EQ(f.text("c_rr"), "PE-HD");
        EXPECT_EQ(f.items("c_rr").size(), 9u);  // read again
        f.click("b_anul");
    });
    driver.form("Tf_rury", [](FormSession& r) {
        // This click and the two refused b_dod and b_ed clicks raise the three expected messages,
        // answered by the three queued mrOk.
        r.click("b_wyb");  // nothing selected: stays with a message
        r.set_text("t_new", "pcv");
        r.click("b_dod");
        r.set_text("t_new", "PE");
        r.click("b_dod");
        r.click("b_dod");  // taken
        r.select_text("l_lst", "PE");
        r.set_text("t_new", "pe");
        r.click("b_ed");  // taken, only the case differs
        r.set_text("t_new", "PE-HD");
        r.click("b_ed");
        r.select_text("l_lst", "stal");
        // A built-in material is not deleted, and no message is shown for it.
        r.click("b_us");  // built in: stays, silently
        r.select_text("l_lst", "pcv");
        r.click("b_us");
        // Eight at opening, plus pcv and PE, PE renamed rather than added again, pcv deleted:
        // nine.
        EXPECT_EQ(r.items("l_lst").size(), 9u);
        r.select_text("l_lst", "PE-HD");
        r.click("b_wyb");
    });
    driver.message(kanforms::mrOk).message(kanforms::mrOk).message(kanforms::mrOk);
    run_section(driver, &s.p);
    EXPECT_EQ(texts(driver), (std::vector<std::string>{"Nie wskazano rodzaju.", "Rodzaj już istnieje.",
                                                       "Rodzaj już istnieje."}));
    std::vector<Material> m = materials();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[1].name, "stal");
    EXPECT_EQ(m.back().name, "PE-HD");
    // A material added here is stored with kind 1 and as not built in.
    EXPECT_EQ(m.back().kind, 1);
    EXPECT_EQ(m.back().built_in, 0);
}

TEST_F(SectionDialog, MaterialsOnTheirOwnMayOfferNoChoice)
{
    ProgramDriver driver;
    driver.form("Tf_rury", [](FormSession& r) {
        EXPECT_FALSE(r.enabled("b_wyb"));
        EXPECT_EQ(r.items("l_lst").size(), 8u);
        r.click("b_close");
    });
    kanforms::DriverScope scope(driver);
    // Passing false leaves b_wyb disabled, so the list offers no choice; closing it returns
    // mrCancel.
    EXPECT_EQ(kandlg::run_pipe_materials(kanforms::WindowHandle{}, false), kanforms::mrCancel);
    EXPECT_EQ(driver.failure(), std::nullopt);
}

TEST_F(SectionDialog, NewMaterialsTakeTheTrenchKindOfTheirName)
{
    // 3 for pcv, BETON and Kamionka in any case, 1 for PE and PCV-U.
    EXPECT_EQ(kandlg::trench_kind_of_new_material("pcv"), 3);
    EXPECT_EQ(kandlg::trench_kind_of_new_material("BETON"), 3);
    EXPECT_EQ(kandlg::trench_kind_of_new_material("Kamionka"), 3);
    EXPECT_EQ(kandlg::trench_kind_of_new_material("PE"), 1);
    EXPECT_EQ(kandlg::trench_kind_of_new_material("PCV-U"), 1);
    // Takes the number after a dash, or the whole text when it has none; an empty text or one with
    // a non-digit gives 0.
    EXPECT_EQ(kandlg::band_upper_bound("50-100"), 100);
    EXPECT_EQ(kandlg::band_upper_bound("1200"), 1200);
    EXPECT_EQ(kandlg::band_upper_bound(""), 0);
    EXPECT_EQ(kandlg::band_upper_bound("12a"), 0);
}

TEST_F(SectionDialog, NoRecordIsRefused)
{
    ProgramDriver driver;
    // A null record returns -1 before any form opens, so no step is needed and nothing is shown.
    EXPECT_EQ(run_section(driver, nullptr), -1);
    EXPECT_TRUE(driver.shown().empty());
}

class SectionDialogWithoutCatalogue : public catalogue_case::CatalogueCase {
protected:
    // Makes the dialog open without a catalogue, as though the database could not be reached.
    bool with_catalogue() const override { return false; }
};

TEST_F(SectionDialogWithoutCatalogue, OpensWithItsDesignValues)
{
    Section s;
    ProgramDriver driver;
    // The database message comes before the form opens, so its answer is queued ahead of the form
    // step.
    driver.message(kanforms::mrOk);
    driver.form("Tfrm_siec", [](FormSession& f) {
        EXPECT_EQ(f.text("t_h1"), "0");
        EXPECT_EQ(f.text("t_fi"), "0");
        EXPECT_TRUE(f.items("c_rr").empty());
        f.set_text("t_fi", "0,2");  // no table to take a width from
        EXPECT_EQ(f.text("t_w"), "0");
        f.click("b_anul");
    });
    EXPECT_EQ(run_section(driver, &s.p), 2);
    EXPECT_EQ(message_heads(texts(driver)), std::vector<std::string>{"Nie można otworzyć bazy danych"});
}

// A catalogue server that takes the connection and never answers it (stopped
// with SIGSTOP, behind a relay that counts the connections): the dialog tries
// it once, says that it did not answer within the setting's seconds, and
// opens without data; its later lookups do not try again.
TEST_F(SectionDialog, ASilentServerIsTriedOnceAndToldAsSilent)
{
    // A real catalogue server; the test is skipped when it cannot be started.
    kancatalog_test::FirebirdServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    // Every connection to the server passes through the relay, which counts them.
    kancatalog_test::CountingRelay relay(server.port());
    const std::string ini = winport::path_join(dir_, "Kantemor.ini");
    winport::IniFile settings(ini);
    // The settings file points the catalogue at the relay and sets a wait of 2 seconds, which the
    // message must quote.
    ASSERT_TRUE(settings.write_string("KATALOG", "KatalogPlik", relay.connection(winport::path_join(dir_, "parts.fdb"))));
    ASSERT_TRUE(settings.write_string("KATALOG", "KatalogHaslo", server.password()));
    ASSERT_TRUE(settings.write_string("KATALOG", "KatalogCzasOczekiwania", "2"));
    // The dialog reads the settings from this file until keep_settings_path(nullptr) is called
    // after the run.
    ASSERT_TRUE(kandlg::keep_settings_path(ini.c_str()));
    kandlg::set_dialog_catalogue_dir("");
    server.stop_answering();

    Section s;
    ProgramDriver driver;
    driver.message(kanforms::mrOk).form("Tfrm_siec", [](FormSession& f) {
        EXPECT_TRUE(f.items("c_rr").empty());
        f.set_text("t_fi", "0,2");
        // With no data read, b_szer opens no table and shows no second message: no Tf_table step
        // is queued, and a second message box would find no answer.
        f.click("b_szer");  // the trench-width table
        f.click("b_anul");
    });
    EXPECT_EQ(run_section(driver, &s.p), 2);
    kandlg::keep_settings_path(nullptr);
    const std::vector<std::string> told = texts(driver);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(message_heads(told), std::vector<std::string>{"Nie można otworzyć bazy danych"});
    EXPECT_NE(told[0].find("Szczegóły:\nSerwer katalogu nie odpowiedział w ciągu 2 s."), std::string::npos)
        << told[0];
    EXPECT_EQ(relay.connections(), 1) << "one attempt for the dialog";
}

// ---- the works wizard -----------------------------------------------------

// The caller's side of the wizard: sections kept here, texts counted. A
// section put is kept as the caller's own: the next get hands it out.
struct Caller {
    // Pointer fields are cleared on the entries put_section keeps, so get_section always hands out
    // fresh copies.
    std::map<int, network_section> given;  // what get_section hands out (numbers)
    std::map<int, std::vector<std::string>> kept_texts;  // texts of the sections put
    // Copies of the sections as handed to put_section; their text pointers belong to the wizard,
    // so tests read only numbers here and texts through stored_texts.
    std::vector<std::pair<int, network_section>> stored;  // put_section calls, texts copied
    // Per put: the six texts in get_section's field order, then "(set)" or "(none)" for
    // reserved_text.
    std::vector<std::vector<std::string>> stored_texts;
    std::vector<int> got;
    std::vector<std::string> calls;  // "get 0", "put 0", "add" in their order
    int added = 0;
    int copies = 0;
    int releases = 0;
    // Raised by every copy and lowered by release_text for each non-null text; TearDown requires
    // 0.
    int live = 0;  // copies not yet released
    bool picked_while_hidden = false;
    kanforms::Form* wizard = nullptr;
};
// A global because the callbacks in network_ops are captureless lambdas, which convert to plain
// function pointers; Wizard::SetUp points it at the fixture's state.
Caller* caller = nullptr;

// Every text handed to the wizard is made here, so live counts each until release_text returns it.
char* copy(const char* text)
{
    ++caller->live;
    char* c = new char[std::strlen(text) + 1];
    std::strcpy(c, text);
    return c;
}

network_ops ops()
{
    network_ops o{};
    // Starts from given[index], or from a zeroed section when none was given, then attaches fresh
    // copies: reserved_text always, and either a default description and material or the six texts
    // kept from the last put of that index.
    o.get_section = [](int index, network_section* s) {
        caller->got.push_back(index);
        caller->calls.push_back("get " + std::to_string(index));
        network_section g = caller->given.count(index) ? caller->given[index] : network_section{};
        *s = g;
        s->reserved_text = copy("siódmy");
        auto kept = caller->kept_texts.find(index);
        if (kept == caller->kept_texts.end()) {
            s->description = copy(("opis " + std::to_string(index)).c_str());
            s->pipe_material = copy("PVC");
            return;
        }
        const std::vector<std::string>& t = kept->second;
        // Same field order as put_section's list, so t[i] goes back into the field it was read
        // from.
        char** fields[] = {&s->description,        &s->start_manhole_name, &s->end_manhole_name,
                           &s->start_manhole_type, &s->end_manhole_type,   &s->pipe_material};
        for (std::size_t i = 0; i < std::size(fields); ++i)
            *fields[i] = copy(t[i].c_str());
    };
    // Counts every call, null texts included; only non-null texts lower live.
    o.release_text = [](char* text) {
        ++caller->releases;
        if (text) {
            --caller->live;
            delete[] text;
        }
    };
    o.add_section = [] {
        ++caller->added;
        caller->calls.push_back("add");
    };
    // Records the call and the texts, then keeps the section with its pointers cleared, so that
    // the next get for this index copies the kept texts afresh.
    o.put_section = [](int index, network_section* s) {
        caller->calls.push_back("put " + std::to_string(index));
        caller->stored.push_back({index, *s});
        std::vector<std::string> t;
        for (const char* x : {s->description, s->start_manhole_name, s->end_manhole_name,
                              s->start_manhole_type, s->end_manhole_type, s->pipe_material})
            t.push_back(x ? x : "(none)");
        caller->kept_texts[index] = t;
        network_section kept = *s;
        for (char** text : {&kept.description, &kept.reserved_text, &kept.start_manhole_name,
                            &kept.end_manhole_name, &kept.start_manhole_type, &kept.end_manhole_type,
                            &kept.pipe_material})
            *text = nullptr;
        caller->given[index] = kept;
        t.push_back(s->reserved_text ? "(set)" : "(none)");
        caller->stored_texts.push_back(t);
    };
    o.copy_text = [](const char* text) {
        ++caller->copies;
        return copy(text);
    };
    // Records whether the wizard form was hidden at the moment the pick was asked for.
    o.pick_in_drawing = [](unsigned char*) {
        caller->picked_while_hidden = caller->wizard && !caller->wizard->visible();
    };
    return o;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override { caller = &state; }
    void TearDown() override
    {
        EXPECT_EQ(state.live, 0);  // every text the caller made went back
        caller = nullptr;
    }
    // with_ops false hands sieci_start a null ops table; current and count are passed as given. A
    // wizard that opens must set the handle.
    int run(ProgramDriver& driver, int current, int count, bool with_ops = true)
    {
        network_ops o = ops();
        kan_window wizard = nullptr;
        kanforms::DriverScope scope(driver);
        int result = sieci_start(nullptr, &wizard, with_ops ? &o : nullptr, current, count);
        EXPECT_NE(wizard, nullptr);
        EXPECT_EQ(driver.failure(), std::nullopt);
        EXPECT_EQ(driver.pending(), 0u);
        return result;
    }
    Caller state;
};

TEST_F(Wizard, NoSectionsShowsZeroOfZeroAndGoesNowhere)
{
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [](FormSession& f) {
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe - 0/0");
        f.click("btn_nast");
        f.click("btn_poprz");
        f.click("btn_kon");
    });
    EXPECT_EQ(run(driver, 0, 0), 0);
    // A caller without sections is never asked for one, nor handed one.
    EXPECT_TRUE(state.calls.empty());
    EXPECT_EQ(state.releases, 0);
}

TEST_F(Wizard, PreviousStoresTheShownSectionAndShowsTheOneBefore)
{
    // Section 2 of three, so the caption reads 3/3.
    state.given[2].trench_width = 1.25;
    // A nonzero sheeting depth shows as a ticked chk_deskowanie.
    state.given[2].sheeting_depth = 1.5;
    state.given[2].pipe_diameter = 300;
    state.given[2].start_manhole_diameter = 1000;
    state.given[1].section_length = 7.5;
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [](FormSession& f) {
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe - 3/3");
        EXPECT_EQ(f.text("txt_szerokosc"), "1,25");
        EXPECT_TRUE(f.checked("chk_deskowanie"));
        EXPECT_EQ(f.text("cb_srednica_rur"), "300");
        EXPECT_EQ(f.text("cb_opis_odcinka"), "opis 2");
        f.click("btn_nast");  // the last one: nothing
        f.set_text("txt_naw_stud_pocz", "S1");
        f.set_text("txt_koniec", "2,5");
        f.set_text("cb_srednica_rur", "DN");
        f.click("btn_poprz");
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe - 2/3");
        EXPECT_EQ(f.text("lbl_dlugosc_odcinka"), "7,5");
        EXPECT_FALSE(f.checked("chk_deskowanie"));
        f.click("btn_kon");
    });
    EXPECT_EQ(run(driver, 2, 3), 0);
    // The section shown is stored before the one before it is fetched, and "Koniec" stores that
    // one in turn.
    EXPECT_EQ(state.got, (std::vector<int>{2, 1}));
    ASSERT_EQ(state.stored.size(), 2u);  // section 2, then section 1 by "Koniec"
    EXPECT_EQ(state.stored[1].first, 1);
    const network_section& s = state.stored[0].second;
    EXPECT_EQ(state.stored[0].first, 2);
    EXPECT_EQ(s.trench_width, 1.25);
    EXPECT_EQ(s.sheeting_depth, 1.5);
    EXPECT_EQ(s.end_depth, 2.5);
    EXPECT_EQ(s.section_length, 0);
    EXPECT_EQ(s.start_manhole_diameter, 1000);
    EXPECT_EQ(s.pipe_diameter, 0);  // not a whole number
    EXPECT_EQ(state.stored_texts[0],
              (std::vector<std::string>{"opis 2", "S1", "", "", "", "PVC", "(none)"}));
    // Two sections stored, with six copy_text calls for each.
    EXPECT_EQ(state.copies, 2 * 6);
    // Seven text fields released four times over, null fields counted too.
    EXPECT_EQ(state.releases, 4 * 7);
}

TEST_F(Wizard, EndStoresThePageShownAndSheetingCountsOnlyWhenTicked)
{
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [](FormSession& f) {
        // txt_deskowanie follows chk_deskowanie, disabled at opening.
        EXPECT_FALSE(f.enabled("txt_deskowanie"));
        f.check("chk_deskowanie", true);
        f.set_text("txt_deskowanie", "3");
        // The depth typed while ticked is dropped: section 0 is stored with sheeting_depth 0.
        f.check("chk_deskowanie", false);
        // Section 0 is put before section 1 is fetched, as the expected order of calls shows.
        f.click("btn_nast");
        f.set_text("txt_szerokosc", "9");
        f.set_text("txt_naz_stud_kon", "S9");
        f.click("btn_kon");
    });
    EXPECT_EQ(run(driver, 0, 2), 0);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"get 0", "put 0", "get 1", "put 1"}));
    ASSERT_EQ(state.stored.size(), 2u);
    EXPECT_EQ(state.stored[0].second.sheeting_depth, 0);
    EXPECT_EQ(state.stored[1].second.trench_width, 9);
    EXPECT_EQ(state.stored_texts[1],
              (std::vector<std::string>{"opis 1", "", "S9", "", "", "PVC", "(none)"}));
}

// Every button that stores the page stops at a field that is no number: its
// message, the wizard stays on the page, nothing reaches the caller; the page
// put right, "Koniec" stores it. The close box leaves without storing.
TEST_F(Wizard, AFieldThatIsNoNumberStopsEveryButtonThatStores)
{
    struct Case {
        const char* button;
        int current;
        int count;
        const char* field;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"btn_nast", 0, 2, "txt_wlot1", "x", "'x' is not a valid floating point value"},
        {"btn_poprz", 1, 2, "txt_koniec", "1,2,3", "'1,2,3' is not a valid floating point value"},
        {"btn_kon", 0, 2, "txt_szerokosc", "", "'' is not a valid floating point value"},
        {"btn_kon", 1, 2, "cb_srednica_stud1", "1,5", "'1,5' is not a valid integer value"},
        {"btn_eksport", 0, 1, "txt_obsypka", "abc", "'abc' is not a valid floating point value"},
        {"btn_eksport", 0, 0, "txt_podsypka", "x", "'x' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        for (bool put_right : {false, true}) {
            SCOPED_TRACE(std::string(c.button) + " " + c.field + (put_right ? " put right" : " closed"));
            // The fixture's SetUp runs once for the whole loop, so each pass starts from an empty
            // Caller.
            state = Caller{};
            // The position is current + 1 over count, or 0/0 without sections; a refused click
            // must leave it as it was.
            const std::string caption = "Roboty sieciowe - " +
                                        (c.count ? std::to_string(c.current + 1) + "/" + std::to_string(c.count)
                                                 : std::string("0/0"));
            ProgramDriver driver;
            driver.form("Tfrm_sieciv2", [&](FormSession& f) {
                f.set_text(c.field, c.typed);
                f.click(c.button);
                EXPECT_EQ(f.form().caption(), caption);
                EXPECT_FALSE(f.form().modal_ended());
                EXPECT_EQ(f.text(c.field), c.typed);
                if (!put_right) {
                    f.close();
                    return;
                }
                f.set_text(c.field, "2");
                f.click("btn_kon");
            });
            driver.message(kanforms::mrOk);
            run(driver, c.current, c.count);
            EXPECT_EQ(texts(driver), std::vector<std::string>{c.message});
            EXPECT_EQ(state.added, 0);
            std::vector<std::string> calls;
            // Only the first get, and a put only once the page is put right and there is a section
            // to put it into.
            if (c.count > 0)
                calls.push_back("get " + std::to_string(c.current));
            if (put_right && c.count > 0)
                calls.push_back("put " + std::to_string(c.current));
            EXPECT_EQ(state.calls, calls);
            // Six copy_text calls with each put.
            EXPECT_EQ(state.copies, put_right && c.count > 0 ? 6 : 0);
            EXPECT_EQ(state.live, 0);
        }
    }
}

// A page stored by "Eksportuj" before the caller adds a section; the page
// shown again is the caller's section as stored. On the empty page of a
// caller without sections, what was typed goes into the section added.
TEST_F(Wizard, ExportStoresThePageBeforeTheNewSection)
{
    struct Case {
        int count;
        std::vector<std::string> calls;
        const char* caption;
    };
    // With one section, the page is put before add_section and section 0 is fetched again; with
    // none, add comes first so that there is a section 0 to put the page into.
    const Case cases[] = {
        {1, {"get 0", "put 0", "add", "get 0"}, "Roboty sieciowe - 1/2"},
        {0, {"add", "put 0", "get 0"}, "Roboty sieciowe - 1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        state = Caller{};
        ProgramDriver driver;
        driver.form("Tfrm_sieciv2", [&](FormSession& f) {
            f.set_text("cb_opis_odcinka", "A-1");
            f.set_text("txt_szerokosc", "1,5");
            f.set_text("cb_srednica_rur", "250");
            f.click("btn_eksport");
            EXPECT_EQ(f.form().caption(), c.caption);
            EXPECT_EQ(f.text("cb_opis_odcinka"), "A-1");
            EXPECT_EQ(f.text("txt_szerokosc"), "1,5");
            EXPECT_EQ(f.text("cb_srednica_rur"), "250");
            f.close();
        });
        run(driver, 0, c.count);
        EXPECT_EQ(state.calls, c.calls);
        ASSERT_EQ(state.stored.size(), 1u);
        EXPECT_EQ(state.stored[0].second.trench_width, 1.5);
        EXPECT_EQ(state.stored[0].second.pipe_diameter, 250);
        EXPECT_EQ(state.live, 0);
    }
}

// An index that names none of the caller's sections opens no wizard: a
// message names the section and the number there is; nothing is called.
TEST_F(Wizard, AnIndexOutsideTheSectionsIsRefused)
{
    struct Case {
        int current;
        int count;
        const char* message;
    };
    // The message quotes current + 1 and count as passed, negative values included.
    const Case cases[] = {
        {3, 3, "Nie ma odcinka nr 4: liczba odcinków wynosi 3."},
        {7, 2, "Nie ma odcinka nr 8: liczba odcinków wynosi 2."},
        {-1, 2, "Nie ma odcinka nr 0: liczba odcinków wynosi 2."},
        {1, 0, "Nie ma odcinka nr 2: liczba odcinków wynosi 0."},
        {0, -1, "Nie ma odcinka nr 1: liczba odcinków wynosi -1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.count));
        state = Caller{};
        network_ops o = ops();
        kan_window wizard = nullptr;
        ProgramDriver driver;
        driver.message(kanforms::mrOk);
        {
            kanforms::DriverScope scope(driver);
            // The call returns -1 and leaves the handle null; the message is the only thing shown,
            // and no callback runs.
            EXPECT_EQ(sieci_start(nullptr, &wizard, &o, c.current, c.count), -1);
        }
        EXPECT_EQ(driver.failure(), std::nullopt);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(wizard, nullptr);
        EXPECT_EQ(texts(driver), std::vector<std::string>{c.message});
        EXPECT_EQ(driver.shown().size(), 1u);  // the message alone
        EXPECT_TRUE(state.calls.empty());
    }
}

TEST_F(Wizard, ExportAsksForANewSectionAndPickHidesTheWizard)
{
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [](FormSession& f) {
        // Kept so that pick_in_drawing can check whether the wizard is hidden.
        caller->wizard = &f.form();
        // One section plus the one added: 1/2.
        f.click("btn_eksport");
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe - 1/2");
        f.click("btn_nast");
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe - 2/2");
        // Asks the caller to pick in the drawing; the wizard is visible again afterwards.
        f.click("AdvGlowButton1");
        EXPECT_TRUE(f.form().visible());
        // Opens the Tfrm_szer_wykopu step, which only closes.
        f.click("btn_szerokosc");
        f.click("btn_kon");
    });
    driver.form("Tfrm_szer_wykopu", [](FormSession& f) { f.close(); });
    run(driver, 0, 1);
    EXPECT_EQ(state.added, 1);
    EXPECT_TRUE(state.picked_while_hidden);
}

TEST_F(Wizard, WithoutCallbacksItOnlyShowsItsDesign)
{
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [](FormSession& f) {
        // Without callbacks the caption shows no position, the buttons fetch nothing, and the run
        // returns 0.
        EXPECT_EQ(f.form().caption(), "Roboty sieciowe");
        f.click("btn_eksport");
        f.click("btn_nast");
        f.click("btn_kon");
    });
    EXPECT_EQ(run(driver, 0, 3, false), 0);
    EXPECT_TRUE(state.got.empty());
}

// The controls of a manhole, named by its suffix ("1" the start manhole, "2"
// the end manhole).
const char* const manhole_controls[] = {"cb_typ",     "cb_srednica_stud", "pnl_kaskada",
                                        "cb_kaskada", "txt_wlot",         "txt_wylot"};

// Each manhole's controls follow its own check box and leave the other
// manhole's as they are; the wizard opens with the start manhole ticked.
TEST_F(Wizard, EachManholesControlsFollowItsOwnCheckBox)
{
    struct Manhole {
        const char* box;
        const char* suffix;
        bool ticked;
    };
    // The start manhole opens ticked, the end manhole unticked.
    Manhole manholes[] = {{"chk_stud_pocz", "1", true}, {"chk_stud_kon", "2", false}};
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [&](FormSession& f) {
        auto expect_as_ticked = [&](const char* when) {
            for (const Manhole& m : manholes) {
                EXPECT_EQ(f.checked(m.box), m.ticked) << when << ": " << m.box;
                for (const char* c : manhole_controls)
                    EXPECT_EQ(f.enabled(std::string(c) + m.suffix), m.ticked)
                        << when << ": " << c << m.suffix;
            }
        };
        expect_as_ticked("opened");
        for (Manhole& m : manholes) {
            // Flips one box at a time, checking after each flip that only that manhole's controls
            // changed.
            m.ticked = !m.ticked;
            f.check(m.box, m.ticked);
            expect_as_ticked(m.box);
        }
        f.click("btn_kon");
    });
    run(driver, 0, 1);
}

// Each manhole shows and stores its own fields.
TEST_F(Wizard, EachManholeShowsAndStoresItsOwnFields)
{
    // Section 0, the page shown at opening.
    network_section& given = state.given[0];
    given.start_inlet = 1.5;
    given.start_outlet = 1.25;
    given.start_manhole_diameter = 800;
    given.start_cascade = 0;
    given.end_inlet = 2.5;
    given.end_outlet = 2.25;
    given.end_manhole_diameter = 1000;
    given.end_cascade = 1;
    struct Manhole {
        const char* suffix;
        const char* inlet;
        const char* outlet;
        const char* diameter;
        bool cascade;
        const char* type_typed;
    };
    const Manhole manholes[] = {{"1", "1,5", "1,25", "800", false, "T1"},
                                {"2", "2,5", "2,25", "1000", true, "T2"}};
    ProgramDriver driver;
    driver.form("Tfrm_sieciv2", [&](FormSession& f) {
        f.check("chk_stud_kon", true);
        for (const Manhole& m : manholes) {
            const std::string n = m.suffix;
            EXPECT_EQ(f.text("txt_wlot" + n), m.inlet) << n;
            EXPECT_EQ(f.text("txt_wylot" + n), m.outlet) << n;
            EXPECT_EQ(f.text("cb_srednica_stud" + n), m.diameter) << n;
            EXPECT_EQ(f.checked("cb_kaskada" + n), m.cascade) << n;
            f.set_text("cb_typ" + n, m.type_typed);
            // Appending "5" turns "1,5" into "1,55", as the stored start_inlet shows.
            f.set_text("txt_wlot" + n, std::string(m.inlet) + "5");
            f.check("cb_kaskada" + n, !m.cascade);
        }
        f.click("btn_nast");
        // btn_nast stores section 0; btn_kon then stores section 1.
        f.click("btn_kon");
    });
    run(driver, 0, 2);
    ASSERT_EQ(state.stored.size(), 2u);  // section 0 by "Następny", 1 by "Koniec"
    const network_section& s = state.stored[0].second;
    EXPECT_EQ(s.start_inlet, 1.55);
    EXPECT_EQ(s.start_outlet, 1.25);
    EXPECT_EQ(s.start_manhole_diameter, 800);
    EXPECT_EQ(s.start_cascade, 1);
    EXPECT_EQ(s.end_inlet, 2.55);
    EXPECT_EQ(s.end_outlet, 2.25);
    EXPECT_EQ(s.end_manhole_diameter, 1000);
    EXPECT_EQ(s.end_cascade, 0);
    // The typed types land in the fourth and fifth texts; the manhole names, never typed, stay
    // empty.
    EXPECT_EQ(state.stored_texts[0],
              (std::vector<std::string>{"opis 0", "", "", "T1", "T2", "PVC", "(none)"}));
}

} // namespace
