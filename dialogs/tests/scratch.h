// A temporary folder of this test process alone: CTest runs every case of a
// program as a process of its own, in parallel, and the Polish run of the
// whole program beside them, so fixed file names in the shared temporary
// folder would collide. The folder is made new (never one an earlier
// process with the same id left behind, which could hold files a case must
// not find) and removed when the process ends.
#pragma once

#include <winport/paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <vector>

// The first paragraph of a message box's text: what it says before the
// file it names and the engine's details.
inline std::string message_head(const std::string& text) { return text.substr(0, text.find("\n\n")); }
inline std::vector<std::string> message_heads(std::vector<std::string> texts)
{
    for (std::string& t : texts)
        t = message_head(t);
    return texts;
}

namespace scratch_detail {

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

struct Folder {
    std::string path;
    Folder()
    {
        std::string pattern = ::testing::TempDir();
        if (!pattern.empty() && pattern.back() != '/')
            pattern += '/';
        pattern += "kandlg_tests_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path = name.data();
    }
    ~Folder()
    {
        if (!path.empty())
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

} // namespace scratch_detail

inline const std::string& scratch_dir()
{
    static const scratch_detail::Folder folder;
    return folder.path;
}
