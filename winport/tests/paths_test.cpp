#include "winport/paths.h"
#include "winport/process.h"

#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace winport;
using winport_test::ScratchFolder;
using winport_test::write_file;
using winport_test::list_folder;

namespace {

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* o = std::getenv(name)) old_ = o;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string folder_of(const std::string& p) { return p.substr(0, p.rfind('/')); }

} // namespace

TEST(Paths, JoinWithoutDoublingTheSeam)
{
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a/b"},
        {"", "b", "b"}, {"a", "", "a"}, {"/", "x", "/x"}, {"/opt/cad", "Kantemor/color.tab", "/opt/cad/Kantemor/color.tab"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(Paths, TemporaryAndSettingsFoldersFromTheEnvironment)
{
    {
        EnvVar t("TMPDIR", "/var/tmp/x//");
        EXPECT_EQ(temp_dir(), "/var/tmp/x");
    }
    {
        EnvVar t("TMPDIR", "");
        EXPECT_EQ(temp_dir(), "/tmp");
    }
    {
        EnvVar t("TMPDIR", std::nullopt);
        EXPECT_EQ(temp_dir(), "/tmp");
    }
    {
        EnvVar x("XDG_CONFIG_HOME", "/cfg/");
        EXPECT_EQ(appdata_dir(), "/cfg");
    }
    {
        EnvVar x("XDG_CONFIG_HOME", "relative/cfg"); // not absolute: ignored
        EnvVar h("HOME", "/home/estimator/");
        EXPECT_EQ(appdata_dir(), "/home/estimator/.config");
    }
    {
        EnvVar x("XDG_CONFIG_HOME", std::nullopt);
        EnvVar h("HOME", std::nullopt);
        const passwd* pw = getpwuid(getuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(appdata_dir(), path_join(pw->pw_dir, ".config"));
    }
}

TEST(Paths, MakeDirsAndFileExists)
{
    ScratchFolder dir;
    EXPECT_TRUE(make_dirs(dir.file("a/b/c")));
    EXPECT_TRUE(file_exists(dir.file("a/b/c")));
    EXPECT_TRUE(make_dirs(dir.file("a/b/c"))); // already there
    EXPECT_TRUE(make_dirs(dir.file("x/y/")));
    EXPECT_TRUE(file_exists(dir.file("x/y")));
    write_file(dir.file("file"), "x");
    EXPECT_TRUE(file_exists(dir.file("file")));
    EXPECT_FALSE(make_dirs(dir.file("file")));      // a file is no folder
    EXPECT_FALSE(make_dirs(dir.file("file/sub")));
    EXPECT_FALSE(make_dirs(""));
    EXPECT_FALSE(file_exists(dir.file("missing")));
}

TEST(Paths, ExecutableAndModuleFolders)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_EQ(exe_dir(), folder_of(self));
    EXPECT_EQ(module_dir(reinterpret_cast<const void*>(&folder_of)), exe_dir()); // linked into the program
    EXPECT_EQ(module_dir(nullptr), exe_dir());

    void* m = load_library("libm.so.6");
    ASSERT_NE(m, nullptr);
    void* cosine = library_symbol(m, "cos");
    ASSERT_NE(cosine, nullptr);
    std::string libm_dir = module_dir(cosine);
    EXPECT_NE(libm_dir, exe_dir());
    EXPECT_EQ(libm_dir.front(), '/');
    EXPECT_TRUE(file_exists(libm_dir + "/libm.so.6")) << libm_dir;
    free_library(m);
}

TEST(Paths, ReplacingFileContents)
{
    ScratchFolder dir;
    std::string file = dir.file("data.bin");
    std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(write_file_replacing(file, bytes));
    EXPECT_EQ(read_file_bytes(file), bytes);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(write_file_replacing(file, ""));
    EXPECT_EQ(read_file_bytes(file), "");
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    struct Case {
        std::string path;
        int error;
    } failures[] = {
        {dir.file("missing/x"), ENOENT},
        {dir.path(), EISDIR},
        {dir.file("data.bin/x"), ENOTDIR},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.path);
        errno = 0;
        EXPECT_FALSE(write_file_replacing(c.path, "new"));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(read_file_bytes(c.path), std::nullopt);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"data.bin"}); // no temporary file left
    EXPECT_EQ(read_file_bytes(file), "");
}

