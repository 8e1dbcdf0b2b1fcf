// The slope-coefficient tree and the coefficient form, compiled into the
// test program over a private copy of the catalogue, worked as the user
// works them; the new-object dialog's slope buttons that open them.
#include "scratch.h"
#include "catalogue_case.h"

#include "dialogs/measure/new_mul.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using catalogue_case::cp;
using catalogue_case::utf8;
using kanforms::FormSession;
using kanforms::ProgramDriver;

// Tree paths as the tree shows them, in UTF-8: a coefficient's entry reads its name, a comma,
// spaces and "B=" with a decimal comma.
const std::string root = "Współczynniki";
const std::string medium = root + "/Dachy o średnim nachyleniu (12°-30°)";
const std::string steep = root + "/Dachy strome (ponad 30°)";
const std::string pitch30 = medium + "/30°,        B=1,155";

struct Choice {
    double coefficient = -1;
    std::string name;  // UTF-8
};

Choice run_tree(ProgramDriver& driver, int mode, int size = 512)
{
    // The buffer is filled with 'x' and not terminated, so a name that bmgr left unterminated
    // would show up as extra characters; size may be smaller than the buffer in order to test
    // cutting.
    std::vector<char> name(512, 'x');
    kanforms::DriverScope scope(driver);
    Choice c;
    c.coefficient = bmgr(nullptr, name.data(), size, mode);
    // strnlen keeps the read inside the buffer; the bytes are code page 1250 and are turned into
    // UTF-8 for comparison.
    c.name = utf8(std::string(name.data(), strnlen(name.data(), name.size())));
    EXPECT_EQ(driver.failure(), std::nullopt);
    // A pending() of 0 means every scripted form and message answer was used, so a form that never
    // opened fails the test.
    EXPECT_EQ(driver.pending(), 0u);
    return c;
}

struct Row {
    std::int64_t parent = -1;
    std::string text;
    double coefficient = 0;
};

class SlopeTree : public catalogue_case::CatalogueCase {
protected:
    // condition is SQL text placed after WHERE.
    std::vector<Row> rows_where(const std::string& condition)
    {
        kancatalog::Database db(params());
        kancatalog::Statement q(db, "SELECT ID_NAD, TEKST, B_TA FROM wspol WHERE " + condition +
                                        " ORDER BY ID");
        q.execute();
        std::vector<Row> rows;
        while (q.fetch())
            rows.push_back({q.as_int(0), utf8(q.as_text(1)), q.as_double(2)});
        return rows;
    }
    std::vector<Row> rows_named(const std::string& text)
    {
        kancatalog::Database db(params());
        kancatalog::Statement q(db, "SELECT ID_NAD, TEKST, B_TA FROM wspol WHERE TEKST = ?");
        // Texts are stored in code page 1250, so the name is converted before binding and each
        // text is converted back on reading.
        q.param(0).set_text(cp(text));
        q.execute();
        std::vector<Row> rows;
        while (q.fetch())
            rows.push_back({q.as_int(0), utf8(q.as_text(1)), q.as_double(2)});
        return rows;
    }
};

TEST_F(SlopeTree, ChoosingACoefficientGivesItAndItsName)
{
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        EXPECT_EQ(s.form().caption(), cp("Kantemor - nachylenia standardowe"));
        // The root is selected on opening, so the tree's text is the root path.
        EXPECT_EQ(s.text("tree"), root);
        EXPECT_FALSE(s.enabled("btn_ok"));
        s.select_node("tree", medium);
        // A group enables only New and a coefficient only OK.
        EXPECT_FALSE(s.enabled("btn_ok"));
        EXPECT_TRUE(s.enabled("btn_new"));
        s.select_node("tree", pitch30);
        EXPECT_TRUE(s.enabled("btn_ok"));
        EXPECT_FALSE(s.enabled("btn_new"));
        s.click("btn_ok");
    });
    // 0x101 has a low byte of 1, the choosing mode; the name comes back without its "B=" part.
    Choice c = run_tree(driver, 0x101);  // only the low byte is the mode
    EXPECT_DOUBLE_EQ(c.coefficient, 1.155);
    EXPECT_EQ(c.name, "30°");
}

