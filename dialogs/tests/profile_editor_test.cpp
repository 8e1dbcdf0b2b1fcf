// The profile editor through show_new_profile, with its sub-profile
// chooser, driven as the user works them.
#include "profile_fixture.h"

#include "heap.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace profile_test;

// Adds to the shared profile fixture the sub-profile array that show_new_profile returns through
// subs.
class ProfileEditor : public profile_test::ProfileTest {
protected:
    // The array is allocated by the library, so it goes back through kandlg::heap::release.
    ~ProfileEditor() override { kandlg::heap::release(subs); }

    // all is the catalogue offered in the chooser; it may be null. The chosen sub-profiles arrive
    // in subs.
    int run_editor(ProgramDriver& driver, Record& record, catalogue_profile** all)
    {
        return run(driver, [&] { return show_new_profile(nullptr, &record.p, all, &subs); });
    }
    // Reads the null-terminated array, converting each code from code page 1250. A null subs gives
    // an empty result.
    std::vector<std::string> sub_codes() const
    {
        std::vector<std::string> out;
        for (int i = 0; subs && subs[i]; ++i)
            out.push_back(winport::cp1250_to_utf8(subs[i]->code));
        return out;
    }
    // Skips header row 0 and blank code cells. An emptied grid keeps one blank row, which then
    // yields no codes.
    static std::vector<std::string> grid_codes(FormSession& s)
    {
        std::vector<std::string> out;
        const auto& grid = s.form().get_as<kanforms::StringGrid>("sg_podprof");
        for (int r = 1; r < grid.row_count(); ++r)
            if (!s.cell("sg_podprof", 0, r).empty())
                out.push_back(s.cell("sg_podprof", 0, r));
        return out;
    }

    // A new profile "P" whose picture is chosen from file, checked, then OK.
    int run_with_picture(const std::string& file, Record& record,
                         const std::function<void(FormSession&)>& check)
    {
        ProgramDriver driver;
        // The file answer is taken by the open-file prompt that btn_otworz raises.
        driver
            .form("Tfrm_new",
                  [&](FormSession& s) {
                      s.set_text("txt_nazwa", "P");
                      s.click("btn_otworz");
                      check(s);
                      s.click("btn_ok");
                  })
            .file(file);
        // No catalogue is given, since no sub-profile is added here.
        return run_editor(driver, record, nullptr);
    }

    // A new profile "R" given one sub-profile through the chooser's script.
    int add_through_chooser(Record& record, catalogue_profile** all,
                            const std::function<void(FormSession&)>& chooser)
    {
        ProgramDriver driver;
        // The chooser script runs on the Tfrm_pprof form that btn_addpp opens, before btn_ok is
        // clicked.
        driver
            .form("Tfrm_new",
                  [](FormSession& s) {
                      s.set_text("txt_nazwa", "R");
                      s.click("btn_addpp");
                      s.click("btn_ok");
                  })
            .form("Tfrm_pprof", chooser);
        return run_editor(driver, record, all);
    }

    // Filled by each editor run and released by the destructor; tests that run the editor more
    // than once release it in between.
    catalogue_profile** subs = nullptr;
};