// A file from outside is read only when it is a regular file of at most the
// limit: a FIFO, a device or a folder is refused at once, unread, and a file
// that holds more than its size says is stopped one byte past the limit.
TEST(Paths, ASmallFileIsARegularFileOfAtMostTheLimit)
{
    ScratchFolder dir;
    write_file(dir.file("16.bin"), std::string(16, 'x'));
    write_file(dir.file("17.bin"), std::string(17, 'x'));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        std::string path;
        SmallFileFault fault;
        int error;
    } cases[] = {
        {dir.file("16.bin"), SmallFileFault::none, 0},
        {dir.file("17.bin"), SmallFileFault::too_large, 0},
        {dir.file("fifo"), SmallFileFault::not_regular, 0},
        {dir.file("folder"), SmallFileFault::not_regular, 0},
        {"/dev/zero", SmallFileFault::not_regular, 0},
        {dir.file("missing"), SmallFileFault::cannot_open, ENOENT},
        // A regular file whose size reads 0 and that holds far more.
        {"/proc/self/status", SmallFileFault::too_large, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A read that waits for ever is a fault in itself: the test goes on
        // without it rather than hanging.
        auto done = std::make_shared<std::promise<SmallFile>>();
        std::future<SmallFile> got = done->get_future();
        std::thread([done, path = c.path] { done->set_value(read_small_file(path, 16)); }).detach();
        ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read never returned";
        const SmallFile f = got.get();
        EXPECT_EQ(f.fault, c.fault);
        EXPECT_EQ(f.error, c.error);
        if (c.fault == SmallFileFault::none)
            EXPECT_EQ(f.bytes, std::string(16, 'x'));
        else
            EXPECT_EQ(f.bytes, std::nullopt);
    }
}

TEST(Paths, WritingInAFolderReplacesALinkAtTheNameAndNeverFollowsIt)
{
    ScratchFolder outside, dir;
    const std::string victim = outside.file("victim.txt");
    write_file(victim, "precious");
    struct Case {
        const char* what;
        std::string link_to;
    } cases[] = {
        {"a link to a file outside", victim},
        {"a link up and out", "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/victim.txt"},
        {"a link to a missing file outside", outside.file("made.txt")},
        {"a dangling link to itself", "state.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("state.ini");
        std::remove(file.c_str());
        ASSERT_EQ(symlink(c.link_to.c_str(), file.c_str()), 0);
        ASSERT_TRUE(write_file_in_folder(file, "[kantemor]\n"));
        struct stat st{};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file_bytes(file), "[kantemor]\n");
        EXPECT_EQ(read_file_bytes(victim), "precious");
        EXPECT_EQ(outside.entries(), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"state.ini"});
    }
    // A plain file keeps its permission bits, as with write_file_replacing.
    const std::string file = dir.file("state.ini");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_in_folder(file, "new"));
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file_bytes(file), "new");
    errno = 0;
    EXPECT_FALSE(write_file_in_folder(dir.file("missing/x"), "new"));
    EXPECT_EQ(errno, ENOENT);
}


// ---- FileReplacement: the one way a file is replaced ------------------------

