#include "fpu.h"

#include <cfenv>

namespace kandlg {

void mask_fpu_exceptions()
{
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // The denormal-operand exception is not part of FE_ALL_EXCEPT: mask it by
    // hand in both units (x87 control word bit 1, MXCSR bit 8).
    unsigned short cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw |= 0x3F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x1F80;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

} // namespace kandlg
