// The profile selection through sel_profile (sorting, type-ahead, the
// picture, the edit of a profile) and the sub-profile tree of show_tree.
#include "profile_fixture.h"

#include "heap.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace profile_test;
namespace kp = kandlg::profiles;

// Gathers column 1 (the profile names) of sgrid_data from row 1 down, in the order the grid shows
// them. Row 0 is skipped because it holds the titles.
std::vector<std::string> names(FormSession& s)
{
    std::vector<std::string> out;
    const auto& grid = s.form().get_as<kanforms::StringGrid>("sgrid_data");
    for (int r = 1; r < grid.row_count(); ++r)
        out.push_back(s.cell("sgrid_data", 1, r));
    return out;
}

// Adds nothing to ProfileTest. Each test still gets its own folder and its own catalogue copy.
class ProfileSelection : public profile_test::ProfileTest {};

TEST_F(ProfileSelection, ListsTheListedProfilesSortsByTitlesAndSearchesAsTyped)
{
    // p2 becomes a built-in profile (owner 0) and p3 is unlisted, so only three of the four
    // records reach the grid.
    Record p1("Kolano", "kolano 90", 5, 1), p2("alfa", "a", 2), p3("Beta", "b", 9), p4("ab", "c", 5);
    p2.p.owner = 0;
    p3.p.listed = 0;
    List list{&p1, &p2, &p3, &p4};
    // Index 3 is the fourth record, "ab". Before any sorting it lands in row 3, so the grid opens
    // with that row current.
    int index = 3;
    ProgramDriver driver;
    driver.form("Tfrm_sel", [](FormSession& s) {
        EXPECT_EQ(s.cell("sgrid_data", 0, 0), "Typ profilu");
        // By owner at first: the built-in one, then the user's in list order.
        EXPECT_EQ(names(s), (std::vector<std::string>{"alfa", "Kolano", "ab"}));
        // A built-in profile leaves the type column empty. A user's profile is labelled "profil
        // użytkownika".
        EXPECT_EQ(s.cell("sgrid_data", 0, 1), "");
        EXPECT_EQ(s.cell("sgrid_data", 0, 2), "profil użytkownika");
        EXPECT_EQ(s.cell("sgrid_data", 5, 2), "5");
        EXPECT_EQ(s.current_cell("sgrid_data").y, 3) << "the row of the given index";
        // Clicking the price title (column 5) sorts by price: alfa 2, Kolano 5, ab 5. Sorting
        // again keeps that order, so the ties between equal prices stay in place.
        s.pick_cell("sgrid_data", 5, 0);
        EXPECT_EQ(names(s), (std::vector<std::string>{"alfa", "Kolano", "ab"}));
        s.pick_cell("sgrid_data", 5, 0);
        EXPECT_EQ(names(s), (std::vector<std::string>{"alfa", "Kolano", "ab"}))
            << "equal prices keep their order";
        EXPECT_EQ(s.current_cell("sgrid_data").y, 3) << "the chosen name is kept";
        // Sorting by name ignores case. "ab" and "alfa" therefore come before "Kolano", although
        // 'K' sorts before 'a' by byte value.
        s.pick_cell("sgrid_data", 1, 0);
        EXPECT_EQ(names(s), (std::vector<std::string>{"ab", "alfa", "Kolano"}));
        // Each pair is a key typed into the grid and the row that must be current after it. "\b"
        // is a backspace, which takes the last typed character off again.
        const std::pair<const char*, int> typed[] = {{"a", 1}, {"b", 1}, {"c", 2}, {"\b", 1}, {"z", 3}};
        for (auto [key, row] : typed) {
            s.type("sgrid_data", key);
            EXPECT_EQ(s.current_cell("sgrid_data").y, row) << "after " << key;
        }
        // Row 2 now shows alfa. The index written back is its place in the caller's list (1), not
        // its row in the grid.
        s.pick_cell("sgrid_data", 1, 2);
        s.click("btn_ok");
    });
    EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, list.data(), &index); }), 1);
    EXPECT_EQ(index, 1) << "alfa is the list's second profile";
}

TEST_F(ProfileSelection, ButtonsGiveTheirResultsAndLeaveTheIndex)
{
    Record p("P");
    List list{&p};
    // Each of these buttons ends the dialog with its own result and leaves the index unwritten, so
    // it stays -1.
    const std::pair<const char*, int> buttons[] = {
        {"btn_import", 4}, {"btn_del", 3}, {"btn_anuluj", 2}};
    for (auto [button, result] : buttons) {
        int index = -1;
        ProgramDriver driver;
        driver.form("Tfrm_sel", [b = button](FormSession& s) { s.click(b); });
        EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, list.data(), &index); }), result)
            << button;
        EXPECT_EQ(index, -1) << button;
    }
    int index = 5;
    ProgramDriver driver;
    driver.form("Tfrm_sel", [](FormSession& s) {
        EXPECT_FALSE(s.enabled("btn_edycja"));
        EXPECT_FALSE(s.enabled("btn_obrazek"));
        s.click("btn_ok");
    });
    // With a null list there is no row to edit or show a picture for, and OK returns 1 without
    // touching the index.
    EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, nullptr, &index); }), 1);
    EXPECT_EQ(index, 5) << "without a list nothing is chosen";
}

