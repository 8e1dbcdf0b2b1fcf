#include "winport/private_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

std::string private_dir_fault(const std::string& path)
{
    if (path.empty())
        return "no folder";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return path + ": " + std::strerror(errno);
    // Checked through the folder itself, so a link put in its place
    // between the two steps is refused, not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return path + " is a symbolic link";
        if (e == ENOTDIR)
            return path + " is not a folder";
        return path + ": " + std::strerror(e);
    }
    struct stat st {};
    std::string fault;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        fault = path + " is not a folder";
    else if (st.st_uid != geteuid())
        fault = path + " belongs to another user";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        fault = path + ": " + std::strerror(errno);
    ::close(fd);
    return fault;
}

bool make_private_dir(const std::string& path)
{
    return private_dir_fault(path).empty();
}

std::optional<std::string> private_user_dir(const std::string& name, std::string* refusal)
{
    std::string bases[3];
    if (const std::string runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty() && owned_folder(runtime))
        bases[0] = path_join(runtime, "Kantemor");
    std::string cache = absolute_env("XDG_CACHE_HOME");
    if (cache.empty()) {
        if (const std::string home = home_dir(); !home.empty())
            cache = path_join(home, ".cache");
    }
    if (!cache.empty() && make_dirs(cache) && owned_folder(cache))
        bases[1] = path_join(cache, "Kantemor");
    bases[2] = path_join(temp_dir(), "Kantemor-" + std::to_string(geteuid()));
    std::string faults;
    for (const std::string& base : bases) {
        if (base.empty())
            continue;
        std::string fault = private_dir_fault(base);
        const std::string dir = path_join(base, name);
        if (fault.empty())
            fault = private_dir_fault(dir);
        if (fault.empty())
            return dir;
        faults += (faults.empty() ? "" : "; ") + fault;
    }
    if (refusal)
        *refusal = faults;
    return std::nullopt;
}

} // namespace winport