TEST_F(SlopeTree, ManagementModeConfirmsNothingAndGivesZero)
{
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        // In mode 0, OK stays off even on a coefficient, so the tree can only be closed.
        s.select_node("tree", pitch30);
        EXPECT_FALSE(s.enabled("btn_ok"));
        s.click("btn_close");
    });
    Choice c = run_tree(driver, 0);
    EXPECT_EQ(c.coefficient, 0.0);
    EXPECT_EQ(c.name, "");  // the buffer's first character is cleared
}

TEST_F(SlopeTree, NewGroupAndCoefficientAreStoredAndReadBack)
{
    ProgramDriver driver;
    // The two Tfrm_new_mul scripts answer the two New clicks in order: the first, with the root
    // selected, makes a group, and the second, under that group, makes a coefficient.
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        s.click("btn_new");  // the root is selected
        s.select_node("tree", root + "/Stropodachy");
        s.click("btn_new");
        s.select_node("tree", root + "/Stropodachy/4 na 3,        B=1,25");
        s.click("btn_close");
    });
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        s.set_text("txt_naz", "Stropodachy");
        s.check("cb", true);
        EXPECT_FALSE(s.enabled("txt_mul"));
        EXPECT_FALSE(s.enabled("t_k"));
        s.click("btn_ok");
    });
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        s.set_text("txt_naz", "4 na 3");
        s.check("r_l", true);
        s.set_text("t_a", "4");
        s.set_text("t_h", "3");
        // Button1 computes from the lengths: sqrt(4² + 3²) / 4 = 5 / 4 = 1.25, shown with a
        // decimal comma.
        s.click("Button1");
        EXPECT_EQ(s.text("txt_mul"), "1,25");
        s.click("btn_ok");
    });
    run_tree(driver, 1);

    std::vector<Row> group = rows_named("Stropodachy");
    ASSERT_EQ(group.size(), 1u);
    // A group is stored with coefficient 0, and a group under the root has parent 0.
    EXPECT_EQ(group[0].parent, 0);
    EXPECT_EQ(group[0].coefficient, 0.0);
    std::vector<Row> entry = rows_named("4 na 3");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_DOUBLE_EQ(entry[0].coefficient, 1.25);

    // A new run reads the committed entries from the file.
    ProgramDriver again;
    // A second driver and a second run build the tree again from the database, so the new entry
    // must have been committed.
    again.form("Tfrm_Bta", [&](FormSession& s) {
        s.select_node("tree", root + "/Stropodachy/4 na 3,        B=1,25");
        s.click("btn_ok");
    });
    Choice c = run_tree(again, 1);
    EXPECT_DOUBLE_EQ(c.coefficient, 1.25);
    EXPECT_EQ(c.name, "4 na 3");
}

TEST_F(SlopeTree, ChangingACoefficientAndAGroupsName)
{
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        s.select_node("tree", pitch30);
        // Edit on a coefficient opens the form filled with its name and coefficient, with the
        // group box off; Edit on a group opens it with the coefficient field off.
        s.click("btn_ed");
        s.select_node("tree", medium);
        s.click("btn_ed");
        // Both edits show in the tree at once: the renamed coefficient stands under the renamed
        // group with its new B.
        s.select_node("tree", root + "/Dachy średnie/Trzydzieści,        B=1,5");
        s.click("btn_ok");
    });
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        EXPECT_EQ(s.text("txt_naz"), "30°");
        EXPECT_EQ(s.text("txt_mul"), "1,155");
        EXPECT_FALSE(s.enabled("cb"));
        s.set_text("txt_naz", "Trzydzieści");
        // The coefficient is cleared and then typed, so the new value passes through the decimal
        // key filter.
        s.set_text("txt_mul", "");
        s.type("txt_mul", "1,5");
        s.click("btn_ok");
    });
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        EXPECT_FALSE(s.enabled("txt_mul"));
        EXPECT_FALSE(s.enabled("cb"));
        s.set_text("txt_naz", "Dachy średnie");
        s.click("btn_ok");
    });
    Choice c = run_tree(driver, 1);
    EXPECT_DOUBLE_EQ(c.coefficient, 1.5);
    EXPECT_EQ(c.name, "Trzydzieści");
    std::vector<Row> group = rows_named("Dachy średnie");
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].coefficient, 0.0);
    ASSERT_EQ(rows_named("Trzydzieści").size(), 1u);
    EXPECT_DOUBLE_EQ(rows_named("Trzydzieści")[0].coefficient, 1.5);
}

