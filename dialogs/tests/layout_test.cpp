// Window layouts kept in the settings file.
#include "layout.h"
#include "settings.h"

#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include "scratch.h"

#include <winport_test/folder_watch.h>
#include <winport_test/plain_ini.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kandlg;
using kanforms::BorderStyle;
using kanforms::WindowState;

// A form with one component of every kind that keeps a layout.
class LayoutForm : public kanforms::Form {
public:
    explicit LayoutForm(int columns = 3, BorderStyle border = BorderStyle::sizeable)
        : Form("Tfrm_dim", "frm_dim")
    {
        border_style = border;
        // The design bounds are left 100, top 50, width 400, height 300, in the order set_bounds
        // takes them. Later tests expect these values back whenever the file gives nothing usable.
        set_bounds(100, 50, 400, 300);
        sg.set_col_count(columns);
        // Each column gets its own design width, 40 + i. With four columns, column 3 designs at
        // 43, and ValuesThatDoNotFitTheFormAreIgnored expects that width for a column the file
        // never saved.
        for (int i = 0; i < columns; ++i)
            sg.set_col_width(i, 40 + i);
        // The three sheets belong to the PageControl, so active indexes 0 to 2 are valid and the 5
        // written later is out of range.
        for (const char* name : {"TabSheet1", "TabSheet2", "TabSheet3"})
            add<kanforms::TabSheet>(name, &pages);
        pages.set_active_page_index(0);
        // 120 is the splitter's design top. It is kept when the file holds 0.
        splitter.set_top(120);
    }
    // These default member initialisers run before the constructor body, so the grid, page control
    // and splitter exist when the body sets them. Each add registers the component under the name
    // that prefixes its keys in the file, as in sg_col1 or Splitter1_top.
    kanforms::StringGrid& sg = add<kanforms::StringGrid>("sg");
    kanforms::PageControl& pages = add<kanforms::PageControl>("PageControl1");
    kanforms::Splitter& splitter = add<kanforms::Splitter>("Splitter1");
    kanforms::CheckBox& cb = add<kanforms::CheckBox>("cb");
};

// Each test gets its own numbered file in the scratch folder, so tests never read one another's
// layouts.
class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = winport::path_join(scratch_dir(),
                                   "kandlg_layout_" + std::to_string(counter_++) + ".ini");
        // Removing the file first means a file left by an earlier run cannot feed old values into
        // this test.
        std::remove(path_.c_str());
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        // Clearing the kept settings path stops a path set by one test from reaching the next.
        keep_settings_path("");
    }
    const char* path() const { return path_.c_str(); }
    // A fresh IniFile is made on each call, so every read sees the file as it is on disk at that
    // moment.
    winport::IniFile ini() const { return winport::IniFile(path_); }

    std::string path_;
    // The counter is shared by every test in the process and grows by one in each SetUp.
    static inline int counter_ = 0;
};

// All keys go under the section "frm_dim", the form's second constructor argument. The restore
// goes into a new form at design values, so each expectation can only pass if it came from the
// file.
TEST_F(Layout, SizeableFormRoundTrip)
{
    LayoutForm saved;
    saved.set_bounds(300, 200, 500, 420);
    saved.sg.set_col_width(1, 99);
    saved.pages.set_active_page_index(2);
    saved.splitter.set_top(140);
    ASSERT_EQ(save_form_layout(path(), &saved, 0), 0);

    winport::IniFile file = ini();
    // The default -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(file.read_int("frm_dim", "state", -1), 0);
    EXPECT_EQ(file.read_int("frm_dim", "left", -1), 300);
    EXPECT_EQ(file.read_int("frm_dim", "height", -1), 420);
    EXPECT_EQ(file.read_int("frm_dim", "sg_col1", -1), 99);
    EXPECT_EQ(file.read_int("frm_dim", "PageControl1_active", -1), 2);
    EXPECT_EQ(file.read_int("frm_dim", "Splitter1_top", -1), 140);
    // Without the flag the check boxes are neither written nor read.
    EXPECT_FALSE(file.key_exists("frm_dim", "cb_en"));

    LayoutForm restored;
    ASSERT_EQ(restore_form_layout(path(), &restored, 0), 0);
    EXPECT_EQ(restored.left(), 300);
    EXPECT_EQ(restored.top(), 200);
    EXPECT_EQ(restored.width(), 500);
    EXPECT_EQ(restored.height(), 420);
    EXPECT_EQ(restored.sg.col_width(1), 99);
    EXPECT_EQ(restored.pages.active_page_index(), 2);
    EXPECT_EQ(restored.splitter.top(), 140);
}

