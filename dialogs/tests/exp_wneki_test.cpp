// The openings dialog through its export, worked as the user works it, in
// copies of the library with a copy of the built catalogue beside them (the
// unit multipliers of odl) or with none.
#include "library_copy.h"
#include "scratch.h"

#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <gtest/gtest.h>


#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// A copy of the library with or without a copy of the catalogue.
struct Library {
    explicit Library(bool with_catalogue)
        : copy("openings",
               [with_catalogue](const std::string& dir) {
                   if (with_catalogue)
                       LibraryCopy::copy_file(library_folder() + "/parts.fdb", dir + "/parts.fdb");
               }),
          exp_wneki(copy.symbol<decltype(&::exp_wneki)>("exp_wneki"))
    {
    }

    LibraryCopy copy;
    decltype(&::exp_wneki) exp_wneki;
};

Library& with_catalogue()
{
    static Library library(true);
    return library;
}

void put(char* field, std::size_t size, const std::string& utf8)
{
    std::memset(field, 0, size);
    std::strncpy(field, winport::utf8_to_cp1250(utf8).c_str(), size - 1);
}

opening_params record(const char* unit, double up, double down, double left, double right, double height,
                      int type = 1)
{
    opening_params p{};
    p.upper_depth = up;
    p.lower_depth = down;
    p.left_depth = left;
    p.right_depth = right;
    p.height = height;
    p.type = type;
    put(p.name, sizeof p.name, "wnęka");
    put(p.description, sizeof p.description, "parter");
    put(p.unit_name, sizeof p.unit_name, unit);
    return p;
}

struct Outcome {
    int result = 0;
    std::vector<std::string> messages;
};

Outcome run(Library& library, opening_params& p, ProgramDriver& driver)
{
    Outcome o;
    {
        kanforms::DriverScope scope(driver);
        LibraryCopy::OwnUserData data(library.copy);
        o.result = library.exp_wneki(nullptr, &p);
    }
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(driver.pending(), 0u);
    for (const auto& m : driver.messages())
        o.messages.push_back(m.text);
    return o;
}

std::string name_of(const opening_params& p) { return winport::cp1250_to_utf8(p.name); }

} // namespace

// The five lengths are in the drawing's unit, shown and given back as they
// are; an unticked reveal offers 0.3 m in that unit.
TEST(Openings, ValuesInTheDrawingsUnitAndBack)
{
    opening_params p = record("cm", 25, 0, 30, 12.5, 210);
    ProgramDriver driver;
    driver.form("TfrmWneki", [](FormSession& s) {
        EXPECT_EQ(s.text("lblUnit"), "cm");
        EXPECT_EQ(s.item_index("grpType"), 1);
        EXPECT_FALSE(s.visible("imgWindow"));
        EXPECT_TRUE(s.visible("imgDoor"));
        EXPECT_EQ(s.text("edtHeight"), "210");
        const struct {
            const char *box, *field, *text;
            bool ticked;
        } reveals[] = {{"cbxUp", "edtUp", "25", true},
                       {"cbxDown", "edtDown", "30", false},
                       {"cbxLeft", "edtLeft", "30", true},
                       {"cbxRight", "edtRight", "12,5", true}};
        for (const auto& r : reveals) {
            SCOPED_TRACE(r.box);
            EXPECT_EQ(s.checked(r.box), r.ticked);
            EXPECT_EQ(s.enabled(r.field), r.ticked);
            EXPECT_EQ(s.text(r.field), r.text);
        }
        EXPECT_EQ(s.text("edtName"), "wnęka");
        EXPECT_EQ(s.text("edtDescription"), "parter");
        s.click("btnOK");
    });
    Outcome o = run(with_catalogue(), p, driver);
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.messages.empty());
    EXPECT_DOUBLE_EQ(p.upper_depth, 25);
    EXPECT_EQ(p.lower_depth, 0.0);
    EXPECT_DOUBLE_EQ(p.left_depth, 30);
    EXPECT_DOUBLE_EQ(p.right_depth, 12.5);
    EXPECT_DOUBLE_EQ(p.height, 210);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(name_of(p), "wnęka");
}

// What the record leaves to the dialog (a depth below 0, no height) is the
// default in metres shown in the drawing's unit, the height by the type.
TEST(Openings, DefaultsInTheDrawingsUnit)
{
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        opening_params p = record("cm", -1, 0, -1, -1, 0, type);
        ProgramDriver driver;
        driver.form("TfrmWneki", [type](FormSession& s) {
            EXPECT_EQ(s.text("edtHeight"), type == 1 ? "210" : "160");
            EXPECT_TRUE(s.checked("cbxUp"));
            EXPECT_EQ(s.text("edtUp"), "30");
            EXPECT_FALSE(s.checked("cbxDown"));
            s.click("btnOK");
        });
        EXPECT_EQ(run(with_catalogue(), p, driver).result, 1);
        EXPECT_DOUBLE_EQ(p.upper_depth, 30);
        EXPECT_DOUBLE_EQ(p.right_depth, 30);
        EXPECT_EQ(p.lower_depth, 0.0);
        EXPECT_DOUBLE_EQ(p.height, type == 1 ? 210 : 160);
    }
}

