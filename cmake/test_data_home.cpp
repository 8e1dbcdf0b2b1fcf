// Linked into every test program: the process gets a user data folder of its
// own (XDG_DATA_HOME), made new when it starts and removed when it ends, so
// that what the programs it runs keep there (the user's own catalogue) is
// never shared with another test nor left in the home folder. The catalogue
// engine keeps its lock files there too (FIREBIRD_LOCK), for the program and
// what it starts: in the machine's shared lock folder one process killed
// while it holds the engine's lock there would stop every later process of
// every test on the machine.
#include "test_lock_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

struct DataHome {
    std::string path;
    DataHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kan_data_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        path = name.data();
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        const std::string locks = path + "/engine-locks";
        if (::mkdir(locks.c_str(), 0700) == 0)
            setenv("FIREBIRD_LOCK", locks.c_str(), 1);
    }
    ~DataHome()
    {
        if (!path.empty())
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
} data_home;

} // namespace

std::string kan_test::engine_lock_folder()
{
    if (const char* named = std::getenv("FIREBIRD_LOCK"); named && *named)
        return named;
    const std::string dir = data_home.path + "/engine-locks";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}