// Only the sizeable border keeps the size. For every other style the save leaves width and height
// as an earlier save wrote them, and the restore keeps the design size while still taking left and
// top.
TEST_F(Layout, FormsWithoutTheSizeableBorderKeepOnlyStateAndPosition)
{
    for (BorderStyle border : {BorderStyle::dialog, BorderStyle::single, BorderStyle::tool_window,
                               BorderStyle::size_tool_win, BorderStyle::none}) {
        SCOPED_TRACE(static_cast<int>(border));
        // Each border starts from no file, so the width 700 it checks can only come from the
        // sizeable save just below.
        std::remove(path());
        // A file written by a sizeable form of the same name before.
        LayoutForm sizeable;
        sizeable.set_bounds(0, 0, 700, 600);
        save_form_layout(path(), &sizeable, 0);

        LayoutForm saved(3, border);
        saved.set_bounds(10, 20, 600, 500);
        ASSERT_EQ(save_form_layout(path(), &saved, 0), 0);
        EXPECT_EQ(ini().read_int("frm_dim", "width", -1), 700);  // left as it was

        LayoutForm restored(3, border);
        restore_form_layout(path(), &restored, 0);
        EXPECT_EQ(restored.left(), 10);
        EXPECT_EQ(restored.top(), 20);
        EXPECT_EQ(restored.width(), 400);  // the design size
        EXPECT_EQ(restored.height(), 300);
    }
}

// Saving while maximised writes state 2 but leaves the bounds of the last normal save,
// 200/100/640/480. The restore then shows the form maximised over those normal bounds.
TEST_F(Layout, MaximisedFormKeepsTheBoundsOfItsLastNormalClose)
{
    LayoutForm normal;
    normal.set_bounds(200, 100, 640, 480);
    save_form_layout(path(), &normal, 0);
    LayoutForm maximised;
    maximised.set_window_state(WindowState::maximized);
    save_form_layout(path(), &maximised, 0);
    EXPECT_EQ(ini().read_int("frm_dim", "state", -1), 2);
    EXPECT_EQ(ini().read_int("frm_dim", "left", -1), 200);

    LayoutForm restored;
    restore_form_layout(path(), &restored, 0);
    EXPECT_EQ(restored.window_state(), WindowState::maximized);
    EXPECT_EQ(restored.left(), 200);
    EXPECT_EQ(restored.width(), 640);
}

