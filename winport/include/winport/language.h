// The language a session asks for, in place of GetUserDefaultUILanguage.
#pragma once

#include <string>

namespace winport {

// As gettext reads the environment: the first entry of LANGUAGE, else
// LC_ALL, LC_MESSAGES or LANG without its code set ("pl_PL.UTF-8" gives
// "pl_PL"); empty for "C", "POSIX" or none.
std::string environment_language();

} // namespace winport
