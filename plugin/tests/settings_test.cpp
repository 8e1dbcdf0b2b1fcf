// The settings file: defaults, round trips, values out of range, the
// language handed to the dialog library, and the palette reader.
#include "spine/dialog_library.h"
#include "spine/settings.h"
#include "test_support.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/ini.h"

#include <winport_test/folder_watch.h>
#include <winport_test/plain_ini.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace kanplug;
using kanplug_test::temp_config_home;

namespace {

std::string ini_text(const std::string& keys) { return "[VIVOVUVEV]\n" + keys; }

void write_settings(const temp_config_home& home, const std::string& keys)
{
    mkdir((home.dir() + "/Kantemor").c_str(), 0755);
    kanplug_test::write_file(home.ini_path(), ini_text(keys));
}

} // namespace

TEST(SettingsFile, PathLiesInTheUsersFolderWhichIsCreated)
{
    temp_config_home home;
    char buffer[520];
    ASSERT_EQ(settings_file_path(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home.ini_path());
    struct stat st;
    ASSERT_EQ(stat((home.dir() + "/Kantemor").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A buffer too small gets nothing rather than a cut path naming another file.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(settings_file_path(small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(SettingsFile, MissingFileGivesTheBuiltInDefaults)
{
    temp_config_home home;
    reset_settings();
    std::strcpy(settings().area_list_name, "zmienione");
    settings().colour_area_plus = 1;
    EXPECT_EQ(load_settings(), 1);
    const settings_block& s = settings();
    EXPECT_EQ(s.colour_area_plus, 70);
    EXPECT_EQ(s.colour_area_minus, 20);
    EXPECT_EQ(s.colour_linear_plus, 80);
    EXPECT_EQ(s.colour_linear_minus, 30);
    EXPECT_EQ(s.colour_volume_plus, 90);
    EXPECT_EQ(s.colour_volume_minus, 40);
    EXPECT_EQ(s.default_precision, 2);
    EXPECT_STREQ(s.area_list_name, "vivovuvev");
    EXPECT_STREQ(s.linear_list_name, "vivovuvev_liniowy");
    EXPECT_STREQ(s.volume_list_name, "vivovuvev_kubaturowy");
    EXPECT_STREQ(s.default_unit, "m");
    EXPECT_EQ(s.network_method, 0);
    EXPECT_EQ(s.text_size, KAN_TEXT_SIZE);
}

TEST(SettingsFile, SavedValuesReadBackAndLangIsKept)
{
    temp_config_home home;
    write_settings(home, "lang=en\n");
    reset_settings();
    settings_block& s = settings();
    s.colour_area_plus = 1;
    s.colour_area_minus = 2;
    s.colour_linear_plus = 3;
    s.colour_linear_minus = 4;
    s.colour_volume_plus = 254;
    s.colour_volume_minus = 255;
    s.default_precision = 10;
    std::strcpy(s.area_list_name, "pow\xb9zki");  // code page 1250 "ą"
    std::strcpy(s.linear_list_name, "liniowe");
    std::strcpy(s.volume_list_name, "kubatury");
    std::strcpy(s.default_unit, "cm");
    s.network_method = 1;
    ASSERT_EQ(save_settings(), 0);

    winport::IniFile ini(home.ini_path());
    EXPECT_EQ(ini.read_string("VIVOVUVEV", "lang", ""), "en");
    EXPECT_EQ(ini.read_string("VIVOVUVEV", "metoda_sieci", ""), "1");
    EXPECT_EQ(ini.read_string("VIVOVUVEV", "kolor_plus_3", ""), "254");

    reset_settings();
    load_settings();
    EXPECT_EQ(s.colour_area_plus, 1);
    EXPECT_EQ(s.colour_area_minus, 2);
    EXPECT_EQ(s.colour_linear_plus, 3);
    EXPECT_EQ(s.colour_linear_minus, 4);
    EXPECT_EQ(s.colour_volume_plus, 254);
    EXPECT_EQ(s.colour_volume_minus, 255);
    EXPECT_EQ(s.default_precision, 10);
    EXPECT_STREQ(s.area_list_name, "pow\xb9zki");
    EXPECT_STREQ(s.linear_list_name, "liniowe");
    EXPECT_STREQ(s.volume_list_name, "kubatury");
    EXPECT_STREQ(s.default_unit, "cm");
    EXPECT_EQ(s.network_method, 1);
}

TEST(SettingsFile, ValuesAsReadFromTheFile)
{
    struct Case {
        const char* keys;
        int colour_area_plus, precision, network;
    };
    const Case cases[] = {
        {"kolor_plus=12abc\n", 12, 2, 0},       // leading integer
        {"kolor_plus=abc\n", 0, 2, 0},          // no integer reads as 0
        {"kolor_plus=\n", 0, 2, 0},
        {"kolor_plus=256\n", 70, 2, 0},         // outside the palette: default
        {"kolor_plus=-1\n", 70, 2, 0},
        {"kolor_plus=00000000000007\n", 0, 2, 0}, // only 13 characters are read
        {"dokladnosc=11\n", 70, 2, 0},          // outside 0..10: default
        {"dokladnosc=-3\n", 70, 2, 0},
        {"dokladnosc=0\n", 70, 0, 0},
        {"metoda_sieci=5\n", 70, 2, 1},
        {"metoda_sieci=-1\n", 70, 2, 0},
        {"metoda_sieci=x\n", 70, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        temp_config_home home;
        write_settings(home, c.keys);
        reset_settings();
        load_settings();
        EXPECT_EQ(settings().colour_area_plus, c.colour_area_plus);
        EXPECT_EQ(settings().default_precision, c.precision);
        EXPECT_EQ(settings().network_method, c.network);
    }
}

namespace {

// The texts of the message boxes shown while `work` runs, each answered OK.
std::vector<std::string> boxes_of(const std::function<void()>& work)
{
    kanhost::message_boxes().clear();
    for (int i = 0; i < 4; ++i)
        kanhost::input().push_line(L"ok");
    work();
    std::vector<std::string> texts;
    for (const kanhost::MessageBoxRecord& m : kanhost::message_boxes())
        texts.push_back(winport::wide_to_utf8(m.text));
    kanhost::message_boxes().clear();
    kanhost::input().clear();
    return texts;
}

} // namespace

// A unit name longer than its buffer is cut to it; a list name becomes a
// layer name, and one too long for a layer is no name the configuration
// would take: the default stands in for it.
TEST(SettingsFile, LongNamesAreCutToTheBuffer)
{
    temp_config_home home;
    write_settings(home, "jednostka=" + std::string(600, 'j') + "\nnazwa_plus=" + std::string(600, 'a') + "\n");
    reset_settings();
    const std::vector<std::string> said = boxes_of([] { load_settings(); });
    EXPECT_EQ(std::strlen(settings().default_unit), 511u);
    EXPECT_STREQ(settings().area_list_name, "vivovuvev");
    EXPECT_EQ(said.size(), 1u);
}

// The file is read once for all its keys; a line longer than any value
// can be is skipped, wherever it stands, and the file named.
TEST(SettingsFile, ALineLongerThanAnyValueIsSkippedWithAWord)
{
    temp_config_home home;
    write_settings(home, "kolor_plus=12\nnazwa_plus=" + std::string(2000, 'a') + "\n" + std::string(1 << 20, ';') +
                             "\nnazwa_plus_3=Kubatury\njednostka=" + std::string(1024 - 10, 'j') + "\n");
    reset_settings();
    const std::vector<std::string> said = boxes_of([] { load_settings(); });
    EXPECT_EQ(settings().colour_area_plus, 12);
    EXPECT_STREQ(settings().area_list_name, "vivovuvev");
    EXPECT_STREQ(settings().volume_list_name, "Kubatury");
    EXPECT_EQ(std::strlen(settings().default_unit), 511u);  // 1024 characters: still a value, cut
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Plik ustawień " + home.ini_path() + " ma wiersze dłuższe niż 1024 znaków"),
              std::string::npos)
        << said[0];
}

// Names a layer cannot have are replaced by the built-in defaults, each
// with a word naming the file and the key; good names, Polish letters
// included, are taken as they are, and a missing key says nothing.
TEST(SettingsFile, ListNamesThatNameNoLayerGiveTheDefaultsWithAWord)
{
    const struct {
        std::string keys;
        const char* area;
        const char* linear;
        const char* volume;
        std::vector<const char*> keys_told;
    } cases[] = {
        {"nazwa_plus_l=../../etc\n", "vivovuvev", "vivovuvev_liniowy", "vivovuvev_kubaturowy", {"nazwa_plus_l"}},
        {"nazwa_plus=a<b\nnazwa_plus_3=x\x01y\n", "vivovuvev", "vivovuvev_liniowy", "vivovuvev_kubaturowy",
         {"nazwa_plus", "nazwa_plus_3"}},
        {"nazwa_plus=\nnazwa_plus_l=a,b\nnazwa_plus_3=a\"b\n", "vivovuvev", "vivovuvev_liniowy",
         "vivovuvev_kubaturowy", {"nazwa_plus", "nazwa_plus_l", "nazwa_plus_3"}},
        {"nazwa_plus=Pow\xb9zki\nnazwa_plus_3=Kubatury 2\n", "Pow\xb9zki", "vivovuvev_liniowy", "Kubatury 2", {}},
        {"nazwa_plus_l=" + std::string(255 - 9, 'l') + "\n", "vivovuvev", "", "vivovuvev_kubaturowy", {}},
        {"nazwa_plus_l=" + std::string(255 - 8, 'l') + "\n", "vivovuvev", "vivovuvev_liniowy", "vivovuvev_kubaturowy",
         {"nazwa_plus_l"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        temp_config_home home;
        write_settings(home, c.keys);
        reset_settings();
        const std::vector<std::string> said = boxes_of([] { load_settings(); });
        EXPECT_STREQ(settings().area_list_name, c.area);
        if (*c.linear)
            EXPECT_STREQ(settings().linear_list_name, c.linear);
        else
            EXPECT_EQ(std::strlen(settings().linear_list_name), 255u - 9);
        EXPECT_STREQ(settings().volume_list_name, c.volume);
        ASSERT_EQ(said.size(), c.keys_told.size());
        for (std::size_t i = 0; i < said.size(); ++i) {
            EXPECT_NE(said[i].find(home.ini_path()), std::string::npos) << said[i];
            EXPECT_NE(said[i].find(std::string("klucz ") + c.keys_told[i] + " nie"), std::string::npos) << said[i];
        }
    }
}

namespace {

using winport_test::plain_entries;

} // namespace

// The configuration's keys go into the file with one replacement of it,
// seen from the folder, also in a file with a line of a megabyte; what the
// dialog library wrote after the settings were read (a form's layout) and
// the language, which is never written, stay.
TEST(SettingsFile, SavingReplacesTheFileOnceAndKeepsWhatOthersWrote)
{
    temp_config_home home;
    write_settings(home, "lang=en\n" + std::string(1 << 20, ';') + "\nkolor_plus=12\n");
    reset_settings();
    boxes_of([] { load_settings(); });
    ASSERT_TRUE(winport::IniFile(home.ini_path()).write_int("frm_config", "left", 300));
    settings_block& s = settings();
    s.colour_linear_minus = 31;
    s.default_precision = 4;
    std::strcpy(s.volume_list_name, "kubatury");
    std::strcpy(s.default_unit, "cm");
    s.network_method = 1;

    winport_test::FolderWatch watch(home.dir() + "/Kantemor");
    ASSERT_TRUE(watch.watching());
    int rc = -1;
    const std::vector<std::string> said = boxes_of([&] { rc = save_settings(); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(said.empty());
    const winport_test::FolderWatch::Events events = watch.take("Kantemor.ini");
    EXPECT_EQ(events.renamed_onto, 1);
    EXPECT_EQ(events.written, 0);

    std::map<std::string, std::string> entries = plain_entries(home.ini_path());
    const std::map<std::string, std::string> want = {
        {"kolor_plus", "12"}, {"kolor_minus", "20"}, {"kolor_plus_l", "80"}, {"kolor_minus_l", "31"},
        {"kolor_plus_3", "90"}, {"kolor_minus_3", "40"}, {"dokladnosc", "4"}, {"jednostka", "cm"},
        {"nazwa_plus", "vivovuvev"}, {"nazwa_plus_l", "vivovuvev_liniowy"}, {"nazwa_plus_3", "kubatury"},
        {"metoda_sieci", "1"}, {"lang", "en"}};
    for (const auto& [key, value] : want)
        EXPECT_EQ(entries["VIVOVUVEV/" + key], value) << key;
    EXPECT_EQ(entries["frm_config/left"], "300");
    EXPECT_EQ(entries.size(), want.size() + 1);
    std::ifstream in(home.ini_path(), std::ios::binary);
    std::string line;
    bool long_line_kept = false;
    while (std::getline(in, line))
        long_line_kept = long_line_kept || line == std::string(1 << 20, ';');
    EXPECT_TRUE(long_line_kept);
}

// Every failed write of the file is told once, with the file and the
// system's reason; the settings in memory stay as they were.
TEST(SettingsFile, WriteFailureIsReported)
{
    const struct {
        const char* what;
        int reason;
        void (*spoil)(const temp_config_home&);
    } cases[] = {
        {"the file's place is taken by a folder", EISDIR,
         [](const temp_config_home& home) {
             mkdir((home.dir() + "/Kantemor").c_str(), 0755);
             mkdir(home.ini_path().c_str(), 0755);
         }},
        {"the folder's place is taken by a file", ENOTDIR,
         [](const temp_config_home& home) { kanplug_test::write_file(home.dir() + "/Kantemor", "x\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_config_home home;
        c.spoil(home);
        reset_settings();
        std::strcpy(settings().linear_list_name, "nowa");
        int rc = 0;
        const std::vector<std::string> said = boxes_of([&] { rc = save_settings(); });
        EXPECT_EQ(rc, -1);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("Nie można zapisać ustawień w pliku " + home.ini_path() + " (" +
                               std::strerror(c.reason) + ")"),
                  std::string::npos)
            << said[0];
        EXPECT_STREQ(settings().linear_list_name, "nowa");
    }
}

TEST(SettingsFile, ConfiguredLanguageGoesToTheDialogLibrary)
{
    bind_dialog_library(KANPLUG_FAKE_DIALOGS);
    void* fake = dlopen(KANPLUG_FAKE_DIALOGS, RTLD_NOW);
    ASSERT_NE(fake, nullptr);
    auto last_language = reinterpret_cast<const char* (*)()>(dlsym(fake, "fake_last_language"));
    ASSERT_NE(last_language, nullptr);
    {
        temp_config_home home;
        write_settings(home, "lang=en_GB\n");
        load_settings();
        EXPECT_STREQ(last_language(), "en_GB");
    }
    {
        // An empty language leaves the library in its own.
        temp_config_home home;
        write_settings(home, "lang=\n");
        set_language(L"pl");
        load_settings();
        EXPECT_STREQ(last_language(), "pl");
    }
    dlclose(fake);
    unbind_dialog_library();
}

// ---- palette ----------------------------------------------------------------

TEST(Palette, LinesAsRead)
{
    struct Case {
        const char* text;
        int index;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"12 00FF80\n", 12, 0x00FF80},
        {"12 00FF80\r\n", 12, 0x00FF80},
        {"12 00FF80", 12, 0x00FF80},          // last line without line end
        {"268 ABCDEF\n", 12, 0xABCDEF},       // index modulo 256
        {"12 00ff80\n", 12, 0},               // lower case: the entry keeps its value
        {"12 00FG80\n", 12, 0},
        {"12 00FF\n", 12, 0},                 // too few digits: nothing read past the line
        {"1200FF80\n", 12, 0},                // no blank
        {"-244 00FF80\n", 12, 0},             // negative index names no entry
        {"-244 00FF80\n", 244, 0},
        {"255 FFFFFF\n", 255, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t entries[kPaletteSize] = {};
        read_palette_text(c.text, entries);
        EXPECT_EQ(entries[c.index], c.colour);
    }
}

TEST(Palette, ReadingStopsAtTheFirstShortLine)
{
    std::uint32_t entries[kPaletteSize] = {};
    read_palette_text("1 FF0000\n2 00FF00\n\n4 0000FF\n", entries);
    EXPECT_EQ(entries[1], 0xFF0000u);
    EXPECT_EQ(entries[2], 0x00FF00u);
    EXPECT_EQ(entries[4], 0u);
    std::uint32_t more[kPaletteSize] = {};
    read_palette_text("1 FF0000\n2 0\n3 0000FF\n", more);  // "2 0\n" has 4 characters
    EXPECT_EQ(more[3], 0u);
}

TEST(Palette, FileFromDiskAndMissingFile)
{
    std::string dir = kanplug_test::make_temp_dir("kanplug_pal");
    std::string path = dir + "/color.tab";
    kanplug_test::write_file(path, "7 FFFFFF\r\n70 12AB34\r\n");
    reset_settings();
    EXPECT_EQ(load_palette_file(path), 0);
    EXPECT_EQ(palette()[7], 0xFFFFFFu);
    EXPECT_EQ(palette()[70], 0x12AB34u);
    EXPECT_EQ(load_palette_file(dir + "/none.tab"), 1);
    for (int i = 0; i < kPaletteSize; ++i)
        ASSERT_EQ(palette()[i], 0u) << i;
    kanplug_test::remove_tree(dir);
}

TEST(Palette, ShippedPaletteNamesEveryEntry)
{
    auto bytes = kanplug_test::read_file("color.tab");
    ASSERT_FALSE(bytes.empty());
    // Every line is "<index> RRGGBB" in upper case and the indices run 0..255.
    std::istringstream in(bytes);
    std::string line;
    int expected = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string want = std::to_string(expected) + " ";
        ASSERT_EQ(line.compare(0, want.size(), want), 0) << line;
        ASSERT_EQ(line.size(), want.size() + 6) << line;
        ++expected;
    }
    EXPECT_EQ(expected, kPaletteSize);
}

TEST(Palette, HexDigits)
{
    const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15},
                                         {'a', 0}, {'f', 0}, {'G', 0}, {' ', 0}, {0, 0}};
    for (auto [c, v] : cases)
        EXPECT_EQ(hex_digit_value(c), v) << c;
}