// What the user changes comes back: the type, a reveal ticked and one
// cleared, texts cut to their fields.
TEST(Openings, ChangesComeBackOnOk)
{
    opening_params p = record("m", 0.3, 0, 0.3, 0.3, 1.6, 0);
    const std::string long_name(600, 'x');
    ProgramDriver driver;
    driver.form("TfrmWneki", [&](FormSession& s) {
        EXPECT_TRUE(s.visible("imgWindow"));
        s.select("grpType", 1);
        EXPECT_TRUE(s.visible("imgDoor"));
        s.click("cbxDown");
        EXPECT_TRUE(s.enabled("edtDown"));
        s.set_text("edtDown", "0,05");
        s.click("cbxLeft");
        EXPECT_FALSE(s.enabled("edtLeft"));
        s.set_text("edtHeight", "2.2");
        s.set_text("edtName", long_name);
        s.set_text("edtDescription", "okno łazienki");
        s.click("btnOK");
    });
    Outcome o = run(with_catalogue(), p, driver);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(p.type, 1);
    EXPECT_DOUBLE_EQ(p.lower_depth, 0.05);
    EXPECT_EQ(p.left_depth, 0.0);
    EXPECT_DOUBLE_EQ(p.height, 2.2);
    EXPECT_EQ(name_of(p), std::string(511, 'x'));
    EXPECT_EQ(winport::cp1250_to_utf8(p.description), "okno łazienki");
}

// Cancel leaves the record as it was.
TEST(Openings, CancelLeavesTheRecord)
{
    opening_params p = record("cm", 25, 0, 30, 30, 210);
    const opening_params before = p;
    ProgramDriver driver;
    driver.form("TfrmWneki", [](FormSession& s) {
        s.set_text("edtUp", "40");
        s.set_text("edtName", "inna");
        s.click("btnCancel");
    });
    Outcome o = run(with_catalogue(), p, driver);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
}

