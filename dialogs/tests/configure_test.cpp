// The configuration dialog and its colour picker, driven as the user works
// them, over a settings block as the plug-in hands it over.
#include "scratch.h"
#include "config_fixture.h"

#include "dialogs/managers/configure.h"
#include "dialogs/profiles/siec_catalogue.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using config_test::Settings;
using kanforms::FormSession;
using kanforms::ProgramDriver;

// Index of the "Skalowanie" tab in PageControl1; tab 2 holds the network method radios, BitBtn2
// and b_lyr.
constexpr int skal = 1;  // the page "Skalowanie"

// Reads the fill colour of the named Panel control on the open form.
kanforms::Color panel_colour(FormSession& s, const char* name)
{
    return s.form().get_as<kanforms::Panel>(name).color;
}

// Index of the tab that PageControl1 shows.
int active_page(FormSession& s)
{
    return s.form().get_as<kanforms::PageControl>("PageControl1").active_page_index();
}

// Each test starts with the units catalogue pointed at the fixture's copy, and TearDown clears it.
class Configure : public ::testing::Test {
protected:
    void SetUp() override { kandlg::set_units_catalogue_dir(config_test::catalogue_copy_dir()); }
    void TearDown() override { kandlg::set_units_catalogue_dir(""); }

    // Runs the dialog once over the block; the driver must have used every
    // step and not failed.
    int run(ProgramDriver& driver)
    {
        // The driver answers only this one configure call.
        kanforms::DriverScope scope(driver);
        int result = configure(nullptr, &settings.block);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        // Nothing is left pending, so every queued form handler and message answer was used.
        EXPECT_EQ(driver.pending(), 0u);
        return result;
    }

    Settings settings;
};

// network_method 1 checks the second radio, r_siec_2, and chosen_style 1 selects "Opisy", the
// second of the three style names.
TEST_F(Configure, ShowsTheBlockAndTheCataloguesUnits)
{
    settings.block.network_method = 1;
    settings.block.chosen_style = 1;
    settings.block.keep_z = 1;
    settings.block.heights_not_rescaled = 1;
    settings.block.multiline_cells = 0;
    ProgramDriver driver;
    driver.form("Tfrm_config", [](FormSession& s) {
        EXPECT_EQ(active_page(s), 0);
        EXPECT_EQ(s.text("txt_dodatni"), "vivovuvev_powierzchniowy");
        EXPECT_EQ(s.text("txt_dodatni_l"), "vivovuvev_liniowy");
        EXPECT_EQ(s.text("txt_obj"), "vivovuvev_objętościowy");
        EXPECT_EQ(s.items("lst_style"), (std::vector<std::string>{"STANDARD", "Opisy", "Wymiary"}));
        EXPECT_EQ(s.item_index("lst_style"), 1);
        // Each panel must show the toolkit colour for the palette index that the fixture block
        // stores in that slot.
        const std::pair<const char*, int> panels[] = {
            {"pnl_dodatni", 10},   {"pnl_ujemny", 20},   {"pnl_dodatni_l", 80},
            {"pnl_ujemny_l", 30},  {"pnl_dodatni_3", 40}, {"pnl_ujemny_3", 50}};
        for (auto [panel, index] : panels)
            EXPECT_EQ(panel_colour(s, panel), config_test::toolkit_colour(index)) << panel;
        // Both unit lists come from the catalogue copy, while the shown texts come from the
        // block's unit buffers.
        const std::vector<std::string> units{"mm", "cm", "dm", "m", "km"};
        EXPECT_EQ(s.items("txt_jd"), units);
        EXPECT_EQ(s.items("txt_jr"), units);
        EXPECT_EQ(s.text("txt_jd"), "cm");
        EXPECT_EQ(s.text("txt_jr"), "m");
        EXPECT_EQ(s.text("txt_dokld"), "3");
        EXPECT_EQ(s.text("txt_dokl"), "2");
        // lbl_len shows the drawing length with a comma and five decimals: 2.5 gives "2,50000".
        // txt_len holds the real length.
        EXPECT_EQ(s.text("lbl_len"), "2,50000");
        EXPECT_EQ(s.text("txt_len"), "5");
        EXPECT_TRUE(s.checked("cbxUsingZ"));
        EXPECT_FALSE(s.checked("cbxMutliline"));
        EXPECT_TRUE(s.checked("cbxNotScaleZAxis"));
        EXPECT_TRUE(s.checked("r_siec_2"));
        EXPECT_FALSE(s.checked("r_siec_1"));
        EXPECT_FALSE(s.visible("BitBtn1"));
        s.click("btn_ok");
    });
    // Snapshot of every stored value, compared after confirming.
    Settings::Values before = settings.values();
    EXPECT_EQ(run(driver), 1);
    // Confirmed as shown, nothing changes.
    EXPECT_EQ(settings.values(), before);
}