TEST_F(SlopeTree, DeletingAGroupAsksThenRemovesItsWholeSubtree)
{
    // A level below the group's coefficients, so the walk goes deeper.
    {
        kancatalog::Database db(params());
        // Row 100 stands under the steep group, whose ID is 15, and row 101 stands under row 100,
        // one level below the group's own coefficients.
        kancatalog::Statement add(db, "INSERT INTO wspol (ID, ID_NAD, TEKST, B_TA) VALUES (100, 15, 'Wnuki', 0)");
        add.execute();
        kancatalog::Statement add2(db, "INSERT INTO wspol (ID, ID_NAD, TEKST, B_TA) VALUES (101, 100, 'x', 1.7)");
        add2.execute();
        db.commit();
    }
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        ASSERT_NE(s.form().get_as<kanforms::TreeView>("tree").find_path(cp(steep + "/Wnuki/x,        B=1,7")),
                  nullptr);
        s.select_node("tree", steep);
        s.click("btn_del");  // answered No: the group stays
        EXPECT_NE(s.form().get_as<kanforms::TreeView>("tree").find_path(cp(steep)), nullptr);
        s.click("btn_del");
        EXPECT_EQ(s.form().get_as<kanforms::TreeView>("tree").find_path(cp(steep)), nullptr);
        // After the deletion the selection goes back to the root.
        EXPECT_EQ(s.text("tree"), root);
        s.click("btn_close");
    });
    // Answers are taken in the order the messages appear: No for the first Delete and Yes for the
    // second.
    driver.message(kanforms::mrNo).message(kanforms::mrYes);
    run_tree(driver, 1);
    ASSERT_EQ(driver.messages().size(), 2u);
    EXPECT_EQ(driver.messages()[0].text, "Usunąć grupę razem z całą jej zawartością?");
    // The group, its rows and both added rows are gone from the database, not only from the tree.
    EXPECT_TRUE(rows_where("ID IN (15, 16, 23, 100, 101)").empty());
    EXPECT_EQ(rows_where("ID_NAD = 6").size(), 8u);  // the others stay
}

// Rows that would make the tree endless (an ID of 0 is the root's own: it
// would stand under itself for ever) or that no tree entry can be are left
// out; the host does not hang.
TEST_F(SlopeTree, RowsOfNoIdOrACycleAreLeftOut)
{
    {
        kancatalog::Database db(params());
        // Both rows are committed before the tree opens, so its loader meets them.
        for (const char* row : {"INSERT INTO wspol (ID, ID_NAD, TEKST, B_TA) VALUES (0, 0, 'Zero', 0)",
                                "INSERT INTO wspol (ID, ID_NAD, TEKST, B_TA) VALUES (-1, 0, 'Minus', 1.5)"}) {
            kancatalog::Statement add(db, row);
            add.execute();
        }
        db.commit();
    }
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        const auto& tree = s.form().get_as<kanforms::TreeView>("tree");
        EXPECT_EQ(tree.find_path(cp(root + "/Zero")), nullptr);
        EXPECT_EQ(tree.find_path(cp(root + "/Minus,        B=1,5")), nullptr);
        EXPECT_NE(tree.find_path(cp(steep)), nullptr);
        s.click("btn_close");
    });
    run_tree(driver, 1);
    EXPECT_EQ(driver.failure(), std::nullopt);
}

TEST_F(SlopeTree, TheRootIsNeitherChangedNorDeleted)
{
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        // Only the root is selected, so Edit and Delete each bring one message and change nothing.
        s.click("btn_ed");
        s.click("btn_del");
        s.click("btn_close");
    });
    driver.message(kanforms::mrOk).message(kanforms::mrOk);
    run_tree(driver, 1);
    ASSERT_EQ(driver.messages().size(), 2u);
    EXPECT_EQ(driver.messages()[0].text, "Nie można modyfikować węzła głównego.");
    EXPECT_EQ(driver.messages()[1].text, "Nie można usunąć węzła głównego.");
    EXPECT_EQ(driver.messages()[1].caption, "Kantemor");
    // The count of rows with a positive ID checks that no row was removed.
    EXPECT_EQ(rows_where("ID > 0").size(), 34u);
}

