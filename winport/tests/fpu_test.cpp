#include "winport/fpu.h"

#include <cfenv>
#include <cmath>
#include <csignal>
#include <fenv.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using winport::FpuMaskGuard;
using winport::fpu_enabled_traps;

namespace {

volatile double g_zero = 0.0;
volatile double g_one = 1.0;

// Runs fn in a forked child; its wait status.
int in_child(void (*fn)())
{
    pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGFPE, SIG_DFL); // a sanitizer runtime would catch it first
        fn();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool killed_by_fpe(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE; }

} // namespace

TEST(FpuMaskGuard, MasksAllTrapsAndRestoresTheCallersState)
{
    const int traps[] = {FE_DIVBYZERO, FE_INVALID, FE_OVERFLOW, FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW, 0};
    for (int enabled : traps) {
        SCOPED_TRACE(enabled);
        fedisableexcept(FE_ALL_EXCEPT);
        if (enabled && feenableexcept(enabled) == -1) GTEST_SKIP() << "no trap control on this machine";
        std::fesetround(FE_UPWARD);
        std::feclearexcept(FE_ALL_EXCEPT);
        {
            FpuMaskGuard guard;
            EXPECT_EQ(fpu_enabled_traps(), 0);
            EXPECT_TRUE(std::isinf(g_one / g_zero));   // no SIGFPE
            EXPECT_TRUE(std::isnan(g_zero / g_zero));
            EXPECT_EQ(std::fegetround(), FE_UPWARD);    // only traps change
            {
                FpuMaskGuard nested;
                EXPECT_EQ(fpu_enabled_traps(), 0);
            }
            EXPECT_EQ(fpu_enabled_traps(), 0);
        }
        EXPECT_EQ(fpu_enabled_traps(), enabled);
        EXPECT_EQ(std::fegetround(), FE_UPWARD);
        // Flags raised inside do not leak out to the caller.
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
        fedisableexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
    }
}

TEST(FpuMaskGuard, TrapsWorkAgainAfterTheGuard)
{
    if (feenableexcept(0) == -1) GTEST_SKIP() << "no trap control on this machine";
    // Inside the guard a division by zero is harmless ...
    EXPECT_TRUE(WIFEXITED(in_child([] {
        feenableexcept(FE_DIVBYZERO);
        FpuMaskGuard guard;
        volatile double r = g_one / g_zero;
        (void)r;
    })));
    // ... after it the caller's trap fires again, and without any guard too.
    EXPECT_TRUE(killed_by_fpe(in_child([] {
        feenableexcept(FE_DIVBYZERO);
        { FpuMaskGuard guard; }
        volatile double r = g_one / g_zero;
        (void)r;
    })));
    EXPECT_TRUE(killed_by_fpe(in_child([] {
        feenableexcept(FE_DIVBYZERO);
        volatile double r = g_one / g_zero;
        (void)r;
    })));
}