TEST_F(Configure, PipeMaterialsOpenWithoutAChoiceAndLeaveTheSettingsAlone)
{
    // The pipe-material list needs the dialog catalogue, which is cleared at the end so later
    // tests do not see it.
    kandlg::set_dialog_catalogue_dir(config_test::catalogue_copy_dir());
    ProgramDriver driver;
    driver.form("Tfrm_config", [](FormSession& s) {
              // BitBtn2 on tab 2 opens Tf_rury modally, so the second handler runs inside this
              // click; btn_ok is reached only after b_close.
              s.select("PageControl1", 2);
              s.click("BitBtn2");
              s.click("btn_ok");
          })
        .form("Tf_rury", [](FormSession& s) {
            EXPECT_FALSE(s.items("l_lst").empty());
            // Choosing is disabled while no material is selected.
            EXPECT_FALSE(s.enabled("b_wyb"));
            s.click("b_close");
        });
    Settings::Values before = settings.values();
    EXPECT_EQ(run(driver), 1);
    EXPECT_EQ(settings.values(), before);
    kandlg::set_dialog_catalogue_dir("");
}

TEST_F(Configure, ChangedFieldsAreStoredOnConfirm)
{
    ProgramDriver driver;
    driver
        .form("Tfrm_config", [](FormSession& s) {
            s.set_text("txt_obj", "kubatura");
            s.set_text("txt_dodatni", "ściany");
            s.select("lst_style", 2);
            // The picker opens modally inside this click and is answered by the Tfrm_col handler
            // before the next step runs.
            s.click("pnl_ujemny");  // the picker follows
            s.select("PageControl1", skal);
            s.select_text("txt_jr", "cm");
            s.select_text("txt_jd", "km");
            s.set_text("txt_dokl", "4");
            s.set_text("txt_dokld", "0");
            s.set_text("txt_len", "12,5");
            s.check("cbxUsingZ", true);
            s.check("cbxMutliline", false);
            s.select("PageControl1", 2);
            // r_siec_2 stores network_method 1.
            s.check("r_siec_2", true);
            s.click("btn_ok");
        })
        .form("Tfrm_col", [](FormSession& s) {
            // The picker opens on the panel's current colour, palette index 20.
            EXPECT_EQ(s.form().get_as<kanforms::Panel>("pnl_cur").color,
                      config_test::toolkit_colour(20));
            // Spot checks on the first swatch, a middle one and the last one.
            for (int i : {0, 17, 255})
                EXPECT_EQ(s.form().get_as<kanforms::Panel>("col_" + std::to_string(i)).color,
                          config_test::toolkit_colour(i));
            s.click("col_117");
            s.click("btn_ok");
        })
        .message(kanforms::mrOk);  // the precision has changed
    EXPECT_EQ(run(driver), 1);
    const auto messages = driver.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Dokładność została zmieniona. Wszystkie wartości będą "
                                "zaokrąglane do 4 miejsc po przecinku.");
    EXPECT_EQ(messages[0].caption, "Kantemor");

    const settings_block& b = settings.block;
    EXPECT_STREQ(settings.volume, "kubatura");
    EXPECT_EQ(std::string(settings.area), config_test::cp("ściany"));
    EXPECT_STREQ(settings.linear, "vivovuvev_liniowy");
    EXPECT_EQ(b.chosen_style, 2);
    EXPECT_EQ(b.colour_area_minus, 117);
    // The plus panel was not clicked and keeps 10.
    EXPECT_EQ(b.colour_area_plus, 10);
    EXPECT_STREQ(settings.drawing_unit, "cm");
    EXPECT_STREQ(settings.default_unit, "km");
    EXPECT_EQ(b.drawing_precision, 4);
    EXPECT_EQ(b.default_precision, 0);
    // "12,5" is read with the comma as decimal separator.
    EXPECT_EQ(b.real_length, 12.5);
    // Nothing on the dialog edits the drawing length.
    EXPECT_EQ(b.drawing_length, 2.5);
    EXPECT_EQ(b.keep_z, 1);
    EXPECT_EQ(b.multiline_cells, 0);
    EXPECT_EQ(b.network_method, 1);
}