TEST_F(ProfileEditor, OkFillsTheRecordCutToItsBuffersAndHandsTheSubProfilesBack)
{
    Record a("A", "rura", 1.5), b("B", "kolano", 2, 0.5, "szt."), c("C", "zestaw");
    c.link(a);
    List all{&a, &b, &c};
    Record rec;
    rec.p.owner = 0;
    // A capacity of 8 leaves 7 characters and the terminator. "Ściana działowa" is cut to "Ściana
    // " and "ścianka z płyt" to "ścianka".
    rec.p.text_capacity = 8;
    ProgramDriver driver;
    driver
        .form("Tfrm_new",
              [](FormSession& s) {
                  EXPECT_EQ(s.form().caption(), cp("Kantemor - Nowy profil"));
                  EXPECT_EQ(s.text("txt_opis"), "opis");
                  EXPECT_EQ(s.text("txt_koszt"), "0");
                  const std::vector<std::string> units = s.items("txt_jednostka");
                  ASSERT_GE(units.size(), 5u);
                  EXPECT_TRUE(std::is_sorted(units.begin(), units.end(),
                                             [](const std::string& x, const std::string& y) {
                                                 return kanforms::compare_text(cp(x), cp(y)) < 0;
                                             }));
                  EXPECT_EQ(s.text("txt_jednostka"), "m") << "the record's unit";
                  s.set_text("txt_nazwa", "Ściana działowa");
                  s.set_text("txt_opis", "ścianka z płyt");
                  s.set_text("txt_koszt", "");
                  // The first comma is shown as a decimal point, the second is not accepted and
                  // the 0 is appended, giving "12.50", stored as 12.5.
                  s.type("txt_koszt", "12,5,0");
                  EXPECT_EQ(s.text("txt_koszt"), "12.50");
                  s.set_text("txt_il", "3");
                  s.select_text("txt_jednostka", "m2");
                  s.click("btn_addpp");
                  EXPECT_EQ(s.cell("sg_podprof", 0, 0), "KOD");
                  EXPECT_EQ(s.cell("sg_podprof", 0, 1), "B");
                  // The added row shows B's quantity 0.5 with a decimal comma, not the new
                  // profile's 3.
                  EXPECT_EQ(s.cell("sg_podprof", 2, 1), "0,5") << "the sub-profile's own quantity";
                  EXPECT_EQ(s.cell("sg_podprof", 4, 1), "2");
                  s.click("btn_ok");
              })
        .form("Tfrm_pprof", [](FormSession& s) {
            // Only profiles without sub-profiles are offered.
            EXPECT_EQ(s.cell("sg", 0, 1), "A");
            EXPECT_EQ(s.cell("sg", 0, 2), "B");
            // C has A as a sub-profile, so only A and B are offered: the header plus two rows.
            EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg").row_count(), 3);
            EXPECT_EQ(s.cell("sg", 1, 0), "OPIS");
            s.pick_cell("sg", 0, 2);
            s.click("Button1");
        });
    ASSERT_EQ(run_editor(driver, rec, all.data()), 1);
    EXPECT_EQ(std::string(rec.code), cp("Ściana "));
    EXPECT_EQ(std::string(rec.description), cp("ścianka"));
    EXPECT_EQ(std::string(rec.unit), "m2");
    EXPECT_EQ(rec.p.price, 12.5);
    EXPECT_EQ(rec.p.quantity, 3);
    // OK sets owner from 0 to 1.
    EXPECT_EQ(rec.p.owner, 1);
    EXPECT_STREQ(rec.p.picture, "") << "brak is no picture";
    EXPECT_EQ(sub_codes(), std::vector<std::string>{"B"});
    EXPECT_EQ(rec.p.links, nullptr) << "the caller makes the links";
}

TEST_F(ProfileEditor, EmptyNameOrBadNumberKeepsTheDialogOpenAndTheRecordUnchanged)
{
    // The two queued OK answers acknowledge the two error messages; a modal result of 0 shows the
    // dialog stayed open after each.
    Record rec("stary", "opis starego", 4, 2);
    rec.p.owner = 0;
    ProgramDriver driver;
    driver
        .form("Tfrm_new",
              [](FormSession& s) {
                  s.set_text("txt_nazwa", "");
                  s.click("btn_ok");
                  EXPECT_EQ(s.form().modal_result(), 0);
                  s.set_text("txt_nazwa", "nowy");
                  s.set_text("txt_il", "dwa");
                  s.click("btn_ok");
                  EXPECT_EQ(s.form().modal_result(), 0);
                  s.click("btn_anuluj");
              })
        .message(kanforms::mrOk)
        .message(kanforms::mrOk);
    // Cancel returns 2 and leaves the code, owner and quantity as they were.
    EXPECT_EQ(run_editor(driver, rec, nullptr), 2);
    EXPECT_EQ(profile_test::message_texts(driver),
              (std::vector<std::string>{"Należy podać nazwę profilu", "Niepoprawna liczba: 'dwa'"}));
    EXPECT_EQ(std::string(rec.code), "stary");
    EXPECT_EQ(rec.p.owner, 0);
    EXPECT_EQ(rec.p.quantity, 2);
}

