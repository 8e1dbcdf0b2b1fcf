// Keeps every public header compiling on its own inside the library.
#include "kanforms/kanforms.h"
