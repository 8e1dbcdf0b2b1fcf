/*
 * Works out the user's message language from the environment as a bare locale name such as
 * "pl_PL", or an empty string when none is set.
 */
#include "winport/language.h"

#include <cstdlib>
#include <cstring>

namespace winport {

namespace {

// "pl_PL.UTF-8@euro" -> "pl_PL"; "C" and "POSIX" name no language.
std::string language_of_locale(const std::string& name)
{
    // When there is no "." or "@", find_first_of gives npos and substr keeps the whole name.
    std::string n = name.substr(0, name.find_first_of(".@"));
    if (n == "C" || n == "POSIX")
        return {};
    return n;
}

} // namespace

std::string environment_language()
{
    // Only the first entry of the colon-separated list is tried; if it is unusable, such as "C",
    // the locale variables decide.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        const std::string first(list, std::strcspn(list, ":"));
        if (std::string language = language_of_locale(first); !language.empty())
            return language;
    }
    // The first variable that is set decides, even when it names no language: LC_ALL="C" gives an
    // empty result without LANG being read.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return language_of_locale(value);
    }
    return {};
}

} // namespace winport
