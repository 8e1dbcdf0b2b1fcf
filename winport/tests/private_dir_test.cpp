/*
 * Checks where private_user_dir places a per-user folder. Each run points XDG_RUNTIME_DIR,
 * XDG_CACHE_HOME and TMPDIR at folders inside a scratch folder, then plants something in the first
 * candidate's place. The parameterised test checks the returned folder and its parent. Both must
 * be real directories, not links, with mode 0700 and owned by the effective user. EnvVar objects
 * bracket the call, so every variable is back to its earlier state when the test's scope ends.
 */
#include "winport/private_dir.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using winport::private_user_dir;
using winport_test::ScratchFolder;

namespace {

// Sets or removes one environment variable for the object's lifetime. On destruction it puts back
// the earlier value, or removes the variable again if there was none.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old value is copied into a string before setenv, because the pointer getenv returns
        // may be overwritten by a later change to the same variable.
        if (const char* o = std::getenv(name))
            old_ = o;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the object; every caller here
    // passes a literal.
    const char* name_;
    std::optional<std::string> old_;
};

// What lstat reports about a path; all fields stay false or zero when the path does not exist.
struct Seen {
    bool dir = false;
    bool link = false;
    unsigned mode = 0;
    unsigned uid = 0;
};

Seen look(const std::string& path)
{
    Seen s;
    struct stat st {};
    // lstat rather than stat, so a symlink shows up as a link and not as the folder it points to.
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.dir = S_ISDIR(st.st_mode);
    s.link = S_ISLNK(st.st_mode);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // a plain private folder compares equal to 0700.
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    return s;
}

// Where the folder goes, by what the environment offers and what is
// already in the way.
struct Case {
    // Text printed with each failed expectation to tell the cases apart.
    const char* what;
    bool runtime;             // XDG_RUNTIME_DIR names a folder of ours
    const char* in_the_way;   // "" / "loose" (ours, 0777) / "link" / "foreign"
    const char* expected;     // "runtime" / "cache" / "tmp"
};

class PrivateDir : public ::testing::TestWithParam<Case> {};

TEST_P(PrivateDir, IsAFolderOfThisUsersOwnThatNoOneElseEnters)
{
    const Case& c = GetParam();
    ScratchFolder root;
    // All three candidates sit in the scratch folder; run is made 0700 like a runtime folder, tmp
    // 0777 like a shared temporary folder.
    const std::string runtime = root.file("run"), cache = root.file("cache"), tmp = root.file("tmp");
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(tmp.c_str(), 0777);
    // A case without a runtime folder removes XDG_RUNTIME_DIR outright rather than setting it
    // empty.
    EnvVar r("XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(runtime) : std::nullopt);
    EnvVar h("XDG_CACHE_HOME", cache);
    EnvVar t("TMPDIR", tmp);

    // What stands in the first candidate's place before the call.
    const std::string first = (c.runtime ? runtime : cache) + "/Kantemor";
    const std::string in_the_way = c.in_the_way;
    if (in_the_way == "foreign" && geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to be made";
    ::mkdir(cache.c_str(), 0700);
    // Target of the planted symlink; it starts empty, so anything made through the link would show
    // up in it.
    const std::string elsewhere = root.file("elsewhere");
    ::mkdir(elsewhere.c_str(), 0777);
    // chmod follows mkdir because the process umask can narrow the 0777 that mkdir asks for.
    if (in_the_way == "loose") {
        ::mkdir(first.c_str(), 0777);
        ::chmod(first.c_str(), 0777);
    } else if (in_the_way == "link") {
        // symlink fails if the name already exists; first is fresh in every case.
        ASSERT_EQ(::symlink(elsewhere.c_str(), first.c_str()), 0);
    } else if (in_the_way == "foreign") {
        ::mkdir(first.c_str(), 0700);
        // Giving a folder to another owner needs root, hence the skip above.
        ASSERT_EQ(::chown(first.c_str(), winport_test::kNobody, winport_test::kNobody), 0);
    }

    const std::optional<std::string> dir = private_user_dir("locks");
    ASSERT_TRUE(dir);
    // The temporary candidate's name carries the effective user id, so for uid 1000 the base ends
    // in "-1000"; the runtime and cache names have no suffix.
    const std::string base = std::string(c.expected) == "runtime" ? runtime + "/Kantemor"
                             : std::string(c.expected) == "cache"
                                 ? cache + "/Kantemor"
                                 : tmp + "/Kantemor-" + std::to_string(geteuid());
    EXPECT_EQ(*dir, base + "/locks") << c.what;
    // Both the parent and the returned folder are checked, so in the loose case the widened parent
    // must now read 0700.
    for (const std::string& p : {base, *dir}) {
        const Seen s = look(p);
        EXPECT_TRUE(s.dir && !s.link) << c.what << ": " << p;
        EXPECT_EQ(s.mode, 0700u) << c.what << ": " << p;
        EXPECT_EQ(s.uid, geteuid()) << c.what << ": " << p;
    }
    // Nothing was made through the link.
    EXPECT_TRUE(winport_test::list_folder(elsewhere).empty()) << c.what;
    // Asking again gives the same folder.
    EXPECT_EQ(private_user_dir("locks"), dir) << c.what;
}

// Each Case is one run of the test above; the link and foreign cases expect the next candidate
// down, runtime falling to cache and cache to tmp.
INSTANTIATE_TEST_SUITE_P(
    Candidates, PrivateDir,
    ::testing::Values(Case{"the runtime folder", true, "", "runtime"},
                      Case{"no runtime folder: the cache folder", false, "", "cache"},
                      Case{"a folder of ours left open is narrowed", true, "loose", "runtime"},
                      Case{"a link in the runtime folder is passed over", true, "link", "cache"},
                      Case{"a link in the cache folder is passed over", false, "link", "tmp"},
                      Case{"another user's folder is passed over", false, "foreign", "tmp"}));

// With no runtime folder and no usable cache folder, the temporary folder is the last candidate;
// when another user already holds its name, the call must fail and create nothing inside it.
TEST(PrivateDirInTheTemporaryFolder, AnotherUsersFolderThereLeavesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to be made";
    ScratchFolder root;
    const std::string tmp = root.file("tmp");
    ::mkdir(tmp.c_str(), 0777);
    EnvVar r("XDG_RUNTIME_DIR", std::nullopt);
    EnvVar h("XDG_CACHE_HOME", root.file("no/such/\x01"));
    EnvVar home("HOME", std::nullopt);
    EnvVar t("TMPDIR", tmp);
    // The cache folder cannot be made under a file.
    winport_test::write_file(root.file("no"), "");
    // The name ends in 0 because this test only runs as root, whose effective id is 0.
    const std::string taken = tmp + "/Kantemor-0";
    ::mkdir(taken.c_str(), 0777);
    ASSERT_EQ(::chown(taken.c_str(), winport_test::kNobody, winport_test::kNobody), 0);
    EXPECT_EQ(private_user_dir("locks"), std::nullopt);
    // The folder must be absent inside the foreign folder, so nothing was created there.
    EXPECT_FALSE(look(taken + "/locks").dir);
}

} // namespace
