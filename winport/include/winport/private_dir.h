// Folders of this user's own, for files no other user of the machine may
// read, replace or plant a link in (engine locks, pictures taken out of the
// catalogue).
#pragma once

#include <optional>
#include <string>

namespace winport {

// "<base>/Kantemor/<name>", made when missing, where base is the first of
// $XDG_RUNTIME_DIR (absolute, a folder of this user's), the user's cache
// folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache) and, as a last
// resort, "<temporary folder>/Kantemor-<uid>" in place of "<base>/Kantemor".
// Every folder of ours on the way is made with mode 0700 and then checked:
// a real folder (not a link), owned by this user, with no access for
// anyone else (a looser mode of our own folder is narrowed). Nothing when
// no candidate passes; then refusal (when given) names each candidate's
// folder and what is wrong with it ("/tmp/Kantemor-1000 is a symbolic
// link"), candidates separated by "; ".
std::optional<std::string> private_user_dir(const std::string& name, std::string* refusal = nullptr);

// How the refusal's faults are worded: "%1" stands for the folder, "%2"
// for the system's reason. The defaults are the texts above.
struct PrivateDirWords {
    std::string no_folder = "no folder";
    std::string symbolic_link = "%1 is a symbolic link";
    std::string not_a_folder = "%1 is not a folder";
    std::string another_users = "%1 belongs to another user";
    std::string system_reason = "%1: %2";
};
// The same, the faults in the given words (the caller's language).
std::optional<std::string> private_user_dir(const std::string& name, std::string* refusal,
                                            const PrivateDirWords& words);

// Whether path is a real folder owned by this user that no one else can
// enter (narrowing a looser mode of our own); made with mode 0700 first
// when missing.
bool make_private_dir(const std::string& path);
// The same, with what is wrong with path when it is not such a folder
// (empty when it is).
std::string private_dir_fault(const std::string& path);
std::string private_dir_fault(const std::string& path, const PrivateDirWords& words);

} // namespace winport
