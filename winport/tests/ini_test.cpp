#include "winport/ini.h"
#include "winport/paths.h"

#include "test_support.h"

#include <winport_test/folder_watch.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using winport::IniBatch;
using winport::IniFile;
using winport::IniSnapshot;
using winport_test::FolderWatch;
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

// The file is read in pieces: a line at the limit, or one past it, reads
// the same wherever the pieces' borders fall in it (its line end, its
// '\r', its last character), and the file's line ends and byte-order mark
// are found as in a file read whole.
TEST_F(Ini, ASnapshotFindsLongLinesWhereverThePiecesEnd)
{
    const size_t limit = 100;
    for (const char* end : {"\n", "\r\n"})
        for (size_t longer : {0, 1})
            for (int shift = -3; shift <= 3; ++shift) {
                SCOPED_TRACE(std::string(std::strlen(end) == 2 ? "CRLF" : "LF") + " longer " +
                             std::to_string(longer) + " shift " + std::to_string(shift));
                const std::string value(limit - 4 + longer, 'v');
                // The long line's own end falls `shift` bytes from the
                // first piece's end (65 536 bytes).
                const std::string bom = "\xEF\xBB\xBF";
                const std::string head = bom + "[Main]" + end + "a=1" + end + ";";
                const size_t line_end = 65536 + static_cast<size_t>(shift);
                const size_t before = line_end - head.size() - std::strlen(end) - value.size() - 4;
                const std::string pad(before, 'p');
                write_file(path, head + pad + end + "key=" + value + end + "b=2" + end + "c=3");
                const IniSnapshot limited(path, limit);
                EXPECT_EQ(limited.long_lines(), 1u + longer);  // the padding, and the key when past
                EXPECT_EQ(limited.read("Main", "a"), "1");
                EXPECT_EQ(limited.read("Main", "key"), longer ? std::nullopt : std::optional<std::string>(value));
                EXPECT_EQ(limited.read("Main", "b"), "2");
                EXPECT_EQ(limited.read("Main", "c"), "3");
                // A rewrite keeps the mark, the line ends and every line
                // (and ends the last one).
                ASSERT_TRUE(IniFile(path).write_string("Main", "c", "4"));
                EXPECT_TRUE(read_file(path) == head + pad + end + "key=" + value + end + "b=2" + end + "c=4" + end);
            }
}

// A snapshot with a limit never holds a line past it: a file of one line of
// 64 MB between two keys is read with little more memory than a file of
// the keys alone.
TEST_F(Ini, ASnapshotReadsALongLineWithoutHoldingIt)
{
    const size_t size = size_t{64} << 20;
    {
        write_file(path, "[Main]\na=1\nlong=");
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::string piece(1 << 20, 'x');
        for (size_t written = 0; written < size; written += piece.size())
            ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        ASSERT_EQ(::write(fd, "\nb=2\n", 5), 5);
        ::close(fd);
    }
    // The peak of resident memory, from a reset to this moment.
    const auto peak_kb = [] {
        const std::string status = read_file("/proc/self/status");
        const size_t at = status.find("VmHWM:");
        return at == std::string::npos ? -1L : std::strtol(status.c_str() + at + 6, nullptr, 10);
    };
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
    if (clear < 0 || ::write(clear, "5", 1) != 1 || peak_kb() < 0) {
        if (clear >= 0) ::close(clear);
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    }
    ::close(clear);
    const long start = peak_kb();
    const IniSnapshot limited(path, 1024);
    const long grown = peak_kb() - start;
    EXPECT_EQ(limited.long_lines(), 1u);
    EXPECT_EQ(limited.read("Main", "a"), "1");
    EXPECT_EQ(limited.read("Main", "b"), "2");
    EXPECT_LT(grown, 8 * 1024) << grown << " kB more for a file of " << (size >> 20) << " MB";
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
    // A batch writes the same way.
    IniBatch batch(link);
    ASSERT_TRUE(batch.write_string("S", "k", "3") && batch.write_string("S", "l", "4"));
    EXPECT_TRUE(batch.commit());
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(path), "[S]\nk=3\nl=4\n");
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

namespace {

// The entries of a profile file as a plain reader of this test takes them:
// "[section]" and "key=value" lines exactly as written (line ends of either
// kind, a leading byte-order mark), the first entry of a key counting.
std::map<std::pair<std::string, std::string>, std::string> plain_entries(const std::string& text)
{
    std::map<std::pair<std::string, std::string>, std::string> out;
    std::string section;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = nl + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (size_t eq = line.find('='); eq != std::string::npos && line[0] != ';') {
            out.emplace(std::make_pair(section, line.substr(0, eq)), line.substr(eq + 1));
        }
    }
    return out;
}