TEST_F(ProfileEditor, SubProfileButtonsMoveAndRemoveRowsAndStopAtTheEnds)
{
    Record a("A"), b("B"), c("C");
    List all{&a, &b, &c};
    Record rec("R");
    rec.link(a);
    rec.link(b);
    rec.link(c);
    struct Step {
        int row;
        const char* button;
        std::vector<std::string> codes;
        int current_after;
    };
    // Up on the first row and down on the last change nothing. Moves swap neighbours, and the
    // selection follows the moved row. A delete leaves the same row selected, or the last
    // remaining one when it was at the end. Deleting from an empty grid stays on row 1.
    const Step steps[] = {
        {1, "btn_up", {"A", "B", "C"}, 1},   {3, "btn_down", {"A", "B", "C"}, 3},
        {3, "btn_up", {"A", "C", "B"}, 2},   {1, "btn_down", {"C", "A", "B"}, 2},
        {2, "btn_delpp", {"C", "B"}, 2},     {2, "btn_delpp", {"C"}, 1},
        {1, "btn_delpp", {}, 1},             {1, "btn_delpp", {}, 1},
    };
    ProgramDriver driver;
    driver.form("Tfrm_new", [&](FormSession& s) {
        EXPECT_EQ(grid_codes(s), (std::vector<std::string>{"A", "B", "C"}));
        for (const Step& step : steps) {
            s.pick_cell("sg_podprof", 0, step.row);
            s.click(step.button);
            EXPECT_EQ(grid_codes(s), step.codes) << step.button << " on row " << step.row;
            EXPECT_EQ(s.current_cell("sg_podprof").y, step.current_after)
                << step.button << " on row " << step.row;
        }
        s.click("btn_anuluj");
    });
    EXPECT_EQ(run_editor(driver, rec, all.data()), 2);
    // After cancel no sub-profiles are handed back, and the record's own links are left untouched.
    EXPECT_EQ(sub_codes(), std::vector<std::string>{});
    EXPECT_EQ(profile_test::link_codes(rec.p), (std::vector<std::string>{"A", "B", "C"}))
        << "the record's own links stay";
}

TEST_F(ProfileEditor, AtMost255SubProfilesAreKeptAndAdded)
{
    Record a("A"), b("B");
    List all{&a, &b};
    Record rec("R");
    for (int i = 0; i < 300; ++i)
        rec.link(a);
    ProgramDriver driver;
    driver
        .form("Tfrm_new",
              [](FormSession& s) {
                  // 300 links are shown as the header plus 255 rows.
                  EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg_podprof").row_count(), 256);
                  s.set_text("txt_nazwa", "R");
                  s.click("btn_addpp");
                  EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg_podprof").row_count(), 256);
                  s.click("btn_ok");
              })
        .form("Tfrm_pprof", [](FormSession& s) {
            s.pick_cell("sg", 0, 2);
            EXPECT_EQ(s.cell("sg", 0, 2), "B");
            s.click("Button1");
        });
    ASSERT_EQ(run_editor(driver, rec, all.data()), 1);
    const std::vector<std::string> codes = sub_codes();
    // With the grid full, adding B is refused: the 255 kept codes all stay A.
    EXPECT_EQ(codes.size(), 255u);
    EXPECT_EQ(codes.back(), "A");
}

TEST_F(ProfileEditor, PicturesLargerThanTheAreaAreStretchedToTheirAspect)
{
    struct Case {
        int width, height;
        bool stretched;
        int image_width, image_height;
    } cases[] = {{640, 480, true, 320, 240}, {480, 640, true, 180, 240},
                 {1000, 200, true, 320, 64},  {200, 100, false, 320, 240}};
    // The area is 320 x 240. 640 x 480 scales to 320 x 240. 480 x 640 is bound by height: 480 *
    // 240 / 640 = 180 wide. 1000 x 200 is bound by width: 200 * 320 / 1000 = 64 high. 200 x 100
    // fits, so it is not stretched and the image keeps the area's size.
    for (const Case& c : cases) {
        const std::string file = picture_file("p" + std::to_string(c.width) + ".bmp", c.width, c.height);
        Record rec;
        ASSERT_EQ(run_with_picture(file, rec,
                                   [&](FormSession& s) {
                                       const auto& img = s.form().get_as<kanforms::Image>("img_obraz");
                                       EXPECT_EQ(img.picture.width(), c.width);
                                       EXPECT_EQ(img.stretch, c.stretched) << c.width << "x" << c.height;
                                       EXPECT_EQ(img.width(), c.image_width) << c.width << "x" << c.height;
                                       EXPECT_EQ(img.height(), c.image_height) << c.width << "x" << c.height;
                                   }),
                  1);
        EXPECT_EQ(std::string(rec.p.picture), file);
        // Released inside the loop because each run overwrites subs, and the destructor frees only
        // the last array.
        kandlg::heap::release(subs);
        subs = nullptr;
    }
}

