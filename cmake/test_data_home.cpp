// Linked into every test program: the process gets a user data folder of its
// own (XDG_DATA_HOME), made new when it starts and removed when it ends, so
// that what the programs it runs keep there (the user's own catalogue) is
// never shared with another test nor left in the home folder.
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
    }
    ~DataHome()
    {
        if (!path.empty())
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
} data_home;

} // namespace