TEST_F(SlopeTree, ANameLongerThanTheBufferComesBackCut)
{
    ProgramDriver driver;
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        s.select_node("tree", pitch30);
        s.click("btn_ok");
    });
    // A size of 3 leaves room for two characters and the terminator: "30°" is three bytes in code
    // page 1250 and comes back as "30".
    Choice c = run_tree(driver, 1, 3);
    EXPECT_DOUBLE_EQ(c.coefficient, 1.155);
    EXPECT_EQ(c.name, "30");
}

class SlopeTreeWithoutCatalogue : public catalogue_case::CatalogueCase {
protected:
    // Without a catalogue, opening the database fails.
    bool with_catalogue() const override { return false; }
};

TEST_F(SlopeTreeWithoutCatalogue, SaysSoAndOffersNothing)
{
    ProgramDriver driver;
    driver.message(kanforms::mrOk);
    driver.form("Tfrm_Bta", [&](FormSession& s) {
        // The open failure is told once and the tree stays empty; New, Edit and Delete then bring
        // no further message.
        EXPECT_EQ(s.form().get_as<kanforms::TreeView>("tree").top_count(), 0);
        s.click("btn_new");
        s.click("btn_ed");
        s.click("btn_del");
        s.click("btn_close");
    });
    Choice c = run_tree(driver, 1);
    // Closing without a choice gives 0.
    EXPECT_EQ(c.coefficient, 0.0);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(message_head(driver.messages()[0].text), "Nie można otworzyć bazy danych");
}

// ---- the coefficient form on its own ------------------------------------

struct Computation {
    const char* angle;   // none: by lengths
    const char* a;
    const char* h;
    const char* shown;   // txt_mul afterwards
    const char* message; // none: no message
};

TEST(CoefficientForm, ComputesFromAPitchOrTwoLengths)
{
    // txt_mul is set to 7 first, so a case that computes nothing leaves 7 visible. Worked values:
    // 1/cos 30° = 1.1547 gives 1,155; 1/cos 60° gives 2; lengths 4 and 3 give a slope of 5 over 4,
    // that is 1,25; a height of 0 gives 1. Angles of ±90, an empty angle, and a horizontal length
    // of 0 or empty compute nothing. Of these, only ±90 brings a message; text that is not a
    // number also brings one.
    const Computation cases[] = {
        {"30", nullptr, nullptr, "1,155", nullptr},
        {"0", nullptr, nullptr, "1", nullptr},
        {"60", nullptr, nullptr, "2", nullptr},
        {"90", nullptr, nullptr, "7", "Niepoprawna wartość kąta"},
        {"-90", nullptr, nullptr, "7", "Niepoprawna wartość kąta"},
        {"", nullptr, nullptr, "7", nullptr},
        {nullptr, "4", "3", "1,25", nullptr},
        {nullptr, "2,5", "0", "1", nullptr},
        {nullptr, "0", "3", "7", nullptr},  // no horizontal length
        {nullptr, "", "3", "7", nullptr},
        {"abc", nullptr, nullptr, "7", "'abc' is not a valid floating point value"},
    };
    for (const Computation& k : cases) {
        // The trace names the angle, or "lengths " followed by the horizontal length.
        SCOPED_TRACE(std::string(k.angle ? k.angle : "lengths ") + (k.a ? k.a : ""));
        ProgramDriver driver;
        driver.form("Tfrm_new_mul", [&](FormSession& s) {
            s.set_text("txt_mul", "7");
            if (k.angle) {
                s.set_text("t_k", k.angle);
            } else {
                s.check("r_l", true);
                EXPECT_FALSE(s.enabled("t_k"));
                s.set_text("t_a", k.a);
                s.set_text("t_h", k.h);
            }
            s.click("Button1");
            EXPECT_EQ(s.text("txt_mul"), k.shown);
            s.click("btn_anuluj");
        });
        // A message answer is scripted only when one is expected, and the count check below then
        // shows that none came otherwise.
        if (k.message)
            driver.message(kanforms::mrOk);
        kanforms::DriverScope scope(driver);
        // The form is made directly, without the tree, and is cancelled by the script, so
        // show_modal returns mrCancel.
        auto form = kanforms::make_form<kandlg::Tfrm_new_mul>(kanforms::WindowHandle{});
        EXPECT_EQ(form->show_modal(), kanforms::mrCancel);
        EXPECT_EQ(driver.failure(), std::nullopt);
        ASSERT_EQ(driver.messages().size(), k.message ? 1u : 0u);
        if (k.message) {
            EXPECT_EQ(driver.messages()[0].text, k.message);
        }
    }
}