TEST_F(ProfileSelection, PictureButtonFollowsTheRowAndShowsThePreview)
{
    const std::string file = picture_file("duzy.bmp", 640, 480);
    Record with("Z", "z obrazkiem"), none("N", "bez"), brak("B", "brak");
    with.set_picture(file);
    // "BRAK" in the picture field counts as no picture, just like an empty one.
    brak.set_picture("BRAK");
    List list{&with, &none, &brak};
    int index = 0;
    ProgramDriver driver;
    driver
        .form("Tfrm_sel",
              [](FormSession& s) {
                  EXPECT_EQ(names(s), (std::vector<std::string>{"Z", "N", "B"}));
                  EXPECT_TRUE(s.enabled("btn_obrazek"));
                  // Row 3 holds "B" (BRAK) and row 2 holds "N" (none). The picture button is
                  // enabled only on row 1, whose file exists.
                  s.pick_cell("sgrid_data", 1, 3);
                  EXPECT_FALSE(s.enabled("btn_obrazek")) << "BRAK is no picture";
                  s.pick_cell("sgrid_data", 1, 2);
                  EXPECT_FALSE(s.enabled("btn_obrazek"));
                  s.pick_cell("sgrid_data", 1, 1);
                  s.click("btn_obrazek");
                  s.click("btn_anuluj");
              })
        .form("Tfrm_pct", [](FormSession& s) {
            EXPECT_EQ(s.form().caption(), cp("Kantemor - Podgląd obrazka"));
            const auto& img = s.form().get_as<kanforms::Image>("Image1");
            EXPECT_EQ(img.picture.width(), 640);
            EXPECT_TRUE(img.stretch);
            s.click("BitBtn1");
        });
    EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, list.data(), &index); }), 2);
}

TEST_F(ProfileSelection, EditReplacesAnImportedRecordInPlace)
{
    // A record as the import makes it: texts of the library's heap, no
    // text capacity, a link with a required quantity.
    catalogue_profile* imported = kp::new_record();
    // The texts get capacities of 30, 260 and 30. text_capacity stays unset, so the edit cannot
    // assume the 64-character buffers of a Record.
    imported->code = kp::new_text(30, "R1");
    imported->description = kp::new_text(260, "stary opis");
    imported->unit = kp::new_text(30, "kg");
    imported->price = 2.5;
    imported->quantity = 4;
    imported->owner = 1;
    imported->listed = 1;
    Record sub1("S1", "pierwszy"), sub2("S2", "drugi");
    kp::append_link(*imported, &sub1.p, 7);
    // Only the imported record comes from the library's heap. sub1 and sub2 own their buffers on
    // the stack.
    std::vector<catalogue_profile*> list{imported, &sub1.p, &sub2.p, nullptr};
    char* old_description = imported->description;
    const std::string long_text(600, 'x');

    // The same three forms run in both rounds, because run() requires every step to be used. The
    // first round cancels the edit and the second confirms it.
    for (bool confirm : {false, true}) {
        int index = 0;
        ProgramDriver driver;
        driver.form("Tfrm_sel", [&](FormSession& s) {
            s.pick_cell("sgrid_data", 1, 1);
            s.click("btn_edycja");
            // After a confirmed edit the grid row shows the new description, cut to 511
            // characters.
            if (confirm) {
                EXPECT_EQ(s.cell("sgrid_data", 2, 1), long_text.substr(0, 511));
            }
            s.click("btn_anuluj");
        });
        driver.form("Tfrm_new", [&](FormSession& s) {
            EXPECT_EQ(s.form().caption(), cp("Kantemor - Edycja profilu"));
            EXPECT_EQ(s.text("txt_nazwa"), "R1");
            // The code of an edited profile cannot be changed: its field is disabled.
            EXPECT_FALSE(s.enabled("txt_nazwa"));
            EXPECT_EQ(s.text("txt_opis"), "stary opis");
            EXPECT_EQ(s.text("txt_jednostka"), "kg");
            // The price is shown with a decimal comma: 2.5 appears as "2,5".
            EXPECT_EQ(s.text("txt_koszt"), "2,5");
            EXPECT_EQ(s.text("txt_il"), "4");
            EXPECT_EQ(s.cell("sg_podprof", 0, 1), "S1");
            s.set_text("txt_opis", long_text);
            s.select_text("txt_jednostka", "m2");
            // This opens Tfrm_pprof. S2 is picked there in row 2 and added as a second link.
            s.click("btn_addpp");
            s.click(confirm ? "btn_ok" : "btn_anuluj");
        });
        driver.form("Tfrm_pprof", [](FormSession& s) {
            EXPECT_EQ(s.cell("sg", 0, 2), "S2");
            s.pick_cell("sg", 0, 2);
            s.click("Button1");
        });
        EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, list.data(), &index); }), 2);
        if (!confirm) {
            // A cancelled edit keeps the same description pointer and the old required quantity.
            // The record is only changed once OK is pressed.
            EXPECT_EQ(imported->description, old_description) << "a cancelled edit changes nothing";
            EXPECT_EQ(imported->links->required, 7);
        }
    }
    EXPECT_EQ(std::string(imported->code), "R1");
    // The 600-character description is cut to 511 characters. It moves into a new 512-byte heap
    // block, since the old 260-byte block could not hold it.
    EXPECT_EQ(std::string(imported->description), long_text.substr(0, 511));
    EXPECT_EQ(kandlg::heap::size_of(imported->description), 512u);
    EXPECT_EQ(std::string(imported->unit), "m2");
    EXPECT_EQ(profile_test::link_codes(*imported), (std::vector<std::string>{"S1", "S2"}));
    ASSERT_NE(imported->links, nullptr);
    EXPECT_EQ(imported->links->required, 7) << "the old link keeps its required quantity";
    ASSERT_NE(imported->links->next, nullptr);
    EXPECT_EQ(imported->links->next->required, 0) << "a new link needs none yet";
    EXPECT_EQ(imported->stored, 1);
    EXPECT_EQ(imported->listed, 1);
    // free_records takes a null-ended array from the library's heap. Only the imported record goes
    // into it, because the two sub-records belong to the stack.
    std::vector<catalogue_profile*> table{imported, nullptr};
    auto* block = kandlg::heap::allocate_array<catalogue_profile*>(2);
    std::copy(table.begin(), table.end(), block);
    kp::free_records(block);
}

