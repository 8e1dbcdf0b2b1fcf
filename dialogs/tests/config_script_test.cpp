// The configuration dialog and the layer manager answered by line scripts,
// as the host's script files drive them, and shown in English.
#include "config_fixture.h"

#include "dialogs/managers/configure.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

using config_test::Settings;

// The host's ordered line stream.
class Lines {
public:
    // Splits the text at each newline with getline; the newline that ends the raw string yields no
    // empty last line, because getline fails once nothing is left after it.
    explicit Lines(const std::string& text)
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines_.push_back(line);
    }
    // Hands out lines in order and returns nullopt once all are read, which the driver takes as
    // the end of the script.
    std::optional<std::string> next()
    {
        if (at_ >= lines_.size())
            return std::nullopt;
        return lines_[at_++];
    }
    // Counts the lines already handed out, so after the first next() this is "script:1", the
    // number of the line just read.
    std::string where() const { return "script:" + std::to_string(at_); }
    // Holds only when the driver asked for every line, which shows that no step of the script went
    // unused.
    bool all_read() const { return at_ == lines_.size(); }

private:
    std::vector<std::string> lines_;
    // Index of the next line to hand out, starting at 0.
    std::size_t at_ = 0;
};

// Every test starts with the units catalogue pointed at the fixture's copy; TearDown clears that
// directory and sets the language to "pl", so a test that switches to English does not carry it
// into later tests.
class ConfigScripts : public ::testing::Test {
protected:
    void SetUp() override { kandlg::set_units_catalogue_dir(config_test::catalogue_copy_dir()); }
    void TearDown() override
    {
        kandlg::set_units_catalogue_dir("");
        kandlg::use_language("pl");
    }
    // A fresh Settings for each test; the dialogs get only its block.
    Settings settings;
};

TEST_F(ConfigScripts, ConfigurationChangedThroughAScript)
{
    // The picker's form line follows the click on pnl_ujemny_3, because the picker opens over the
    // dialog; typing ",5" after the shown "5" gives "5,5", and the typed "9" shows as "6".
    Lines lines(R"(form Tfrm_config
expect-text btn_ok "Zatwierdź"
expect-text TabSheet1 "Obsługa"
expect-text txt_obj "vivovuvev_objętościowy"
set txt_obj "kubatura"
click pnl_ujemny_3
# the picker, over the dialog
form Tfrm_col
click col_200
click btn_ok
select PageControl1 "Skalowanie"
expect-text lbl_len "2,50000"
type txt_len ",5"
expect-text txt_len "5,5"
select txt_jr "km"
set txt_dokl "9"
expect-text txt_dokl "6"
click btn_ok
msgbox ok like "do 6 miejsc"
)");
    // The first lambda feeds the script one line at a time, and the second names the current
    // position so that a failure points into the script.
    kanforms::ScriptDriver driver([&] { return lines.next(); }, [&] { return lines.where(); });
    // Only dialogs opened while this scope lives are answered by the driver.
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(configure(nullptr, &settings.block), 1);
    // gtest evaluates the streamed message only when the expectation fails, so the optional is
    // dereferenced only when it holds a failure.
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_TRUE(lines.all_read());
    EXPECT_STREQ(settings.volume, "kubatura");
    EXPECT_EQ(settings.block.colour_volume_minus, 200);
    EXPECT_EQ(settings.block.real_length, 5.5);
    // The drawing length is not edited and keeps the 2.5 that lbl_len showed as "2,50000".
    EXPECT_EQ(settings.block.drawing_length, 2.5);
    EXPECT_STREQ(settings.drawing_unit, "km");
    EXPECT_EQ(settings.block.drawing_precision, 6);
}

