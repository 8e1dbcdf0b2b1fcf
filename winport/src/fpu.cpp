#include "winport/fpu.h"

#include <fenv.h>

namespace winport {

FpuMaskGuard::FpuMaskGuard()
{
    // feholdexcept saves the environment, clears the flags and masks every
    // trap in one step.
    std::feholdexcept(&saved_);
    fedisableexcept(FE_ALL_EXCEPT);
}

FpuMaskGuard::~FpuMaskGuard() { std::fesetenv(&saved_); }

int fpu_enabled_traps() { return fegetexcept(); }

} // namespace winport