ino_t inode_of(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct BatchWrite {
    std::string section, key, value;
};

} // namespace

// Many keys of one use go into the file with one reading and one rename
// over it, as the kernel sees it; the file comes out as the same writes one
// by one make it (which rename it once each), in a file with a line of
// megabytes, CRLF line ends and a byte-order mark.
TEST_F(Ini, ABatchReplacesTheFileOnceForAllItsKeys)
{
    const std::string long_value(1 << 20, 'x');
    std::string before = "\xEF\xBB\xBF; ustawienia\r\n[VIVOVUVEV]\r\nnazwa_plus=" + long_value +
                         "\r\nkolor_plus=70\r\n\r\n; okna\r\n[frm_dim]\r\nstate=0\r\n";
    for (int i = 0; i < 500; ++i)
        before += "[sekcja" + std::to_string(i) + "]\r\na=" + std::to_string(i) + "\r\nb=tekst\r\n";
    std::vector<BatchWrite> writes = {{"VIVOVUVEV", "kolor_plus", "12"}, {"frm_dim", "state", "2"},
                                      {"Nowa", "klucz", "\xA3\xF3" "d\x9F"}, {"VIVOVUVEV", "jednostka", "cm"}};
    for (int i = 0; i < 60; ++i)
        writes.push_back({"frm_dim", "sg_col" + std::to_string(i), std::to_string(40 + i)});
    writes.push_back({"sekcja250", "a", "zmienione"});
    writes.push_back({"frm_dim", "sg_col7", "77"});  // a key written twice: the last value holds

    write_file(path, before);
    const int old_file = ::open(path.c_str(), O_RDONLY);  // its inode cannot come back
    ASSERT_GE(old_file, 0);
    const ino_t old_inode = inode_of(path);
    FolderWatch watch(dir.path());
    ASSERT_TRUE(watch.watching());
    IniBatch batch(path);
    for (const BatchWrite& w : writes)
        ASSERT_TRUE(batch.write_string(w.section, w.key, w.value));
    EXPECT_EQ(watch.take("settings.ini").renamed_onto, 0) << "nothing is written before the commit";
    ASSERT_TRUE(batch.commit());
    const FolderWatch::Events events = watch.take("settings.ini");
    EXPECT_EQ(events.renamed_onto, 1);
    EXPECT_EQ(events.written, 0) << "the file is never written in place";
    EXPECT_NE(inode_of(path), old_inode);
    ::close(old_file);
    EXPECT_EQ(batch.size(), 0u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"settings.ini"});

    const std::string after = read_file(path);
    auto entries = plain_entries(after);
    std::map<std::pair<std::string, std::string>, std::string> want;
    for (const BatchWrite& w : writes)
        want[{w.section, w.key}] = w.value;
    for (const auto& [name, value] : want)
        EXPECT_EQ(entries[name], value) << name.first << "/" << name.second;
    EXPECT_EQ(entries[std::make_pair(std::string("VIVOVUVEV"), std::string("nazwa_plus"))], long_value);
    EXPECT_EQ(entries[std::make_pair(std::string("sekcja499"), std::string("b"))], "tekst");
    EXPECT_EQ(entries.size(), 3u + 61u + 1u + 1000u);
    EXPECT_EQ(after.compare(0, 3, "\xEF\xBB\xBF"), 0);
    for (size_t nl = after.find('\n'); nl != std::string::npos; nl = after.find('\n', nl + 1))
        ASSERT_EQ(after[nl - 1], '\r') << "at " << nl;

    // The same writes one by one: the same file, renamed once per key.
    const std::string one_by_one = dir.file("one_by_one.ini");
    write_file(one_by_one, before);
    watch.take("one_by_one.ini");
    IniFile ini(one_by_one);
    for (const BatchWrite& w : writes)
        ASSERT_TRUE(ini.write_string(w.section, w.key, w.value));
    EXPECT_EQ(watch.take("one_by_one.ini").renamed_onto, static_cast<int>(writes.size()));
    EXPECT_EQ(read_file(one_by_one), after);
}