TEST_F(ConfigScripts, LayerCreatedAfterARefusedNameThroughAScript)
{
    // Script: "a;b" is refused as a name, and "POSADZKI" is refused as existing although the group
    // holds "posadzki", so the duplicate check ignores case; "stropy" with minus colour 9 is then
    // accepted with Enter.
    std::string caption = config_test::cp("Vivovuvev powierzchniowy");
    std::string prefix = "pmrlyrp.";
    std::string first = "posadzki";
    // Value-initialised, so every unused name slot is null and every unused colour slot is 0.
    layer_group group{};
    group.caption = caption.data();
    group.prefix = prefix.data();
    group.names[0] = first.data();
    group.plus_colours[0] = 10;
    group.minus_colours[0] = 20;
    // The group list ends with a null pointer.
    layer_group* groups[] = {&group, nullptr};

    Lines lines(R"(form Tfrm_lymgr
expect-text cmb_lys "Vivovuvev powierzchniowy"
click btn_new
form Tfrm_newl
set txt_n "a;b"
click btn_ok
msgbox ok "Nieprawidłowa nazwa warstwy"
set txt_n "POSADZKI"
click btn_ok
msgbox ok "Warstwa o podanej nazwie już istnieje."
click btn_new
form Tfrm_newl
set txt_n "stropy"
click pnl_min
form Tfrm_col
click col_9
click btn_ok
enter
)");
    kanforms::ScriptDriver driver([&] { return lines.next(); }, [&] { return lines.where(); });
    kanforms::DriverScope scope(driver);
    int group_index = 0, plus = 0, minus = 0;
    // The dialog writes the chosen name here, and gets the buffer size as a separate argument.
    char name[KAN_TEXT_SIZE] = "";
    // The manager returns 4 when a new layer is created.
    EXPECT_EQ(lymgr(nullptr, groups, &group_index, name, KAN_TEXT_SIZE, &plus, &minus,
                    &settings.block),
              4);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_TRUE(lines.all_read());
    EXPECT_STREQ(name, "stropy");
    // Plus is 1 although the script never picks the plus colour.
    EXPECT_EQ(plus, 1);
    EXPECT_EQ(minus, 9);
}

TEST_F(ConfigScripts, InEnglishTheDesignIsTranslatedAndTheDataIsNot)
{
    kandlg::set_catalogue_dir(KANDLG_TEST_LOCALE_DIR);
    // Both dialogs are shown in English for the rest of this test.
    kandlg::use_language("en");
    // List and layer names that happen to be texts of the catalogue.
    config_test::put(settings.volume, "Anuluj");
    config_test::put(settings.area, "Styl");
    settings.style_names[1] = "Warstwy";
    // The pointer is taken again after the assignment, because assigning to the string can move
    // its storage.
    settings.styles[1] = settings.style_names[1].data();
    Lines config(R"(form Tfrm_config
expect-text btn_anuluj "Cancel"
expect-text btn_ok "Confirm"
expect-text TabSheet1 "Handling"
expect-text txt_obj "Anuluj"
expect-text txt_dodatni "Styl"
select lst_style "Warstwy"
click btn_ok
)");
    {
        // No position lambda is given here. The enclosing block ends this driver and its scope
        // before the manager's driver is set up.
        kanforms::ScriptDriver driver([&] { return config.next(); });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(configure(nullptr, &settings.block), 1);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
    }
    EXPECT_STREQ(settings.volume, "Anuluj");
    EXPECT_STREQ(settings.area, "Styl");
    // Index 1 is "Warstwy" in the style list.
    EXPECT_EQ(settings.block.chosen_style, 1);

    // The caption and the layer name are also catalogue texts and must appear untranslated.
    std::string caption = "Wybierz", prefix = "p.", layer = "Usuń";
    layer = config_test::cp(layer.c_str());
    layer_group group{};
    group.caption = caption.data();
    group.prefix = prefix.data();
    group.names[0] = layer.data();
    group.plus_colours[0] = group.minus_colours[0] = 1;
    layer_group* groups[] = {&group, nullptr};
    Lines manager(R"(form Tfrm_lymgr
expect-text btn_wyb "Choose"
expect-text btn_us "Delete"
expect-text cmb_lys "Wybierz"
expect-text lst_names "Usuń"
click btn_wyb
)");
    kanforms::ScriptDriver driver([&] { return manager.next(); });
    kanforms::DriverScope scope(driver);
    int group_index = 0;
    char name[KAN_TEXT_SIZE] = "";
    // Null plus and minus pointers are passed because no colours are wanted; Choose ends the
    // manager with 1.
    EXPECT_EQ(lymgr(nullptr, groups, &group_index, name, KAN_TEXT_SIZE, nullptr, nullptr,
                    &settings.block),
              1);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    // The chosen name comes back with the group prefix in front of the layer name.
    EXPECT_EQ(std::string(name), "p." + layer);
}

} // namespace
