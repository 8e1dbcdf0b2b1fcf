// A copy of the built library in a scratch folder of its own, loaded apart
// from every other copy, so that what it keeps per loading (the splash made
// once, the folder it finds its files in) starts afresh.
#pragma once

#include "scratch.h"

#include <cstdlib>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <string>

// The folder of the built library, where its pictures, catalogues and
// translations lie.
inline std::string library_folder()
{
    std::string lib = KANDLG_LIBRARY;
    return lib.substr(0, lib.rfind('/'));
}

class LibraryCopy {
public:
    // The copy goes to a new folder named from stem; beside(folder) puts
    // what else the case wants there before the copy is loaded.
    explicit LibraryCopy(const std::string& stem,
                         const std::function<void(const std::string& folder)>& beside = {})
    {
        static int copies = 0;
        dir_ = winport::path_join(scratch_dir(), stem + std::to_string(++copies));
        winport::make_dirs(dir_);
        copy_file(KANDLG_LIBRARY, dir_ + "/libkandlg.so");
        if (beside)
            beside(dir_);
        handle_ = dlopen((dir_ + "/libkandlg.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~LibraryCopy()
    {
        if (handle_)
            dlclose(handle_);
    }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    // An export of the copy; a failure of the case when it has none.
    template <class F>
    F symbol(const char* name)
    {
        F f = handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
        if (!f)
            ADD_FAILURE() << name << " is not exported";
        return f;
    }

    // While it lives, the user data folder (where the library keeps the
    // user's own copy of its catalogue) is this copy's own, so that what one
    // copy made there is never found by another.
    class OwnUserData {
    public:
        explicit OwnUserData(const LibraryCopy& copy)
        {
            if (const char* old = std::getenv("XDG_DATA_HOME"))
                old_ = old;
            setenv("XDG_DATA_HOME", (copy.dir_ + "/data").c_str(), 1);
        }
        ~OwnUserData()
        {
            if (old_.empty())
                unsetenv("XDG_DATA_HOME");
            else
                setenv("XDG_DATA_HOME", old_.c_str(), 1);
        }
        OwnUserData(const OwnUserData&) = delete;
        OwnUserData& operator=(const OwnUserData&) = delete;

    private:
        std::string old_;
    };

    static void copy_file(const std::string& from, const std::string& to)
    {
        auto bytes = winport::read_file_bytes(from);
        ASSERT_TRUE(bytes) << from;
        ASSERT_TRUE(winport::write_file_replacing(to, *bytes)) << to;
    }

private:
    std::string dir_;
    void* handle_ = nullptr;
};
