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
#include <unistd.h>

using namespace winport;
using winport_test::ScratchFolder;
using winport_test::write_file;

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

