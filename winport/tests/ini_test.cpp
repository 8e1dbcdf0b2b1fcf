#include "winport/ini.h"

#include "test_support.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using winport::IniFile;
using winport::IniSnapshot;
using winport_test::read_file;
using winport_test::ScratchFolder;
using winport_test::write_file;

namespace {

// Code page 1250 bytes: "[Ustawienia ŁĄCZNE]", "Źródło=Wisła".
const char kSample[] =
    "; ustawienia programu\n"
    "[Main]\n"
    "Name = Jan Kowalski \n"
    "quoted=\"  padded  \"\n"
    "single='x'\n"
    "half=\"abc\n"
    "empty=\n"
    "  spaced key\t=\tvalue\n"
    "noeq line\n"
    ";commented=1\n"
    "Name=second entry\n"
    "[main]\n"
    "dup=in the second section of that name\n"
    "[Ustawienia \xA3\xA5" "CZNE]\n"
    "\x8Fr\xF3" "d\xB3o=Wis\xB3" "a\n"
    "[Numbers]\n"
    "plain=42\n"
    "negative= -7 \n"
    "trailing=12abc\n"
    "text=abc\n"
    "blank=\n"
    "quoted=\"5\"\n"
    "huge=99999999999\n"
    "hex=$1F\n"
    "hex2=0x10\n"
    "one=1\n"
    "zero=0\n"
    "two=2\n";

class Ini : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string path = dir.file("settings.ini");
};

} // namespace

