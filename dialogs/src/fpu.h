// Floating-point exception masking at the library's entry points.
#pragma once

namespace kandlg {

// Masks every floating-point exception of the processor: invalid operation,
// denormal operand, divide by zero, overflow, underflow and precision. A host
// may run with some of them unmasked; the dialogs' arithmetic must not trap.
void mask_fpu_exceptions();

} // namespace kandlg
