/*
 * Creates a folder named `name` for the current user and returns its path, or nothing with errno
 * set. The base is the runtime folder when it is a real directory of this user that group and
 * others cannot write, and otherwise the cache folder. The base is made with make_dirs and the
 * folder with mode 0700. The result is then checked through a descriptor opened without following
 * links, and its mode is narrowed when needed.
 */
#include "winport/own_folder.h"

#include "winport/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

bool absolute(const char* p) { return p && p[0] == '/'; }

// A folder only this user can write into.
bool users_alone(const std::string& path)
{
    struct stat st{};
    // lstat refuses a link in place of the folder; the 022 mask refuses a folder that group or
    // others can write.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

std::string cache_dir()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored.
    if (absolute(cache)) return cache;
    const char* home = std::getenv("HOME");
    if (home && *home) return path_join(home, ".cache");
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return path_join(pw->pw_dir, ".cache");
    return std::string();
}

} // namespace

std::optional<std::string> own_folder(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = absolute(runtime) && users_alone(runtime) ? std::string(runtime) : cache_dir();
    if (base.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    // errno is cleared so a stale value is not reported when make_dirs fails without setting it,
    // for example when a non-directory already stands at the base.
    errno = 0;
    if (!make_dirs(base)) {
        if (!errno) errno = ENOTDIR;
        return std::nullopt;
    }
    const std::string path = path_join(base, name);
    // EEXIST is accepted: whatever already stands there is judged by the open and fstat below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Whatever stands there is checked through the folder itself, never
    // through a link put in its place.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_uid != getuid())
        error = EACCES;
    else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
        error = errno;
    ::close(fd);
    // The saved error is restored after close, which may itself change errno.
    if (error) {
        errno = error;
        return std::nullopt;
    }
    return path;
}

} // namespace winport
