// Floating-point exception masking for entry points called by code that may
// run with traps enabled.
//
// The dialog library's exports are called from the plug-in inside the host,
// which may have unmasked floating-point exceptions; the dialogs' own code
// (and the GUI toolkit under it) expects them masked, so that 1/0 gives inf
// rather than SIGFPE. Each export opens a FpuMaskGuard: all traps are masked
// while it lives, and the caller's whole floating-point environment (trap
// mask, rounding mode, raised flags) is back when it goes.
#pragma once

#include <cfenv>

namespace winport {

class FpuMaskGuard {
public:
    FpuMaskGuard();
    ~FpuMaskGuard();
    FpuMaskGuard(const FpuMaskGuard&) = delete;
    FpuMaskGuard& operator=(const FpuMaskGuard&) = delete;

private:
    std::fenv_t saved_;
};

// The exceptions (FE_DIVBYZERO, FE_INVALID, ...) whose traps are enabled now.
int fpu_enabled_traps();

} // namespace winport