// The checks of OK in their order, each keeping the dialog open; a reveal
// that is not ticked is not examined, a field whose whole text is no number
// is refused with the field's own words in the session's language.
TEST(Openings, RefusedValuesKeepTheDialogOpen)
{
    struct Case {
        const char* what;
        std::function<void(FormSession&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"top", [](FormSession& s) { s.set_text("edtUp", "0"); }, "Nieprawidłowa głębokość górnej ościeży"},
        {"bottom", [](FormSession& s) { s.click("cbxDown"); s.set_text("edtDown", ""); },
         "Nieprawidłowa głębokość dolnej ościeży"},
        {"bottom of letters", [](FormSession& s) { s.click("cbxDown"); s.set_text("edtDown", "abc"); },
         "Nieprawidłowa głębokość dolnej ościeży"},
        {"height with letters after it", [](FormSession& s) { s.set_text("edtHeight", "2,1abc"); },
         "Nieprawidłowa wysokość"},
        {"height of numbers side by side", [](FormSession& s) { s.set_text("edtHeight", "2 1"); },
         "Nieprawidłowa wysokość"},
        {"height as a product", [](FormSession& s) { s.set_text("edtHeight", "2*3"); }, "Nieprawidłowa wysokość"},
        {"bottom ticked at 0", [](FormSession& s) { s.click("cbxDown"); s.set_text("edtDown", "0"); },
         "Nieprawidłowa głębokość dolnej ościeży"},
        {"left", [](FormSession& s) { s.set_text("edtLeft", "0,0"); }, "Nieprawidłowa głębokość lewej ościeży"},
        {"right", [](FormSession& s) { s.set_text("edtRight", "0"); }, "Nieprawidłowa głębokość prawej ościeży"},
        {"height", [](FormSession& s) { s.set_text("edtHeight", "0"); }, "Nieprawidłowa wysokość"},
        {"top before height", [](FormSession& s) { s.set_text("edtHeight", "0"); s.set_text("edtUp", "0"); },
         "Nieprawidłowa głębokość górnej ościeży"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opening_params p = record("m", 0.3, 0, 0.3, 0.3, 2.1);
        ProgramDriver driver;
        driver.form("TfrmWneki", [&](FormSession& s) {
                  c.change(s);
                  s.click("btnOK");
                  // still open: the user gives up
                  s.click("btnCancel");
              })
            .message(kanforms::mrOk);
        Outcome o = run(with_catalogue(), p, driver);
        EXPECT_EQ(o.result, 2);
        EXPECT_EQ(o.messages, std::vector<std::string>{c.message});
        EXPECT_DOUBLE_EQ(p.height, 2.1);
    }
    // An unticked reveal with 0 in its field passes.
    opening_params p = record("m", 0.3, 0, 0.3, 0.3, 2.1);
    ProgramDriver driver;
    driver.form("TfrmWneki", [](FormSession& s) {
        s.set_text("edtUp", "0");
        s.click("cbxUp");
        s.click("btnOK");
    });
    EXPECT_EQ(run(with_catalogue(), p, driver).result, 1);
    EXPECT_EQ(p.upper_depth, 0.0);
    // A number with its thousands in groups is the number it shows.
    ProgramDriver grouped;
    grouped.form("TfrmWneki", [](FormSession& s) {
        s.set_text("edtHeight", "1 000,5");
        s.click("btnOK");
    });
    EXPECT_EQ(run(with_catalogue(), p, grouped).result, 1);
    EXPECT_EQ(p.height, 1000.5);
}

// The number fields take digits and one decimal separator.
TEST(Openings, NumberFieldsFilterTheirKeys)
{
    opening_params p = record("m", 0.3, 0, 0.3, 0.3, 2.1);
    ProgramDriver driver;
    driver.form("TfrmWneki", [](FormSession& s) {
        for (const char* field : {"edtHeight", "edtUp", "edtLeft", "edtRight"}) {
            s.set_text(field, "");
            s.type(field, "1.2,5-a 7");
            EXPECT_EQ(s.text(field), "1,257") << field;
        }
        s.set_text("edtName", "");
        s.type("edtName", "a.1");
        EXPECT_EQ(s.text("edtName"), "a.1");
        s.click("btnOK");
    });
    EXPECT_EQ(run(with_catalogue(), p, driver).result, 1);
    EXPECT_DOUBLE_EQ(p.height, 1.257);
    EXPECT_DOUBLE_EQ(p.upper_depth, 1.257);
}

// A unit that odl does not have counts as metres.
TEST(Openings, UnitNotInTheCatalogueIsTakenAsMetres)
{
    opening_params p = record("łokieć", 0.25, 0, 0, 0, 2.1);
    ProgramDriver driver;
    driver.form("TfrmWneki", [](FormSession& s) {
        EXPECT_EQ(s.text("lblUnit"), "łokieć");
        EXPECT_EQ(s.text("edtUp"), "0,25");
        EXPECT_EQ(s.text("edtLeft"), "0,3");
        EXPECT_EQ(s.text("edtHeight"), "2,1");
        s.click("btnOK");
    });
    EXPECT_EQ(run(with_catalogue(), p, driver).result, 1);
    EXPECT_DOUBLE_EQ(p.upper_depth, 0.25);
    EXPECT_DOUBLE_EQ(p.height, 2.1);
}

// Without the catalogue the user is told, and the dialog still shows the
// record (its name and description are not lost on OK); the defaults stay
// unconverted.
TEST(Openings, WithoutTheCatalogueTheRecordIsShownUnconverted)
{
    Library library(false);
    opening_params p = record("cm", 25, 0, -1, 30, 210);
    ProgramDriver driver;
    driver.message(kanforms::mrOk).form("TfrmWneki", [](FormSession& s) {
        EXPECT_EQ(s.text("lblUnit"), "cm");
        EXPECT_EQ(s.item_index("grpType"), 1);
        EXPECT_EQ(s.text("edtUp"), "25");
        EXPECT_FALSE(s.checked("cbxDown"));
        EXPECT_EQ(s.text("edtLeft"), "0,3");
        EXPECT_EQ(s.text("edtHeight"), "210");
        EXPECT_EQ(s.text("edtName"), "wnęka");
        EXPECT_EQ(s.text("edtDescription"), "parter");
        s.set_text("edtLeft", "20");
        s.click("btnOK");
    });
    Outcome o = run(library, p, driver);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(message_heads(o.messages), std::vector<std::string>{"Nie można otworzyć bazy danych"});
    EXPECT_DOUBLE_EQ(p.upper_depth, 25);
    EXPECT_DOUBLE_EQ(p.left_depth, 20);
    EXPECT_DOUBLE_EQ(p.height, 210);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(name_of(p), "wnęka");
    EXPECT_EQ(winport::cp1250_to_utf8(p.description), "parter");
}

// No record: nothing is shown and nothing is measured.
TEST(Openings, NoRecordIsCancel)
{
    ProgramDriver driver;  // a form would fail the run
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(with_catalogue().exp_wneki(nullptr, nullptr), 2);
    EXPECT_FALSE(driver.failure());
}
