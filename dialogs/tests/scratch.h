// A temporary folder of this test process alone: CTest runs every case of a
// program as a process of its own, in parallel, and the Polish run of the
// whole program beside them, so fixed file names in the shared temporary
// folder would collide.
#pragma once

#include <winport/paths.h>

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

inline const std::string& scratch_dir()
{
    static const std::string dir = [] {
        std::string d = winport::path_join(::testing::TempDir(),
                                           "kandlg_tests_" + std::to_string(getpid()));
        winport::make_dirs(d);
        return d;
    }();
    return dir;
}