TEST_F(Ini, ReadsIgnoringCaseWithTrimmingAndQuotes)
{
    write_file(path, kSample);
    IniFile ini(path);
    const IniSnapshot once(path);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"Main", "Name", "Jan Kowalski"},
        {"MAIN", "NAME", "Jan Kowalski"},
        {"  main ", " name", "Jan Kowalski"},
        {"Main", "quoted", "  padded  "},
        {"Main", "single", "x"},
        {"Main", "half", "\"abc"},
        {"Main", "empty", ""},
        {"Main", "spaced key", "value"},
        {"Main", "noeq line", std::nullopt},
        {"Main", "commented", std::nullopt},
        {"Main", ";commented", std::nullopt},
        {"Main", "dup", std::nullopt}, // only the first section of a name counts
        {"Main", "missing", std::nullopt},
        {"Missing", "Name", std::nullopt},
        {"ustawienia \xB3\xB9" "czne", "\x9F" "R\xD3" "D\xA3O", "Wis\xB3" "a"},
        {"USTAWIENIA \xA3\xA5" "CZNE", "\x8Fr\xF3" "d\xB3o", "Wis\xB3" "a"},
        {"ustawienia lacznE", "\x8Fr\xF3" "d\xB3o", std::nullopt}, // no folding of accents
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.read(c.section, c.key), c.value);
        EXPECT_EQ(ini.key_exists(c.section, c.key), c.value.has_value());
        EXPECT_EQ(ini.read_string(c.section, c.key, "<def>"), c.value.value_or("<def>"));
        // Read once and kept, the file answers as it does read key by key.
        EXPECT_EQ(once.read(c.section, c.key), c.value);
        EXPECT_EQ(once.read_string(c.section, c.key, "<def>"), c.value.value_or("<def>"));
        EXPECT_EQ(once.section_exists(c.section), ini.section_exists(c.section));
        EXPECT_EQ(once.key_exists(c.section, c.key), c.value.has_value());
    }
    EXPECT_EQ(once.long_lines(), 0u);
    EXPECT_EQ(ini.read_raw("Main", "quoted"), "\"  padded  \"");
    EXPECT_EQ(ini.read_wstring("ustawienia \xB3\xB9" "czne", "\x8Fr\xF3" "d\xB3o", L"?"), L"Wisła");
    EXPECT_EQ(ini.read_wstring("Main", "missing", L"zażółć"), L"zażółć");
    EXPECT_TRUE(ini.section_exists("numbers"));
    EXPECT_FALSE(ini.section_exists("Mai"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Main", "Ustawienia \xA3\xA5" "CZNE", "Numbers"}));
    EXPECT_EQ(ini.keys("main"), (std::vector<std::string>{"Name", "quoted", "single", "half", "empty", "spaced key"}));
}

TEST_F(Ini, IntegersAndBooleans)
{
    write_file(path, kSample);
    IniFile ini(path);
    const IniSnapshot once(path);
    struct Case {
        const char* key;
        int leading;  // read_int: the profile reader's leading integer
        int whole;    // read_integer: the class library's whole-text integer
        bool flag;    // read_bool with default true
    } cases[] = {
        {"plain", 42, 42, true},
        {"negative", -7, -7, true},
        {"trailing", 12, -1, true},
        {"text", 0, -1, true},
        {"blank", -1, -1, true},
        {"quoted", 5, 5, true},
        {"huge", INT_MAX, -1, true},
        {"hex", 0, 31, true},
        {"hex2", 0, 16, true},
        {"one", 1, 1, true},
        {"zero", 0, 0, false},
        {"two", 2, 2, true},
        {"missing", -1, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.read_int("Numbers", c.key, -1), c.leading);
        EXPECT_EQ(ini.read_integer("Numbers", c.key, -1), c.whole);
        EXPECT_EQ(ini.read_bool("Numbers", c.key, true), c.flag);
        EXPECT_EQ(once.read_int("Numbers", c.key, -1), c.leading);
        EXPECT_EQ(once.read_integer("Numbers", c.key, -1), c.whole);
        EXPECT_EQ(once.read_bool("Numbers", c.key, true), c.flag);
    }
    EXPECT_FALSE(ini.read_bool("Numbers", "text", false));
}

// A line longer than the reader's limit holds nothing it could take: it
// reads as not there, whatever it holds (a key, a section header), and is
// counted; the lines around it read as always. The file is not changed,
// and the snapshot keeps what it read while the file changes.
TEST_F(Ini, ASnapshotSkipsLinesLongerThanItsLimit)
{
    const std::string long_value(64, 'v');
    write_file(path, "[Main]\r\nbefore=1\r\nlong=" + long_value + "\r\n[Other" + std::string(60, 'x') +
                         "]\r\nafter=2\r\nedge=" + std::string(15, 'e') + "\r\n");
    const std::string original = read_file(path);
    const IniSnapshot limited(path, 20);
    EXPECT_EQ(limited.long_lines(), 2u);
    EXPECT_EQ(limited.read("Main", "before"), "1");
    EXPECT_EQ(limited.read("Main", "long"), std::nullopt);
    EXPECT_EQ(limited.read("Main", "after"), "2");  // the long header did not end Main
    EXPECT_EQ(limited.read("Main", "edge"), std::string(15, 'e'));  // 20 characters, line end not counted
    const IniSnapshot whole(path);
    EXPECT_EQ(whole.long_lines(), 0u);
    EXPECT_EQ(whole.read("Main", "long"), long_value);
    EXPECT_EQ(whole.read("Main", "after"), std::nullopt);
    EXPECT_EQ(read_file(path), original);
    ASSERT_TRUE(IniFile(path).write_string("Main", "before", "3"));
    EXPECT_EQ(whole.read("Main", "before"), "1");
    EXPECT_EQ(IniSnapshot(path).read("Main", "before"), "3");
}

TEST_F(Ini, MissingFileGivesDefaults)
{
    IniFile ini(dir.file("nothing.ini"));
    EXPECT_EQ(ini.read("a", "b"), std::nullopt);
    EXPECT_EQ(ini.read_string("a", "b", "def"), "def");
    EXPECT_EQ(ini.read_int("a", "b", 17), 17);
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_TRUE(ini.keys("a").empty());
    EXPECT_TRUE(ini.erase_key("a", "b"));
    EXPECT_TRUE(ini.erase_section("a"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Each row: the file before, one change, the file after, byte for byte.
TEST_F(Ini, RewritesKeepEverythingElse)
{
    using Op = std::function<bool(IniFile&)>;
    struct Case {
        const char* name;
        const char* before;
        Op op;
        const char* after;
    } cases[] = {
        {"new file", nullptr, [](IniFile& i) { return i.write_string("Sekcja", "klucz", "w"); },
         "[Sekcja]\nklucz=w\n"},
        {"update keeps comments and the first spelling",
         "; c1\n[Main]\n; about a\nA=1\n\nB = 2\n[Next]\nA=3\n",
         [](IniFile& i) { return i.write_string("MAIN", "b", "20"); },
         "; c1\n[Main]\n; about a\nA=1\n\nB=20\n[Next]\nA=3\n"},
        {"new key after the section's last entry",
         "[Main]\nA=1\n\n; next one\n[Next]\nA=3\n",
         [](IniFile& i) { return i.write_string("main", "C", "x y"); },
         "[Main]\nA=1\nC=x y\n\n; next one\n[Next]\nA=3\n"},
        {"new key in an empty section", "[Main]\n[Next]\n",
         [](IniFile& i) { return i.write_int("Main", "n", -5); }, "[Main]\nn=-5\n[Next]\n"},
        {"new section after a blank line", "[Main]\nA=1",
         [](IniFile& i) { return i.write_bool("Other", "on", true); }, "[Main]\nA=1\n\n[Other]\non=1\n"},
        {"CRLF stays CRLF", "[Main]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n",
         [](IniFile& i) { return i.write_string("Next", "C", "3") && i.write_string("New", "D", "4"); },
         "[Main]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\nC=3\r\n\r\n[New]\r\nD=4\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[Main]\nA=1\n",
         [](IniFile& i) { return i.read("main", "a") == "1" && i.write_string("Main", "A", "2"); },
         "\xEF\xBB\xBF[Main]\nA=2\n"},
        {"wide value stored in code page 1250", "",
         [](IniFile& i) { return i.write_wstring("S", "k", L"Łódź 日"); }, "[S]\nk=\xA3\xF3" "d\x9F ?\n"},
        {"erase removes every entry of the key", "[Main]\nA=1\nB=2\na=3\n[Next]\nA=4\n",
         [](IniFile& i) { return i.erase_key("main", "A") && !i.key_exists("Main", "a"); },
         "[Main]\nB=2\n[Next]\nA=4\n"},
        {"erase section up to the next header", "; top\n[Main]\nA=1\n; tail\n[Next]\nB=2\n",
         [](IniFile& i) { return i.erase_section("MAIN"); }, "; top\n[Next]\nB=2\n"},
        {"empty value and quotes stored as given", "[S]\n",
         [](IniFile& i) { return i.write_string("S", "a", "") && i.write_string("S", "b", "\" q \""); },
         "[S]\na=\nb=\" q \"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.before) write_file(path, c.before);
        IniFile ini(path);
        EXPECT_TRUE(c.op(ini));
        EXPECT_EQ(read_file(path), c.after);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"settings.ini"}); // no temporary left behind
    }
}

TEST_F(Ini, WritesThatCouldNotBeReadBackAreRefused)
{
    const std::string before = "[S]\nk=v\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"a]b", "k", "v"}, {"", "k", "v"}, {"  ", "k", "v"}, {"S", "", "v"}, {"S", " ", "v"},
        {"S", "a=b", "v"}, {"S", "[k]", "v"}, {"S", ";k", "v"}, {"S", "k", "line\nbreak"},
        {"S", "k", "cr\r"}, {"S\n", "k", "v"}, {"S", "k\r", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        write_file(path, before);
        IniFile ini(path);
        EXPECT_FALSE(ini.write_string(c.section, c.key, c.value));
        EXPECT_EQ(read_file(path), before);
    }
}

TEST_F(Ini, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    IniFile a(path), b(path);
    EXPECT_TRUE(a.write_string("S", "k", "1"));
    EXPECT_EQ(b.read("s", "K"), "1");
    EXPECT_TRUE(b.write_string("s", "K", "2"));
    EXPECT_EQ(a.read("S", "k"), "2");
    EXPECT_TRUE(b.write_int("S", "other", 3));
    EXPECT_EQ(a.read_int("S", "other", 0), 3);
    EXPECT_TRUE(a.erase_key("S", "k"));
    EXPECT_FALSE(b.key_exists("S", "k"));
    // A change made behind both objects' backs is seen at once: nothing is cached.
    write_file(path, "[S]\nk=outside\n");
    EXPECT_EQ(a.read("S", "k"), "outside");
    EXPECT_EQ(b.read_string("S", "other", "gone"), "gone");
}

TEST_F(Ini, FailedWritesLeaveTheOldFile)
{
    // The path is a folder: nothing can be renamed over it.
    std::string folder = dir.file("folder.ini");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    IniFile as_dir(folder);
    EXPECT_FALSE(as_dir.write_string("S", "k", "v"));
    EXPECT_EQ(as_dir.read_string("S", "k", "def"), "def");
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // The folder of the file does not exist.
    IniFile nowhere(dir.file("no/such/folder/x.ini"));
    EXPECT_FALSE(nowhere.write_string("S", "k", "v"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder.ini"});
}

TEST_F(Ini, ReadOnlyFolderRefusesTheWriteAndKeepsTheFile)
{
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); // the other user must reach the file
    std::string sub = dir.file("ro");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string file = sub + "/settings.ini";
    write_file(file, "[S]\nk=old\n");
    ASSERT_EQ(chmod(file.c_str(), 0666), 0); // the file itself is writable
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    static std::string child_path;
    child_path = file;
    int status = winport_test::run_unprivileged(
        [](void*) {
            IniFile ini(child_path);
            bool refused = !ini.write_string("S", "k", "new");
            bool still_old = ini.read("S", "k") == "old";
            _exit(refused && still_old ? 0 : 1);
        },
        nullptr);
    chmod(sub.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file), "[S]\nk=old\n");
}

// A settings file its owner made read-only stays as it is, though the
// folder would let it be replaced; the write says why (errno).
TEST_F(Ini, ReadOnlyFileIsKeptAndTheWriteSaysWhy)
{
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    std::string file = dir.file("settings.ini");
    write_file(file, "[S]\nk=old\n");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    if (winport_test::runs_as_root()) {
        ASSERT_EQ(chown(file.c_str(), winport_test::kNobody, winport_test::kNobody), 0);
    }
    static std::string child_path;
    child_path = file;
    int status = winport_test::run_unprivileged(
        [](void*) {
            IniFile ini(child_path);
            errno = 0;
            bool refused = !ini.write_string("S", "k", "new");
            _exit(refused && errno == EACCES ? 0 : 1);
        },
        nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    if (winport_test::runs_as_root() || getuid() != 0) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(read_file(file), "[S]\nk=old\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(Ini, UnreadableFileIsNeverReplaced)
{
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string sub = dir.file("open");
    ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0777), 0);
    std::string file = sub + "/settings.ini";
    write_file(file, "[S]\nk=kept\nother=1\n");
    ASSERT_EQ(chmod(file.c_str(), 0200), 0); // write-only for its owner
    if (winport_test::runs_as_root()) {
        ASSERT_EQ(chown(file.c_str(), winport_test::kNobody, winport_test::kNobody), 0);
    }
    static std::string child_path;
    child_path = file;
    int status = winport_test::run_unprivileged(
        [](void*) {
            IniFile ini(child_path);
            bool default_read = ini.read_string("S", "k", "def") == "def";
            bool refused = !ini.write_string("S", "new", "x");
            _exit(default_read && refused ? 0 : 1);
        },
        nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod(file.c_str(), 0600);
    EXPECT_EQ(read_file(file), "[S]\nk=kept\nother=1\n");
}

TEST_F(Ini, KeepsModeAndWritesThroughSymbolicLinks)
{
    write_file(path, "[S]\nk=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string link = dir.file("link.ini");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    IniFile ini(link);
    EXPECT_TRUE(ini.write_string("S", "k", "2"));
    struct stat st{};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(path), "[S]\nk=2\n");
}

// In a shared folder with the sticky bit (like /tmp) another user's file can
// be read but not replaced: the write fails after its temporary file was
// made, and that temporary file must go again.
TEST_F(Ini, FailedRenameRemovesTheTemporaryFile)
{
    if (!winport_test::runs_as_root()) GTEST_SKIP() << "needs a second user id";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string sub = dir.file("shared");
    ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sub.c_str(), 01777), 0);
    std::string file = sub + "/settings.ini";
    write_file(file, "[S]\nk=owner's\n");
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    static std::string child_path;
    child_path = file;
    int status = winport_test::run_unprivileged(
        [](void*) {
            IniFile ini(child_path);
            bool readable = ini.read("S", "k") == "owner's";
            bool refused = !ini.write_string("S", "k", "mine");
            _exit(readable && refused ? 0 : 1);
        },
        nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file), "[S]\nk=owner's\n");
    EXPECT_EQ(winport_test::list_folder(sub), std::vector<std::string>{"settings.ini"});
}
