// The built library bound the way the plug-in binds it: loaded by path once
// for the test program, each export found by name. No case of the program
// can run without them, so a library or an export that is missing stops
// the program.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

inline void* built_library()
{
    static void* handle = [] {
        void* h = dlopen(KANDLG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            ADD_FAILURE() << dlerror();
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <class F>
void bind_export(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(built_library(), name));
    if (!slot) {
        ADD_FAILURE() << name << " is not exported";
        std::abort();
    }
}

template <class F>
F built_export(const char* name)
{
    F f = nullptr;
    bind_export(f, name);
    return f;
}