struct Confirmation {
    const char* name;
    const char* coefficient;
    bool group;
    const char* message;  // none: the form ends with OK
    const char* stored;   // txt_mul after OK
};

TEST(CoefficientForm, OkChecksTheCoefficientThenTheName)
{
    // The coefficient is checked before the name: with an empty name and 1,2, the name message
    // comes. A group needs no coefficient and stores "0". An accepted coefficient is kept in
    // txt_mul with a dot, so "1,5" becomes "1.5".
    const Confirmation cases[] = {
        {"a", "1,5", false, nullptr, "1.5"},
        {"a", "0", false, "Niepoprawna wartość współczynnika. Wymagana jest wartość większaod 0.", nullptr},
        {"a", "", false, "Niepoprawna wartość współczynnika. Wymagana jest wartość większaod 0.", nullptr},
        {"", "1,2", false, "Należy podać nazwę.", nullptr},
        {"g", "", true, nullptr, "0"},
    };
    for (const Confirmation& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "/" + k.coefficient);
        ProgramDriver driver;
        driver.form("Tfrm_new_mul", [&](FormSession& s) {
            s.set_text("txt_naz", k.name);
            s.set_text("txt_mul", k.coefficient);
            s.check("cb", k.group);
            s.click("btn_ok");
            if (k.message)
                s.click("btn_anuluj");  // it stayed open
        });
        if (k.message)
            driver.message(kanforms::mrOk);
        kanforms::DriverScope scope(driver);
        auto form = kanforms::make_form<kandlg::Tfrm_new_mul>(kanforms::WindowHandle{});
        const int result = form->show_modal();
        EXPECT_EQ(driver.failure(), std::nullopt);
        if (k.message) {
            // A refused OK leaves the form open, so the script's cancel ends it with mrCancel.
            EXPECT_EQ(result, kanforms::mrCancel);
            ASSERT_EQ(driver.messages().size(), 1u);
            EXPECT_EQ(driver.messages()[0].text, k.message);
        } else {
            EXPECT_EQ(result, kanforms::mrOk);
            EXPECT_EQ(form->txt_mul.text(), k.stored);
        }
    }
}

TEST(CoefficientForm, GroupBoxAndRadioButtonsEnableTheirFields)
{
    ProgramDriver driver;
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        // On opening, the angle radio is on with its field enabled, the length fields are off and
        // the coefficient is 1.
        EXPECT_TRUE(s.checked("r_k"));
        EXPECT_TRUE(s.enabled("t_k"));
        EXPECT_FALSE(s.enabled("t_a"));
        EXPECT_EQ(s.text("txt_mul"), "1");
        s.check("r_l", true);
        s.check("cb", true);
        for (const char* c : {"txt_mul", "r_k", "r_l", "t_k", "t_a", "t_h"})
            EXPECT_FALSE(s.enabled(c)) << c;
        // Unchecking the group box enables again what the chosen radio, lengths here, allows.
        s.check("cb", false);
        EXPECT_TRUE(s.enabled("txt_mul"));
        EXPECT_FALSE(s.enabled("t_k"));
        EXPECT_TRUE(s.enabled("t_a"));
        EXPECT_TRUE(s.enabled("t_h"));
        s.click("btn_anuluj");
    });
    kanforms::DriverScope scope(driver);
    auto form = kanforms::make_form<kandlg::Tfrm_new_mul>(kanforms::WindowHandle{});
    form->show_modal();
    EXPECT_EQ(driver.failure(), std::nullopt);
}