TEST_F(Layout, FormsComeBackVisibleAndInsideTheWorkArea)
{
    // The want rectangle holds left, top, right and bottom. Width and height are taken from it
    // through width() and height().
    struct Case {
        const char* what;
        int state, left, top, width, height;
        WindowState want_state;
        kanforms::Rect want;  // left, top, right, bottom
    };
    // The expected rectangles are built from work_area(), so the cases hold on any screen size.
    const kanforms::Rect area = work_area();
    // A minimised state (1) comes back normal. A form right of every screen, at left 5000 with
    // width 400, is moved so its right edge meets area.right, giving left = area.right - 400. A
    // form larger than the area is cut to the area itself. A maximised form off screen keeps its
    // state and is pushed into the bottom-right corner.
    const Case cases[] = {
        {"minimised", 1, 100, 50, 400, 300, WindowState::normal, {100, 50, 500, 350}},
        {"right of every screen", 0, 5000, 50, 400, 300, WindowState::normal,
         {area.right - 400, 50, area.right, 350}},
        {"above and left of every screen", 0, -3000, -900, 400, 300, WindowState::normal,
         {area.left, area.top, area.left + 400, area.top + 300}},
        {"larger than the work area", 0, -50, -50, 5000, 4000, WindowState::normal, area},
        {"maximised off screen", 2, 9000, 9000, 400, 300, WindowState::maximized,
         {area.right - 400, area.bottom - 300, area.right, area.bottom}},
        {"inside: unchanged", 0, 30, 40, 400, 300, WindowState::normal, {30, 40, 430, 340}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes all five keys, so no case depends on what an earlier one left.
        winport::IniFile file = ini();
        file.write_int("frm_dim", "state", c.state);
        file.write_int("frm_dim", "left", c.left);
        file.write_int("frm_dim", "top", c.top);
        file.write_int("frm_dim", "width", c.width);
        file.write_int("frm_dim", "height", c.height);
        LayoutForm form;
        restore_form_layout(path(), &form, 0);
        EXPECT_EQ(form.window_state(), c.want_state);
        EXPECT_EQ(form.left(), c.want.left);
        EXPECT_EQ(form.top(), c.want.top);
        EXPECT_EQ(form.width(), c.want.width());
        EXPECT_EQ(form.height(), c.want.height());
    }
}

// Page index 5 is beyond the three sheets and a splitter top of 0 is refused, so both keep their
// design values. The column widths show how a grid of another width takes the saved columns.
TEST_F(Layout, ValuesThatDoNotFitTheFormAreIgnored)
{
    winport::IniFile file = ini();
    file.write_int("frm_dim", "PageControl1_active", 5);
    file.write_int("frm_dim", "Splitter1_top", 0);
    file.write_int("frm_dim", "sg_col0", 77);
    file.write_int("frm_dim", "sg_col1", 78);
    file.write_int("frm_dim", "sg_col2", 79);

    // The two-column grid keeps its count of 2, so sg_col2 has no column to go to while sg_col1
    // still gives 78.
    LayoutForm fewer(2);  // a saved column beyond the grid stays unused
    restore_form_layout(path(), &fewer, 0);
    EXPECT_EQ(fewer.pages.active_page_index(), 0);
    EXPECT_EQ(fewer.splitter.top(), 120);
    EXPECT_EQ(fewer.sg.col_count(), 2);
    EXPECT_EQ(fewer.sg.col_width(1), 78);

    // The four-column grid takes sg_col2 = 79, and column 3 keeps its design width of 40 + 3 = 43.
    LayoutForm more(4);  // a column never saved keeps its design width
    restore_form_layout(path(), &more, 0);
    EXPECT_EQ(more.sg.col_width(2), 79);
    EXPECT_EQ(more.sg.col_width(3), 43);
    // Keys that are missing keep the design values.
    EXPECT_EQ(more.left(), 100);
    EXPECT_EQ(more.height(), 300);
}

// Widths read from the file are brought into range. Both 0 and -40 become the same small positive
// width, below 20. A million becomes the work-area width. A column that is hidden at width 0 stays
// hidden even though the file holds 120 for it.
TEST_F(Layout, ColumnWidthsFromTheFileStayOnTheScreen)
{
    winport::IniFile file = ini();
    file.write_int("frm_dim", "sg_col0", 0);
    file.write_int("frm_dim", "sg_col1", -40);
    file.write_int("frm_dim", "sg_col2", 1000000);
    file.write_int("frm_dim", "sg_col3", 120);
    LayoutForm form(4);
    form.sg.set_col_width(3, 0);  // a column the form hides
    restore_form_layout(path(), &form, 0);
    const int screen = work_area().width();
    EXPECT_GT(form.sg.col_width(0), 0);
    EXPECT_LT(form.sg.col_width(0), 20);
    EXPECT_EQ(form.sg.col_width(1), form.sg.col_width(0));
    EXPECT_EQ(form.sg.col_width(2), screen);
    EXPECT_EQ(form.sg.col_width(3), 0);
}

// The flag 0x100 has a zero low byte, so the first save writes no check box key. The flag 1 then
// writes cb_en = 1. Restoring with 0 leaves the box unchecked, and restoring with 1 checks it.
TEST_F(Layout, CheckBoxesOnlyWithTheFlag)
{
    LayoutForm saved;
    saved.cb.set_checked(true);
    save_form_layout(path(), &saved, 0x100);  // only the low byte counts
    EXPECT_FALSE(ini().key_exists("frm_dim", "cb_en"));
    save_form_layout(path(), &saved, 1);
    EXPECT_EQ(ini().read_int("frm_dim", "cb_en", -1), 1);

    LayoutForm restored;
    restore_form_layout(path(), &restored, 0);
    EXPECT_FALSE(restored.cb.checked());
    restore_form_layout(path(), &restored, 1);
    EXPECT_TRUE(restored.cb.checked());
}

TEST_F(Layout, BadArgumentsAndUnwritableFiles)
{
    LayoutForm form;
    // A null path or a null form gives -1, both on save and on restore.
    EXPECT_EQ(save_form_layout(nullptr, &form, 0), -1);
    EXPECT_EQ(save_form_layout(path(), nullptr, 0), -1);
    EXPECT_EQ(restore_form_layout(nullptr, &form, 0), -1);
    EXPECT_EQ(restore_form_layout(path(), nullptr, 0), -1);

    std::string missing_dir = winport::path_join(scratch_dir(), "kandlg_no_such_dir/x.ini");
    // errno is reset first, so the check below sees only the value the failed save left.
    errno = 0;
    EXPECT_EQ(save_form_layout(missing_dir.c_str(), &form, 0), -2);
    EXPECT_EQ(errno, ENOENT) << "the reason of the write that failed";
    // A file that cannot be read is not an error for restore: it returns 0 and the form keeps its
    // design left of 100.
    EXPECT_EQ(restore_form_layout(missing_dir.c_str(), &form, 0), 0);
    EXPECT_EQ(form.left(), 100);
}

TEST_F(Layout, LibraryPathAndPolishFileNames)
{
    // No settings path: nothing is read or written.
    keep_settings_path("");
    LayoutForm form;
    // With the kept path empty, save_layout writes nothing, so the test's own file is never
    // created.
    save_layout(form);
    EXPECT_FALSE(winport::file_exists(path_));

    // The path is a file-system name and arrives as its bytes (UTF-8), also
    // with characters that code page 1250 does not have.
    for (const char* name : {"układ_okien.ini", "ustawienia_Ω.ini"}) {
        std::string file = winport::path_join(scratch_dir(), name);
        std::remove(file.c_str());
        // The kept path must be accepted first, or save_layout and restore_layout would again do
        // nothing.
        ASSERT_TRUE(keep_settings_path(file.c_str()));
        // The form is reused across names, so its bounds are set again before each save.
        form.set_bounds(321, 123, 400, 300);
        save_layout(form);
        EXPECT_TRUE(winport::file_exists(file)) << name;
        LayoutForm restored;
        restore_layout(restored);
        EXPECT_EQ(restored.left(), 321) << name;
        std::remove(file.c_str());
    }
}

using winport_test::plain_entries;

// The file is read in binary so CR bytes stay as they are. A file that cannot be opened gives an
// empty string.
std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A form's whole layout goes into the settings file in one replacement,
// seen from the folder (one rename onto the file, never a write in it),
// also in a file of megabytes whose one line is longer than any value; a
// key another writer stored while the form was open stays.
TEST_F(Layout, ALayoutIsSavedWithOneReplacementOfTheFile)
{
    // 3 << 20 is 3,145,728 'n' characters after the key, which makes the file several megabytes
    // from this one line.
    const std::string long_line = "nazwa_plus=" + std::string(3 << 20, 'n');
    std::string before = "[VIVOVUVEV]\r\n" + long_line + "\r\n";
    // 2000 sections with two keys each give the 4000 entries counted below.
    for (int i = 0; i < 2000; ++i)
        before += "[okno" + std::to_string(i) + "]\r\nstate=0\r\nleft=" + std::to_string(i) + "\r\n";
    // This is a stale frm_dim section, with state 1 and a first column of width 1, that the save
    // must replace.
    before += "[frm_dim]\r\nsg_col0=1\r\nstate=1\r\n";
    {
        std::ofstream out(path_, std::ios::binary);
        out << before;
    }
    // The 40-column grid makes the save write 40 sg_col keys.
    LayoutForm form(40);
    ASSERT_EQ(restore_form_layout(path(), &form, 0), 0);
    // Meanwhile another writer: the plug-in's settings, another form's key.
    ASSERT_TRUE(winport::IniFile(path_).write_string("VIVOVUVEV", "kolor_plus", "12"));
    ASSERT_TRUE(winport::IniFile(path_).write_string("frm_dim", "Inny_klucz", "7"));

    form.set_bounds(210, 110, 520, 430);
    for (int i = 0; i < 40; ++i)
        form.sg.set_col_width(i, 50 + i);
    form.pages.set_active_page_index(1);
    form.splitter.set_top(150);
    // The watch starts after the other writers have finished, so only events caused by the save
    // are taken.
    winport_test::FolderWatch watch(scratch_dir());
    ASSERT_TRUE(watch.watching());
    // take() filters the folder's events by the name after the last '/'.
    const std::string name = path_.substr(path_.rfind('/') + 1);
    ASSERT_EQ(save_form_layout(path(), &form, 0), 0);
    const winport_test::FolderWatch::Events events = watch.take(name);
    EXPECT_EQ(events.renamed_onto, 1);
    EXPECT_EQ(events.written, 0);

    std::map<std::string, std::string> entries = plain_entries(path_);
    const std::map<std::string, std::string> layout_keys = {
        {"state", "0"}, {"left", "210"}, {"top", "110"}, {"width", "520"}, {"height", "430"},
        {"PageControl1_active", "1"}, {"Splitter1_top", "150"}, {"Inny_klucz", "7"}};
    for (const auto& [key, value] : layout_keys)
        EXPECT_EQ(entries["frm_dim/" + key], value) << key;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(entries["frm_dim/sg_col" + std::to_string(i)], std::to_string(50 + i)) << i;
    EXPECT_EQ(entries["VIVOVUVEV/kolor_plus"], "12");
    EXPECT_EQ(entries["okno1999/left"], "1999");
    // The count is 1 (nazwa_plus) + 1 (kolor_plus) + 4000 + 8 layout keys (Inny_klucz among them)
    // + 40 columns = 4050.
    EXPECT_EQ(entries.size(), 1u + 1u + 4000u + layout_keys.size() + 40u);
    const std::string after = file_text(path_);
    // The multi-megabyte line must come through whole and still stand between CRLF line ends.
    EXPECT_NE(after.find("\r\n" + long_line + "\r\n"), std::string::npos);
    EXPECT_EQ(after.find("\n\n"), std::string::npos) << "CRLF line ends throughout";

    // The layout reads back as it was saved.
    LayoutForm restored(40);
    // The restore reads the rewritten file. Column 39 was saved as 50 + 39 = 89.
    ASSERT_EQ(restore_form_layout(path(), &restored, 0), 0);
    EXPECT_EQ(restored.left(), 210);
    EXPECT_EQ(restored.sg.col_width(39), 89);
}

// The test runs without the fixture. Up to 519 characters are kept; at 520 the call returns false
// and the path kept before stays. A null path is accepted and leaves the kept path empty.
TEST(SettingsPath, LongPathsAreRefusedNotCut)
{
    std::string kept(519, 'a');
    EXPECT_TRUE(keep_settings_path(kept.c_str()));
    EXPECT_EQ(settings_path(), kept);
    EXPECT_FALSE(keep_settings_path(std::string(520, 'b').c_str()));
    EXPECT_EQ(settings_path(), kept);
    EXPECT_TRUE(keep_settings_path(nullptr));
    EXPECT_STREQ(settings_path(), "");
}

} // namespace
