/*
 * Makes and checks private folders. private_dir_fault creates a folder with mode 0700 when it is
 * missing. It then checks through a no-follow descriptor that the folder is a directory owned by
 * the effective user, narrowing a mode that is too open. It returns a worded fault, or an empty
 * string on success. private_user_dir tries up to three bases in turn: the runtime folder, the
 * cache folder, and a per-user folder in the temporary folder. It makes each base and `name` under
 * it, and returns the first that passes. Fault texts come from PrivateDirWords templates, with %1
 * for the path and %2 for the reason.
 */
#include "winport/private_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "winport/paths.h"

namespace winport {

namespace {

std::string absolute_env(const char* name)
{
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string home_dir()
{
    std::string home = absolute_env("HOME");
    if (home.empty()) {
        // When HOME is missing or relative, the effective user's account entry is used, and only
        // if it is absolute.
        if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
    }
    return home;
}

// A folder of this user's, whatever its mode (the runtime folder's parent
// rules are the system's own).
bool owned_folder(const std::string& path)
{
    struct stat st {};
    // lstat means a link at the path does not count as this user's folder.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

namespace {

std::string worded(std::string text, const std::string& path, const std::string& reason = std::string())
{
    // Only the first %1 and the first %2 in the template are replaced; a template without them
    // stays as it is.
    for (const auto& [mark, value] : {std::pair<const char*, const std::string&>{"%1", path}, {"%2", reason}}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos)
            text.replace(at, 2, value);
    }
    return text;
}

} // namespace

std::string private_dir_fault(const std::string& path) { return private_dir_fault(path, PrivateDirWords{}); }

std::string private_dir_fault(const std::string& path, const PrivateDirWords& words)
{
    // An empty path gives the no_folder text without touching the file system.
    if (path.empty())
        return words.no_folder;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return worded(words.system_reason, path, std::strerror(errno));
    // Checked through the folder itself, so a link put in its place
    // between the two steps is refused, not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        // The no-follow open fails on a link, so lstat tells that case apart to give the
        // symbolic_link text.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return worded(words.symbolic_link, path);
        if (e == ENOTDIR)
            return worded(words.not_a_folder, path);
        return worded(words.system_reason, path, std::strerror(e));
    }
    struct stat st {};
    std::string fault;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        fault = worded(words.not_a_folder, path);
    else if (st.st_uid != geteuid())
        fault = worded(words.another_users, path);
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        fault = worded(words.system_reason, path, std::strerror(errno));
    ::close(fd);
    return fault;
}

bool make_private_dir(const std::string& path)
{
    return private_dir_fault(path).empty();
}

std::optional<std::string> private_user_dir(const std::string& name, std::string* refusal)
{
    return private_user_dir(name, refusal, PrivateDirWords{});
}

std::optional<std::string> private_user_dir(const std::string& name, std::string* refusal,
                                            const PrivateDirWords& words)
{
    std::string bases[3];
    // The runtime base is used only when the runtime folder belongs to this user; its own mode is
    // left to the system.
    if (const std::string runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty() && owned_folder(runtime))
        bases[0] = path_join(runtime, "Kantemor");
    std::string cache = absolute_env("XDG_CACHE_HOME");
    if (cache.empty()) {
        if (const std::string home = home_dir(); !home.empty())
            cache = path_join(home, ".cache");
    }
    // The cache folder is created first and then used only if this user owns it.
    if (!cache.empty() && make_dirs(cache) && owned_folder(cache))
        bases[1] = path_join(cache, "Kantemor");
    // The temporary base is always tried and is named per effective user id, so users sharing the
    // temporary folder do not collide.
    bases[2] = path_join(temp_dir(), "Kantemor-" + std::to_string(geteuid()));
    std::string faults;
    for (const std::string& base : bases) {
        if (base.empty())
            continue;
        // The folder under the base is tried only when the base passes; otherwise the base's fault
        // is recorded for this base.
        std::string fault = private_dir_fault(base, words);
        const std::string dir = path_join(base, name);
        if (fault.empty())
            fault = private_dir_fault(dir, words);
        if (fault.empty())
            return dir;
        faults += (faults.empty() ? "" : "; ") + fault;
    }
    // The faults of every base tried are joined with "; ".
    if (refusal)
        *refusal = faults;
    return std::nullopt;
}

} // namespace winport