TEST_F(ProfileSelection, DoubleClickShowsTheRowsTree)
{
    // A has quantity 2.5 and unit "m", so its tree node reads "Rura 2,5 m": description, quantity
    // with a decimal comma, then unit.
    Record a("A", "Rura", 0, 2.5, "m"), b("B", "Kolano");
    a.link(b);
    List list{&a, &b};
    int index = 0;
    ProgramDriver driver;
    driver
        .form("Tfrm_sel",
              [](FormSession& s) {
                  // Double-clicking row 1 opens A's tree. Cancelling the selection afterwards
                  // makes sel_profile return 2.
                  s.dbl_click_cell("sgrid_data", 1, 1);
                  s.click("btn_anuluj");
              })
        .form("Tfrm_tree", [](FormSession& s) {
            const auto& tree = s.form().get_as<kanforms::TreeView>("TreeView1");
            ASSERT_EQ(tree.top_count(), 1);
            EXPECT_EQ(tree.top(0)->path(), cp("Rura 2,5 m"));
            s.click("btn_ok");
        });
    EXPECT_EQ(run(driver, [&] { return sel_profile(nullptr, list.data(), &index); }), 2);
}

class ProfileTree : public profile_test::ProfileTest {
protected:
    // Returns the path of every node of show_tree's tree, turned into UTF-8. show_tree runs under
    // a DriverScope of its own rather than through run(), because run() stores the callback's
    // result and show_tree returns none.
    std::vector<std::string> node_paths(catalogue_profile* profile)
    {
        std::vector<std::string> paths;
        ProgramDriver driver;
        driver.form("Tfrm_tree", [&](FormSession& s) {
            EXPECT_EQ(s.form().caption(), cp("Kantemor - drzewo podprofili"));
            for (const kanforms::TreeNode* n :
                 s.form().get_as<kanforms::TreeView>("TreeView1").all_nodes())
                paths.push_back(winport::cp1250_to_utf8(n->path()));
            s.click("btn_ok");
        });
        kanforms::DriverScope scope(driver);
        show_tree(nullptr, profile);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        return paths;
    }
};

TEST_F(ProfileTree, ShowsEveryLevelWithQuantitiesWhereTheyAreNotZero)
{
    // B's quantity is 0, so its node shows only "Kolano", with no number or unit.
    Record a("A", "Rura", 0, 2.5, "m"), b("B", "Kolano", 0, 0, "szt."), c("C", "Uszczelka", 0, 2, "szt.");
    a.link(b);
    a.link(c);
    b.link(c);
    // A link with a null profile gets no node. Only A's two real links appear under A.
    a.add_link(nullptr, 1);  // a link without a profile
    EXPECT_EQ(node_paths(&a.p),
              (std::vector<std::string>{"Rura 2,5 m", "Rura 2,5 m/Kolano", "Rura 2,5 m/Kolano/Uszczelka 2 szt.",
                                        "Rura 2,5 m/Uszczelka 2 szt."}));
    // A null profile gives a tree with no nodes at all, though the dialog still opens and is
    // closed.
    EXPECT_EQ(node_paths(nullptr), std::vector<std::string>{});
}

TEST_F(ProfileTree, LinksThatComeBackAreShownOnceWithoutOpeningAgain)
{
    // A links B and B links A back. A is shown a second time below B but is not opened again, so
    // the tree stops after three nodes.
    Record a("A", "a"), b("B", "b");
    a.link(b);
    b.link(a);
    EXPECT_EQ(node_paths(&a.p), (std::vector<std::string>{"a", "a/b", "a/b/a"}));
}

} // namespace