TEST_F(Configure, EveryWayOfCancellingLeavesTheSettingsAsTheyWere)
{
    struct Case {
        const char* how;
        std::function<void(FormSession&)> end;
    };
    const Case cases[] = {
        {"Anuluj", [](FormSession& s) { s.click("btn_anuluj"); }},
        {"Escape", [](FormSession& s) { s.escape(); }},
        {"close box", [](FormSession& s) { s.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Settings fresh;
        // Both lengths are invalid, so the opening dialog shows replacements; after a cancel, even
        // these values must be as they were, which proves the cancel writes nothing back.
        fresh.block.drawing_length = 0;   // put right by the dialog as it opens
        fresh.block.real_length = -2;
        const Settings::Values before = fresh.values();
        ProgramDriver driver;
        driver
            .form("Tfrm_config", [&](FormSession& s) {
                s.set_text("txt_obj", "inna");
                s.select("lst_style", 2);
                s.click("pnl_dodatni_l");
                s.select("PageControl1", skal);
                s.set_text("txt_len", "7");
                s.set_text("txt_dokl", "5");
                s.check("cbxUsingZ", true);
                // The picker has already stored colour 3 on the panel, so the cancel must also
                // drop a colour that was picked.
                c.end(s);
            })
            .form("Tfrm_col", [](FormSession& s) {
                s.click("col_3");
                s.click("btn_ok");
            });
        kanforms::DriverScope scope(driver);
        // 2 is the result for a cancelled dialog.
        EXPECT_EQ(configure(nullptr, &fresh.block), 2);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        // The precision notice appears only on confirm, so a cancel shows nothing although
        // precision 5 was typed.
        EXPECT_TRUE(driver.messages().empty());
        EXPECT_EQ(fresh.values(), before);
    }
}

TEST_F(Configure, ARefusedFieldKeepsTheDialogOpenAndStoresNothing)
{
    struct Case {
        const char* what;
        std::function<void(FormSession&)> spoil;
        const char* message;
    };
    const char* real = "W polu 'Rzeczywista długość odcinka' należy podaćdługość większą od 0";
    const char* precision = "W polu 'Liczba miejsc po przecinku' należy podać liczbę od 0 do 6.";
    // The real length is refused when it is 0, negative, empty, has two separators, or exceeds the
    // range of double; a precision is refused when empty or blank.
    const Case cases[] = {
        {"real length 0", [](FormSession& s) { s.set_text("txt_len", "0"); }, real},
        {"real length below 0", [](FormSession& s) { s.set_text("txt_len", "-2"); }, real},
        {"real length empty", [](FormSession& s) { s.set_text("txt_len", ""); }, real},
        {"real length no number", [](FormSession& s) { s.set_text("txt_len", "1,2,3"); }, real},
        {"real length too large", [](FormSession& s) { s.set_text("txt_len", "1e999"); }, real},
        {"drawing precision empty", [](FormSession& s) { s.set_text("txt_dokl", ""); }, precision},
        {"default precision blank", [](FormSession& s) { s.set_text("txt_dokld", " "); }, precision},
    };
    struct Button {
        const char* name;
        int page;
    };
    // Each button is paired with the tab it sits on. btn_chg_all, Button1 and b_lyr end the dialog
    // with 8, 9 and 11 in other tests, so every one of them must run the same checks as OK.
    const Button buttons[] = {{"btn_ok", 0}, {"btn_chg_all", 0}, {"Button1", skal}, {"b_lyr", 2}};
    for (const Case& c : cases) {
        for (const Button& b : buttons) {
            SCOPED_TRACE(std::string(c.what) + ", " + b.name);
            Settings fresh;
            const Settings::Values before = fresh.values();
            ProgramDriver driver;
            driver
                .form("Tfrm_config", [&](FormSession& s) {
                    // The earlier field must stay in the form after the refusal but must not reach
                    // the block.
                    s.set_text("txt_obj", "zmieniona");  // a field before the refused one
                    s.select("PageControl1", skal);
                    s.check("cbxUsingZ", true);
                    c.spoil(s);
                    s.select("PageControl1", b.page);
                    s.click(b.name);
                    // A modal result of 0 means the form stays open after the refusal.
                    EXPECT_EQ(s.form().modal_result(), 0);
                    EXPECT_EQ(s.text("txt_obj"), "zmieniona");
                    // Cancelling gives 2, and the comparison with before proves that the refused
                    // confirm stored nothing.
                    s.click("btn_anuluj");
                })
                .message(kanforms::mrOk);
            kanforms::DriverScope scope(driver);
            EXPECT_EQ(configure(nullptr, &fresh.block), 2);
            EXPECT_FALSE(driver.failure()) << *driver.failure();
            auto messages = driver.messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, "Kantemor");
            EXPECT_EQ(fresh.values(), before);
        }
    }
}

TEST_F(Configure, ListNamesMustMakeValidLayerNames)
{
    struct Case {
        const char* field;
        std::string name;  // UTF-8
        bool accepted;
    };
    // A list name is refused when empty or when it holds ':', ',' or a tab. The length limit
    // counts the layer prefix: "pmrlyrpl." is 9 characters, and 9 + 246 = 255 is accepted while
    // 256 is refused; "pmrlyrp." is 8, and 8 + 247 = 255 is accepted; "pmrlyrp3." is 9, and 9 +
    // 247 = 256 is refused.
    const Case cases[] = {
        {"txt_obj", "a:b", false},
        {"txt_dodatni", "", false},
        {"txt_dodatni_l", "linie,osie", false},
        {"txt_dodatni_l", "x\ty", false},
        {"txt_dodatni_l", std::string(246, 'l'), true},   // 255 with "pmrlyrpl."
        {"txt_dodatni_l", std::string(247, 'l'), false},
        {"txt_dodatni", std::string(247, 'p'), true},     // 255 with "pmrlyrp."
        {"txt_obj", std::string(247, 'o'), false},        // "pmrlyrp3." is longer
        {"txt_obj", "kubatura ścian", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " [" + c.name + "]");
        Settings fresh;
        const Settings::Values before = fresh.values();
        ProgramDriver driver;
        driver.form("Tfrm_config", [&](FormSession& s) {
            s.set_text(c.field, c.name);
            s.click("btn_ok");
            if (!c.accepted) {
                EXPECT_EQ(s.form().modal_result(), 0);
                s.click("btn_anuluj");
            }
        });
        // Only a refused name needs its message answered; an accepted one closes the dialog on the
        // first OK.
        if (!c.accepted)
            driver.message(kanforms::mrOk);
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(configure(nullptr, &fresh.block), c.accepted ? 1 : 2);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        if (c.accepted) {
            EXPECT_TRUE(driver.messages().empty());
            continue;
        }
        ASSERT_EQ(driver.messages().size(), 1u);
        // The message quotes the name exactly as typed.
        EXPECT_EQ(driver.messages()[0].text, "Nieprawidłowa nazwa warstwy: \"" + c.name + "\".");
        EXPECT_EQ(fresh.values(), before);
    }
}

TEST_F(Configure, APrecisionOutsideTheRangeFromTheBlockIsRefused)
{
    // With 11, -1 or 12345 in the block, the first OK is refused; typing 9 shows "6", and the
    // second OK stores 6 with the changed-precision notice, so two answers are queued in that
    // order.
    for (int precision : {11, -1, 12345}) {
        SCOPED_TRACE(precision);
        Settings fresh;
        fresh.block.drawing_precision = precision;
        ProgramDriver driver;
        driver
            .form("Tfrm_config", [](FormSession& s) {
                s.click("btn_ok");
                EXPECT_EQ(s.form().modal_result(), 0);
                s.select("PageControl1", skal);
                s.set_text("txt_dokl", "9");  // typed as 6
                EXPECT_EQ(s.text("txt_dokl"), "6");
                s.click("btn_ok");
            })
            .message(kanforms::mrOk)   // refused
            .message(kanforms::mrOk);  // changed to 6
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(configure(nullptr, &fresh.block), 1);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(fresh.block.drawing_precision, 6);
    }
}

TEST_F(Configure, TheScalingSegmentIsKeptAsANumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double drawing, real;
        const char* label;
        const char* real_text;
        double stored_drawing, stored_real;
    };
    // The label only displays the value: 1.234567891 shows as "1,23460" but is stored unchanged. A
    // zero, negative, NaN or infinite length makes both fields show "1", and confirming stores 1
    // for both lengths.
    const Case cases[] = {
        {2.5, 5, "2,50000", "5", 2.5, 5},
        {1.234567891, 0.1, "1,23460", "0,1", 1.234567891, 0.1},
        {1234.56789, 3, "1234,60000", "3", 1234.56789, 3},
        {0.0123456, 3, "0,01235", "3", 0.0123456, 3},
        {1, 1, "1", "1", 1, 1},
        {0, -2, "1", "1", 1, 1},
        {-3, 0, "1", "1", 1, 1},
        {nan, nan, "1", "1", 1, 1},
        {inf, inf, "1", "1", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Settings fresh;
        fresh.block.drawing_length = c.drawing;
        fresh.block.real_length = c.real;
        ProgramDriver driver;
        driver.form("Tfrm_config", [&](FormSession& s) {
            s.select("PageControl1", skal);
            EXPECT_EQ(s.text("lbl_len"), c.label);
            EXPECT_EQ(s.text("txt_len"), c.real_text);
            s.click("btn_ok");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(configure(nullptr, &fresh.block), 1);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(fresh.block.drawing_length, c.stored_drawing);
        EXPECT_EQ(fresh.block.real_length, c.stored_real);
    }
}

TEST_F(Configure, KeyFiltersOfTheNumberFields)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // A point becomes the separator, a second separator is dropped, and other keys such as '-',
    // 'e' and 'x' are dropped; backspace removes the previous character, so "12\b3" gives "13".
    // The precision fields turn digits above 6 into "6" and drop letters.
    const Case cases[] = {
        {"txt_len", "12,5", "12,5"},
        {"txt_len", "12.5", "12,5"},   // a point becomes the separator
        {"txt_len", "1,2,5", "1,25"},  // a second separator is dropped
        {"txt_len", "1,2.5", "1,25"},
        {"txt_len", "-3e2x", "32"},    // every other key is dropped
        {"txt_len", "12\b3", "13"},
        {"txt_dokl", "8", "6"},
        {"txt_dokl", "7", "6"},
        {"txt_dokl", "5", "5"},
        {"txt_dokld", "9", "6"},
        {"txt_dokld", "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        Settings fresh;
        ProgramDriver driver;
        driver.form("Tfrm_config", [&](FormSession& s) {
            s.select("PageControl1", skal);
            // The field is emptied first, so the shown text comes only from the typed keys.
            s.set_text(c.field, "");
            s.type(c.field, c.typed);
            EXPECT_EQ(s.text(c.field), c.shown);
            s.click("btn_anuluj");
        });
        kanforms::DriverScope scope(driver);
        configure(nullptr, &fresh.block);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
    }
}

TEST_F(Configure, ResultsThatReopenTheDialog)
{
    // "Wskaż odcinek": stored, and the reopened dialog shows "Skalowanie";
    // the one after it shows "Styl" again.
    ProgramDriver driver;
    // Three configure calls share one driver, and each call uses the next queued Tfrm_config
    // handler.
    driver
        .form("Tfrm_config", [](FormSession& s) {
            s.set_text("txt_obj", "po wskazaniu");
            s.select("PageControl1", skal);
            // Button1 stores the fields and ends with 9; the reopened dialog opens on the scaling
            // tab.
            s.click("Button1");
        })
        .form("Tfrm_config", [](FormSession& s) {
            EXPECT_EQ(active_page(s), skal);
            s.select("PageControl1", 2);
            // b_lyr ends with 11, and the dialog after it opens on tab 0 again.
            s.click("b_lyr");
        })
        .form("Tfrm_config", [](FormSession& s) {
            EXPECT_EQ(active_page(s), 0);
            s.click("btn_chg_all");
        });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(configure(nullptr, &settings.block), 9);
    EXPECT_STREQ(settings.volume, "po wskazaniu");
    // Set between calls as the caller would after the user picks the segment; the next run must
    // keep it.
    settings.block.drawing_length = 4;  // the plug-in's pick
    EXPECT_EQ(configure(nullptr, &settings.block), 11);
    EXPECT_EQ(settings.block.drawing_length, 4);
    EXPECT_EQ(configure(nullptr, &settings.block), 8);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}

TEST_F(Configure, ChangingAllStylesNeedsAChosenStyle)
{
    // -1 leaves the style list without a selection.
    settings.block.chosen_style = -1;
    ProgramDriver driver;
    driver
        .form("Tfrm_config", [](FormSession& s) {
            EXPECT_EQ(s.item_index("lst_style"), -1);
            // With no style selected, btn_chg_all shows one message and the dialog stays open;
            // after selecting index 1 it ends with 8 and stores that style.
            s.click("btn_chg_all");
            EXPECT_EQ(s.form().modal_result(), 0);
            s.select("lst_style", 1);
            s.click("btn_chg_all");
        })
        .message(kanforms::mrOk);
    EXPECT_EQ(run(driver), 8);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "Nie wskazano żadnego stylu tekstu");
    EXPECT_EQ(settings.block.chosen_style, 1);
}

TEST_F(Configure, StyleIndexAndColourIndicesOutsideTheirTables)
{
    // Colours 300 and -4 fall outside the swatches col_0 to col_255, so their panels show
    // clBtnFace.
    settings.block.chosen_style = 7;  // beyond the three styles
    settings.block.colour_area_plus = 300;
    settings.block.colour_volume_minus = -4;
    settings.block.text_styles = nullptr;
    ProgramDriver driver;
    driver
        .form("Tfrm_config", [](FormSession& s) {
            EXPECT_TRUE(s.items("lst_style").empty());
            EXPECT_EQ(panel_colour(s, "pnl_dodatni"), kanforms::clBtnFace);
            EXPECT_EQ(panel_colour(s, "pnl_ujemny_3"), kanforms::clBtnFace);
            s.click("pnl_dodatni");
            s.click("btn_ok");
        })
        .form("Tfrm_col", [](FormSession& s) {
            // The picker starts from the first colour.
            EXPECT_EQ(s.form().get_as<kanforms::Panel>("pnl_cur").color,
                      config_test::toolkit_colour(0));
            // Cancelling the picker keeps the panel's out-of-range colour, and confirming the
            // dialog does not overwrite it.
            s.click("btn_anul");
        });
    EXPECT_EQ(run(driver), 1);
    EXPECT_EQ(settings.block.colour_area_plus, 300);  // not chosen, so not changed
    EXPECT_EQ(settings.block.colour_volume_minus, -4);
}

TEST_F(Configure, ABlockWithoutTextBuffersOrPalette)
{
    // Nothing is read from or written to a buffer that is not there.
    struct Case {
        const char* what;
        std::function<void(settings_block&)> spoil;
    };
    // "no buffers" and "text size 0" hide the list texts, while "no palette" keeps them but shows
    // every colour as clBtnFace.
    const Case cases[] = {
        {"no buffers", [](settings_block& b) {
             b.area_list_name = b.linear_list_name = b.volume_list_name = nullptr;
             b.drawing_unit = b.default_unit = nullptr;
         }},
        {"text size 0", [](settings_block& b) { b.text_size = 0; }},
        {"no palette", [](settings_block& b) { b.palette = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings fresh;
        c.spoil(fresh.block);
        // The texts are shown only with a nonzero text size and an area-name buffer.
        const bool texts_shown = fresh.block.text_size > 0 && fresh.block.area_list_name;
        ProgramDriver driver;
        driver
            .form("Tfrm_config", [&](FormSession& s) {
                if (!texts_shown) {
                    EXPECT_EQ(s.text("txt_obj"), "");
                    // With the other two names empty, this confirm is refused; filling all three
                    // lets the next OK through.
                    s.set_text("txt_obj", "kubatura");  // refused: no layer name
                    s.click("btn_ok");
                    EXPECT_EQ(s.form().modal_result(), 0);
                    for (const char* field : {"txt_obj", "txt_dodatni", "txt_dodatni_l"})
                        s.set_text(field, "nazwa");
                } else {
                    EXPECT_EQ(panel_colour(s, "pnl_dodatni"), kanforms::clBtnFace);
                    s.click("pnl_dodatni");
                }
                s.click("btn_ok");
            });
        if (!texts_shown)
            driver.message(kanforms::mrOk);
        else
            driver.form("Tfrm_col", [](FormSession& s) {
                // Without a palette the swatch has no colour, yet picking it still stores index 5.
                EXPECT_EQ(s.form().get_as<kanforms::Panel>("col_5").color, kanforms::clBtnFace);
                s.click("col_5");
                s.click("btn_ok");
            });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(configure(nullptr, &fresh.block), 1);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        // The Settings' own volume text is unchanged in every case: the dialog either had no
        // buffer to write to or a size of 0.
        EXPECT_STREQ(fresh.volume, config_test::cp("vivovuvev_objętościowy").c_str());
        if (texts_shown) {
            EXPECT_EQ(fresh.block.colour_area_plus, 5);
        }
    }
}

TEST_F(Configure, WithoutTheCatalogueOnlyTheUnitListsStayEmpty)
{
    kandlg::set_units_catalogue_dir(config_test::no_catalogue_dir());
    ProgramDriver driver;
    // The failed catalogue open shows its message before the form appears, so that answer is
    // queued first.
    driver.message(kanforms::mrOk)
        .form("Tfrm_config", [](FormSession& s) {
            EXPECT_EQ(s.text("txt_obj"), "vivovuvev_objętościowy");
            EXPECT_TRUE(s.items("txt_jd").empty());
            EXPECT_TRUE(s.items("txt_jr").empty());
            // The unit lists are empty, but the fields still show the block's units.
            EXPECT_EQ(s.text("txt_jd"), "cm");
            EXPECT_EQ(s.text("txt_jr"), "m");
            EXPECT_EQ(s.item_index("lst_style"), 0);
            s.select("PageControl1", skal);
            EXPECT_EQ(s.text("lbl_len"), "2,50000");
            s.set_text("txt_len", "10");
            s.click("btn_ok");
        });
    // Only the real length may differ from the untouched settings.
    Settings::Values expected = settings.values();
    expected.real_length = 10;
    EXPECT_EQ(run(driver), 1);
    ASSERT_FALSE(driver.shown().empty());
    EXPECT_EQ(message_head(driver.shown()[0].text), "Nie można otworzyć bazy danych");
    EXPECT_EQ(driver.shown()[0].caption, "Kantemor");
    EXPECT_EQ(settings.values(), expected);
}

// While the dialog is shown the host window is disabled, and it is enabled again after the dialog
// closes; a null block returns 2 without showing a form, so only one form is shown.
TEST_F(Configure, OwnerDisabledWhileShownAndNoBlockNoDialog)
{
    kanforms::WindowHandle host = kanforms::register_window("Host");
    ProgramDriver driver;
    driver.form("Tfrm_config", [&](FormSession& s) {
        EXPECT_FALSE(kanforms::is_window_enabled(host));
        s.click("btn_anuluj");
    });
    {
        kanforms::DriverScope scope(driver);
        // The toolkit handle is passed through the export's own window type.
        EXPECT_EQ(configure(reinterpret_cast<kan_window>(host), &settings.block), 2);
        EXPECT_EQ(configure(reinterpret_cast<kan_window>(host), nullptr), 2);
    }
    EXPECT_TRUE(kanforms::is_window_enabled(host));
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(driver.shown().size(), 1u);
    kanforms::unregister_window(host);
}

TEST(ConfigNumbers, EveryFieldIsCheckedBeforeAnyIsStored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        kandlg::ConfigNumbers fields;
        bool accepted;
    };
    // Each field is checked before anything is stored: the real length accepts a comma or a point
    // and surrounding spaces, but not "0" or "nan"; the drawing length must be above 0 and not
    // NaN; the precisions refuse "11", "-1", "2x" and "", while "10" passes this check.
    const Case cases[] = {
        {{"2,5", 1.5, "3", "0"}, true},
        {{"2.5", 1.5, "10", "10"}, true},
        {{" 7 ", 1, "0", "6"}, true},
        {{"2,5", 0, "3", "0"}, false},
        {{"2,5", -1, "3", "0"}, false},
        {{"2,5", nan, "3", "0"}, false},
        {{"0", 1, "3", "0"}, false},
        {{"nan", 1, "3", "0"}, false},
        {{"2", 1, "11", "0"}, false},
        {{"2", 1, "3", "-1"}, false},
        {{"2", 1, "3", "2x"}, false},
        {{"2", 1, "", "2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.real_length + " " + std::to_string(c.fields.drawing_length) + " " +
                     c.fields.drawing_precision + " " + c.fields.default_precision);
        // An accepted check carries values and no refusal; a refused one carries a refusal and no
        // values.
        kandlg::ConfigCheck check = kandlg::check_config_numbers(c.fields);
        EXPECT_EQ(check.values.has_value(), c.accepted);
        EXPECT_EQ(check.refusal == nullptr, c.accepted);
    }
}

} // namespace