TEST(CoefficientForm, DecimalKeyFilter)
{
    struct Key {
        const char* text;
        char key;
        char passes;
    };
    // The expected separator is the system's decimal separator, so the cases hold whichever
    // character it is.
    const char sep = kanforms::decimal_separator();
    // ',' and '.' both become the separator. A second separator of either kind, '-' and 'e' each
    // give 0, meaning refused. Backspace (8) and tab pass unchanged.
    const Key keys[] = {{"", '5', '5'},  {"1", ',', sep}, {"1", '.', sep}, {"1,5", '.', 0},
                        {"1.5", ',', 0}, {"1", '-', 0},   {"1", 'e', 0},   {"1", 8, 8},
                        {"1", '\t', '\t'}, {"1,5", '\t', '\t'}};
    for (const Key& k : keys)
        EXPECT_EQ(kandlg::decimal_key_filter(k.text, k.key), k.passes) << k.text << " " << k.key;
}

// ---- the new-object dialog's "Wybierz" ----------------------------------

class NewObjectSlope : public catalogue_case::CatalogueCase {};

std::string choose_in_new_object(ProgramDriver& driver)
{
    // Three field rows; the third, of kind 4, is shown as p3 with the b3 button and starts at 1.2.
    field_descriptor rows[3] = {};
    rows[2].kind = 4;
    std::strcpy(rows[2].value, "1.2");
    kanforms::DriverScope scope(driver);
    // The scripts end the dialog with Button1, for which new_obj is expected to return 1; the
    // third row's value is then what the caller reads.
    EXPECT_EQ(new_obj(nullptr, nullptr, nullptr, 0, &rows[0], &rows[1], &rows[2], nullptr,
                      nullptr, 3),
              1);
    EXPECT_EQ(driver.failure(), std::nullopt);
    return rows[2].value;
}

TEST_F(NewObjectSlope, ChooseButtonTakesTheCoefficientFromTheTree)
{
    ProgramDriver driver;
    // Scripts are taken in the order the forms open: b3 opens the tree from inside the new-object
    // dialog, so Tfrm_Bta's script runs before p3 is checked.
    driver.form("Tpmr_nowe", [](FormSession& s) {
        s.click("b3");
        // The chosen coefficient is written into the field with a dot.
        EXPECT_EQ(s.text("p3"), "1.155");
        s.click("Button1");
    });
    driver.form("Tfrm_Bta", [](FormSession& s) {
        s.select_node("tree", pitch30);
        s.click("btn_ok");
    });
    EXPECT_EQ(choose_in_new_object(driver), "1.155");
}

// The user's coefficient stands when the tree gives none.
TEST_F(NewObjectSlope, TreeClosedWithoutAChoiceLeavesTheField)
{
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [](FormSession& s) {
        s.click("b3");
        EXPECT_EQ(s.text("p3"), "1.2");
        s.click("Button1");
    });
    // Closing the tree gives 0, which leaves p3 as it was.
    driver.form("Tfrm_Bta", [](FormSession& s) { s.click("btn_close"); });
    EXPECT_EQ(choose_in_new_object(driver), "1.2");
}

// A coefficient of no slope is refused with a message and the dialog stays.
TEST_F(NewObjectSlope, ACoefficientOfZeroIsRefused)
{
    for (const char* typed : {"0", "0,000", "", "-1"}) {
        SCOPED_TRACE(typed);
        ProgramDriver driver;
        field_descriptor rows[3] = {};
        rows[2].kind = 4;
        std::strcpy(rows[0].value, "dach");
        driver.form("Tpmr_nowe", [typed](FormSession& s) {
                  // The first Button1 refuses each typed value, bringing the one scripted message;
                  // the second Button1, with 1,3, ends the dialog.
                  s.set_text("p3", typed);
                  s.click("Button1");
                  s.set_text("p3", "1,3");
                  s.click("Button1");
              })
            .message(kanforms::mrOk);
        {
            kanforms::DriverScope scope(driver);
            EXPECT_EQ(new_obj(nullptr, nullptr, nullptr, 0, &rows[0], &rows[1], &rows[2], nullptr, nullptr, 3), 1);
        }
        EXPECT_EQ(driver.failure(), std::nullopt);
        ASSERT_EQ(driver.messages().size(), 1u);
        // A coefficient set whole with "," comes back as the key filter
        // makes a typed one: the caller reads "1.3", not 1.
        EXPECT_EQ(std::string(rows[2].value), "1.3");
    }
}

} // namespace
