// The commands that loaded modules registered, for a window's menus.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kanhost {

// The commands ("C:NAME" functions) that loaded modules registered in the
// active document: the module's name and the command's name without "C:",
// in the order of registration.
std::vector<std::pair<std::string, std::wstring>> module_commands();

} // namespace kanhost