namespace {

// Every way the temporary file can be made: without a name, and with one
// (as on a file system without O_TMPFILE).
const bool kNamedTemporary[] = {false, true};

FileReplacement::Options temporary_kind(bool named)
{
    FileReplacement::Options o;
    o.named_temporary = named;
    return o;
}

bool replace(const std::string& path, const std::string& data, bool named)
{
    FileReplacement r(path, temporary_kind(named));
    return r.write(data) && r.commit();
}

struct stat stat_of(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

TEST(FileReplacement, LinksPlantedBesideTheFileAreNeverFollowed)
{
    for (bool named : kNamedTemporary) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        ScratchFolder outside, dir;
        const std::string victim = outside.file("victim.txt");
        write_file(victim, "precious");
        const std::string file = dir.file("plan.dxf");
        write_file(file, "old");
        // Links at every name a writer of this or any other program might
        // take for its temporary: the fixed ones, and many of our own form.
        std::vector<std::string> planted = {"plan.dxf.kantmp", "plan.dxf.tmp", "plan.dxf~", ".plan.dxf.swp",
                                            "plan.tmp"};
        for (int i = 0; i < 64; ++i) {
            FileReplacement probe(file, temporary_kind(true));  // learns the prefix of this file's temporaries
            ASSERT_TRUE(probe.ok());
            for (const std::string& e : dir.entries())
                if (e.rfind(".kantmp-", 0) == 0) planted.push_back(e.substr(0, e.size() - 6) + std::string(6, char('a' + i % 26)));
        }
        for (const std::string& p : planted) symlink(victim.c_str(), dir.file(p).c_str());
        ASSERT_TRUE(replace(file, "new drawing", named)) << std::strerror(errno);
        EXPECT_EQ(read_file_bytes(file), "new drawing");
        EXPECT_TRUE(S_ISREG(stat_of(file).st_mode));
        EXPECT_EQ(read_file_bytes(victim), "precious");
        EXPECT_EQ(outside.entries(), std::vector<std::string>{"victim.txt"});
    }
}

// A file replaced by a name that is a link: the link stays, its target
// gets the bytes (also through a link to a link, and to a file not there
// yet); the mode of the file replaced is kept, a new file takes 0666 less
// the umask.
TEST(FileReplacement, ALinkAsTheNameStaysAndTheModeIsKept)
{
    ScratchFolder dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    write_file(dir.file("real/target.dxf"), "old");
    ASSERT_EQ(chmod(dir.file("real/target.dxf").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/target.dxf", dir.file("link.dxf").c_str()), 0);
    ASSERT_EQ(symlink("link.dxf", dir.file("link2.dxf").c_str()), 0);
    ASSERT_EQ(symlink("real/new.dxf", dir.file("dangling.dxf").c_str()), 0);
    for (bool named : kNamedTemporary) {
        for (const char* name : {"link.dxf", "link2.dxf"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(replace(dir.file(name), std::string("through ") + name, named));
            EXPECT_TRUE(S_ISLNK(stat_of(dir.file(name)).st_mode));
            EXPECT_EQ(read_file_bytes(dir.file("real/target.dxf")), std::string("through ") + name);
            EXPECT_EQ(stat_of(dir.file("real/target.dxf")).st_mode & 07777, 0600u);
        }
    }
    const mode_t mask = umask(027);
    ASSERT_TRUE(replace(dir.file("dangling.dxf"), "made", false));
    umask(mask);
    EXPECT_TRUE(S_ISLNK(stat_of(dir.file("dangling.dxf")).st_mode));
    EXPECT_EQ(read_file_bytes(dir.file("real/new.dxf")), "made");
    EXPECT_EQ(stat_of(dir.file("real/new.dxf")).st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling.dxf", "link.dxf", "link2.dxf", "real"}));
    EXPECT_EQ(list_folder(dir.file("real")), (std::vector<std::string>{"new.dxf", "target.dxf"}));
}

// The owner and group of a file replaced by the administrator stay; a
// file its ordinary owner may not write (0444) is not replaced.
TEST(FileReplacement, OwnerKeptAndAReadOnlyFileNotReplaced)
{
    ScratchFolder dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string file = dir.file("plan.dxf");
    write_file(file, "old");
    if (winport_test::runs_as_root()) {
        ASSERT_EQ(chown(file.c_str(), winport_test::kNobody, winport_test::kNobody), 0);
        ASSERT_TRUE(write_file_replacing(file, "by root"));
        EXPECT_EQ(stat_of(file).st_uid, winport_test::kNobody);
        EXPECT_EQ(stat_of(file).st_gid, winport_test::kNobody);
    }
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    struct Probe {
        std::string file;
        bool replaced = true;
        int error = 0;
    } probe{file};
    const int status = winport_test::run_unprivileged(
        [](void* arg) {
            auto* p = static_cast<Probe*>(arg);
            errno = 0;
            const bool replaced = write_file_replacing(p->file, "new");
            _exit(replaced ? 1 : errno == EACCES ? 0 : 2);
        },
        &probe);
    ASSERT_TRUE(WIFEXITED(status));
    if (winport_test::runs_as_root() || getuid() != 0) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "replaced, or failed otherwise than EACCES";
        EXPECT_NE(read_file_bytes(file), std::optional<std::string>("new"));
        EXPECT_EQ(stat_of(file).st_mode & 07777, 0444u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"plan.dxf"});
    }
}

// A write that fails half way (the file-size limit stands in for a full
// disk) leaves nothing where nothing was and the old file whole where one
// was: no empty file, no temporary.
TEST(FileReplacement, AFailedWriteLeavesNoFileAndNoTemporary)
{
    for (bool named : kNamedTemporary) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        ScratchFolder dir;
        write_file(dir.file("old.tvx"), "old take-off");
        struct Args {
            std::string dir;
            bool named;
        } args{dir.path(), named};
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string big(100000, 'x');
            int bad = 0;
            for (const char* name : {"new.tvx", "old.tvx"}) {
                errno = 0;
                FileReplacement r(args.dir + "/" + name, temporary_kind(args.named));
                if (r.write(big) && r.commit()) bad |= 1;
                if (errno != EFBIG) bad |= 2;
            }
            _exit(bad);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.tvx"});
        EXPECT_EQ(read_file_bytes(dir.file("old.tvx")), "old take-off");
    }
}

// A writer killed half way leaves a stray of a hidden name that is not
// taken for the file (no ".dxf" at its end); the next replacement of that
// file removes it, but not a temporary another writer still holds, nor the
// strays of other files.
TEST(FileReplacement, AStrayOfAKilledWriterGoesWithTheNextReplacement)
{
    ScratchFolder dir;
    const std::string file = dir.file("plan.dxf"), other = dir.file("other.dxf");
    write_file(file, "old");
    write_file(other, "other");
    auto killed_writer = [](const std::string& path) {
        pid_t pid = fork();
        if (pid == 0) {
            FileReplacement r(path, temporary_kind(true));
            r.write(std::string(1000, 'x'));
            kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
    };
    ASSERT_TRUE(killed_writer(file));
    ASSERT_TRUE(killed_writer(file));
    ASSERT_TRUE(killed_writer(other));
    std::vector<std::string> strays;
    for (const std::string& e : dir.entries())
        if (e != "plan.dxf" && e != "other.dxf") strays.push_back(e);
    ASSERT_EQ(strays.size(), 3u);
    for (const std::string& s : strays) {
        EXPECT_EQ(s.front(), '.') << s;
        EXPECT_LE(s.size(), 27u) << s;
        EXPECT_NE(s.substr(s.size() - 4), ".dxf") << s;
    }
    FileReplacement held(file, temporary_kind(true));
    ASSERT_TRUE(held.write("still being written"));
    ASSERT_TRUE(replace(file, "new", false));
    EXPECT_EQ(read_file_bytes(file), "new");
    std::vector<std::string> left = dir.entries();
    EXPECT_EQ(left.size(), 4u) << "the other file's stray and the held temporary stay";
    ASSERT_TRUE(held.commit());
    EXPECT_EQ(read_file_bytes(file), "still being written");
    ASSERT_TRUE(replace(other, "other new", true));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"other.dxf", "plan.dxf"}));
}

// Names the file system allows are replaced, whatever their length: the
// temporary's name never needs more room than the longest one.
TEST(FileReplacement, TheLongestNameIsReplaced)
{
    ScratchFolder dir;
    std::string polish;
    while (polish.size() + 2 <= 251) polish += "ł";  // two bytes each
    for (const std::string& name : {std::string(251, 'n') + ".dxf", polish + ".dxf"}) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        for (bool named : kNamedTemporary) {
            ASSERT_TRUE(replace(dir.file(name), "drawing", named)) << std::strerror(errno);
            EXPECT_EQ(read_file_bytes(dir.file(name)), "drawing");
        }
    }
    EXPECT_EQ(dir.entries().size(), 2u);
}
