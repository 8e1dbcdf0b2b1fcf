// A folder of this user's alone, for files that another user of the machine
// must neither block nor plant (locks, for one).
#pragma once

#include <optional>
#include <string>

namespace winport {

// "<base>/<name>", where base is $XDG_RUNTIME_DIR when that is an absolute
// folder of this user's that nobody else can write, else the user's cache
// folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache, else the
// account's home folder + "/.cache"). Made with mode 0700 when missing; one
// that exists must be a folder owned by this user, not a symbolic link, and
// is given mode 0700 when others could reach it. Nothing, with errno set,
// when no such folder can be had.
std::optional<std::string> own_folder(const std::string& name);

} // namespace winport