TEST_F(ProfileEditor, RemovedPictureLeavesNoPath)
{
    const std::string file = picture_file("p.bmp", 20, 10);
    Record rec;
    ASSERT_EQ(run_with_picture(file, rec,
                               [](FormSession& s) {
                                   // Button1 clears the picture and shows "brak", so OK stores an
                                   // empty path.
                                   s.click("Button1");
                                   EXPECT_TRUE(s.form().get_as<kanforms::Image>("img_obraz").picture.empty());
                                   EXPECT_EQ(s.text("lbl_plik"), "brak");
                               }),
              1);
    EXPECT_STREQ(rec.p.picture, "");
}

TEST_F(ProfileEditor, ChooserSortsByAClickedTitleAndFindsCodesWithoutCase)
{
    Record x1("b", "pierwszy", 5), x2("a", "drugi", 1), x3("B", "trzeci", 3);
    List all{&x1, &x2, &x3};
    Record rec;
    // Codes come first in code order: a, b, B. The two b's keep their catalogue order.
    ASSERT_EQ(add_through_chooser(rec, all.data(), [](FormSession& s) {
        auto column = [&s](int c) {
            std::vector<std::string> out;
            for (int r = 1; r <= 3; ++r)
                out.push_back(s.cell("sg", c, r));
            return out;
        };
        EXPECT_EQ(column(0), (std::vector<std::string>{"a", "b", "B"})) << "by code first";
        // Sorts by price 1, 3, 5; the second click on the same title keeps that order instead of
        // reversing it.
        s.pick_cell("sg", 4, 0);
        EXPECT_EQ(column(1), (std::vector<std::string>{"drugi", "trzeci", "pierwszy"}));
        s.pick_cell("sg", 4, 0);
        EXPECT_EQ(column(1), (std::vector<std::string>{"drugi", "trzeci", "pierwszy"}));
        // Typing searches the pressed column: the first price from 4 on.
        s.type("sg", "4");
        EXPECT_EQ(s.current_cell("sg").y, 3);
        // Row 2 shows the code "B": that profile is chosen, not the
        // list's first "b".
        s.pick_cell("sg", 0, 2);
        // Row 2 now holds trzeci, code B, which is x3.
        s.click("Button1");
    }), 1);
    EXPECT_EQ(sub_codes(), std::vector<std::string>{"B"});
    // The array holds the catalogue's own profile pointer, not a copy of the chosen record.
    EXPECT_EQ(subs[0], &x3.p);
}

TEST_F(ProfileEditor, ChooserWithoutCandidatesAddsNothing)
{
    // A and B each have a sub-profile, so neither can be offered.
    Record a("A"), b("B");
    a.link(b);
    b.link(a);
    List all{&a, &b};
    Record rec;
    ASSERT_EQ(add_through_chooser(rec, all.data(), [](FormSession& s) {
        // With no candidates the grid keeps a header and one blank row; Button1 then adds nothing.
        EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg").row_count(), 2);
        EXPECT_EQ(s.cell("sg", 0, 1), "");
        s.click("Button1");
    }), 1);
    EXPECT_EQ(sub_codes(), std::vector<std::string>{});
}

TEST_F(ProfileEditor, WithoutTheCatalogueTheUnitListIsEmptyAndTheRestWorks)
{
    // The catalogue cannot be opened, so one error message comes up and is answered with OK.
    without_catalogue();
    Record rec("", "", 0, 0, "");
    ProgramDriver driver;
    driver.message(kanforms::mrOk).form("Tfrm_new", [](FormSession& s) {
        EXPECT_TRUE(s.items("txt_jednostka").empty());
        s.set_text("txt_nazwa", "P");
        s.click("btn_ok");
    });
    // The unit list is empty, yet OK still stores the name, and the unit stays empty.
    ASSERT_EQ(run_editor(driver, rec, nullptr), 1);
    EXPECT_EQ(message_heads(profile_test::message_texts(driver)),
              std::vector<std::string>{"Nie można otworzyć bazy danych"});
    EXPECT_EQ(std::string(rec.code), "P");
    EXPECT_EQ(std::string(rec.unit), "");
}

} // namespace