// The file is read when the batch is committed, not when it began: what
// another writer stored in between stays, but for the keys of the batch,
// whose values are the batch's.
TEST_F(Ini, ABatchKeepsWhatAnotherWriterStoredMeanwhile)
{
    write_file(path, "[frm_dim]\nstate=0\nleft=5\n");
    IniBatch batch(path);
    ASSERT_TRUE(batch.write_int("frm_dim", "state", 2));
    ASSERT_TRUE(batch.write_int("frm_dim", "top", 7));
    IniFile other(path);
    ASSERT_TRUE(other.write_string("VIVOVUVEV", "kolor_plus", "12"));
    ASSERT_TRUE(other.write_string("frm_dim", "sg_col0", "80"));
    ASSERT_TRUE(other.write_string("frm_dim", "state", "1"));
    ASSERT_TRUE(batch.commit());
    EXPECT_EQ(read_file(path), "[frm_dim]\nstate=2\nleft=5\nsg_col0=80\ntop=7\n\n[VIVOVUVEV]\nkolor_plus=12\n");
}

// A name or a value that could not be read back is refused when it is
// collected, and the rest of the batch goes in; a batch with nothing in it
// neither reads nor makes a file.
TEST_F(Ini, ABatchRefusesWhatCouldNotBeReadBackAndWritesNothingWhenEmpty)
{
    IniBatch empty(path);
    EXPECT_TRUE(empty.commit());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});

    IniBatch batch(path);
    EXPECT_TRUE(batch.write_bool("S", "good", true));
    for (const auto& [section, key, value] : std::vector<BatchWrite>{
             {"a]b", "k", "v"}, {"", "k", "v"}, {"S", "a=b", "v"}, {"S", ";k", "v"}, {"S", "k", "line\nbreak"}}) {
        SCOPED_TRACE(section + "/" + key + "/" + value);
        errno = 0;
        EXPECT_FALSE(batch.write_string(section, key, value));
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(batch.write_wstring("S", "miasto", L"Łódź"));
    EXPECT_EQ(batch.size(), 2u);
    ASSERT_TRUE(batch.commit());
    EXPECT_EQ(read_file(path), "[S]\ngood=1\nmiasto=\xA3\xF3" "d\x9F\n");
}

// A commit that cannot replace the file leaves it as it was and says why;
// the writes stay collected.
TEST_F(Ini, AFailedCommitLeavesTheOldFileAndSaysWhy)
{
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    struct Case {
        const char* what;
        int reason;
        std::string (*spoil)(const ScratchFolder&);  // the path written to
    } cases[] = {
        {"a folder in the file's place", EISDIR,
         [](const ScratchFolder& d) {
             mkdir(d.file("folder.ini").c_str(), 0755);
             return d.file("folder.ini");
         }},
        {"no folder for the file", ENOENT, [](const ScratchFolder& d) { return d.file("nowhere/x.ini"); }},
        {"a file its owner made read-only", EACCES,
         [](const ScratchFolder& d) {
             write_file(d.file("ro.ini"), "[S]\nk=old\n");
             chmod(d.file("ro.ini").c_str(), 0444);
             if (winport_test::runs_as_root())
                 (void)!chown(d.file("ro.ini").c_str(), winport_test::kNobody, winport_test::kNobody);
             return d.file("ro.ini");
         }},
        {"a file that cannot be read", EACCES,
         [](const ScratchFolder& d) {
             write_file(d.file("wo.ini"), "[S]\nk=old\n");
             chmod(d.file("wo.ini").c_str(), 0200);
             if (winport_test::runs_as_root())
                 (void)!chown(d.file("wo.ini").c_str(), winport_test::kNobody, winport_test::kNobody);
             return d.file("wo.ini");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static std::string target;
        static int reason;
        target = c.spoil(dir);
        reason = c.reason;
        const std::vector<std::string> entries = dir.entries();
        int status = winport_test::run_unprivileged(
            [](void*) {
                IniBatch batch(target);
                batch.write_string("S", "k", "new");
                batch.write_string("S", "other", "1");
                errno = 0;
                const bool refused = !batch.commit();
                _exit(refused && errno == reason && batch.size() == 2 ? 0 : 1);
            },
            nullptr);
        ASSERT_TRUE(WIFEXITED(status));
        if (c.reason != EACCES || winport_test::runs_as_root() || getuid() != 0) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(dir.entries(), entries) << "no temporary file left";
        chmod(target.c_str(), 0644);
        if (winport::file_exists(target) && c.reason == EACCES) {
            EXPECT_EQ(read_file(target), "[S]\nk=old\n");
        }
    }
}
