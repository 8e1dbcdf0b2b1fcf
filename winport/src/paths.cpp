/*
 * Holds path helpers for a Linux-style system. They find the executable's or a module's folder
 * through /proc and dladdr. They find per-user configuration, data and temporary folders from the
 * XDG variables, falling back to HOME and then the account's entry. They also create folder
 * chains, join paths, read whole or size-limited files, and replace files through FileReplacement,
 * setting errno when that fails. The functions share no state.
 */
#include "winport/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

// The size check keeps a lone "/" from being stripped to nothing; "a//" becomes "a".
std::string strip_slash(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// "a/b" gives "a", "/a" gives "/", and "a" gives ".". A trailing slash is treated as the
// separator, so callers strip it first.
std::string dir_of(const std::string& p)
{
    auto pos = p.rfind('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return p.substr(0, pos);
}

} // namespace

std::string exe_dir()
{
    char buf[4096];
    // readlink writes no terminator, so one byte is kept back for it; on failure the folder is
    // ".".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return dir_of(buf);
}

std::string module_dir(const void* address_in_module)
{
    Dl_info info{};
    // A null address, or one dladdr cannot place, falls back to the executable's folder.
    if (!address_in_module || !dladdr(address_in_module, &info) || !info.dli_fname)
        return exe_dir();
    char resolved[4096];
    // realpath resolves links so the real file's folder is given; if it fails, the name as loaded
    // is used.
    if (realpath(info.dli_fname, resolved)) return dir_of(resolved);
    return dir_of(info.dli_fname);
}

std::string appdata_dir()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored.
    if (x && *x == '/') return strip_slash(x);
    const char* h = std::getenv("HOME");
    if (h && *h) return path_join(strip_slash(h), ".config");
    // Started without an environment (a service, a test harness): the
    // account's home folder still holds the user's settings.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return path_join(strip_slash(pw->pw_dir), ".config");
    return "/tmp";
}

std::string user_data_dir()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return path_join(strip_slash(data), "Kantemor");
    const char* home = std::getenv("HOME");
    // With no HOME the result is "/.local/share/" plus the fixed folder name, since path_join("/",
    // ".local/share") keeps one slash.
    return path_join(path_join(home && *home ? strip_slash(home) : std::string("/"), ".local/share"), "Kantemor");
}

std::string temp_dir()
{
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return strip_slash(t);
    return "/tmp";
}

bool file_exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

bool make_dirs(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st{};
    // An existing path succeeds only if it is a directory; an existing file gives false.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = dir_of(strip_slash(path));
    // For "a/b/c" the parent "a/b" is made first, and then "a". The parent's result is ignored,
    // because the mkdir below fails if the parent is missing. Recursion stops at "." and "/".
    if (parent != path && parent != "." && parent != "/") make_dirs(parent);
    // EEXIST covers a folder made in the meantime; the second stat confirms that a directory
    // stands there.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

std::string path_join(const std::string& a, const std::string& b)
{
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool as = a.back() == '/', bs = b.front() == '/';
    // "a/" + "/b" drops one slash to give "a/b"; "a" + "b" adds one.
    if (as && bs) return a + b.substr(1);
    if (as || bs) return a + b;
    return a + "/" + b;
}

std::optional<std::string> read_file_bytes(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // Interrupted reads are retried; errno is saved across close so the caller sees the
            // read's error.
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

SmallFile read_small_file(const std::string& path, std::size_t limit)
{
    SmallFile out;
    // O_NONBLOCK keeps the open of a FIFO or device from hanging before it is refused as not
    // regular. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        out.fault = SmallFileFault::cannot_open;
        out.error = errno;
        return out;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.fault = SmallFileFault::not_regular;
        ::close(fd);
        return out;
    }
    // The fstat size is only a first check: the file may grow, so the loop below reads at most
    // limit + 1 bytes.
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        out.fault = SmallFileFault::too_large;
        ::close(fd);
        return out;
    }
    std::string data;
    char buf[65536];
    while (data.size() <= limit) {
        // With limit 10, at most 11 bytes are asked for; if 11 arrive, the loop ends and the size
        // check below reports too_large.
        const std::size_t want = std::min(sizeof buf, limit + 1 - data.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.fault = SmallFileFault::read_failed;
            out.error = errno;
            ::close(fd);
            return out;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (data.size() > limit) {
        out.fault = SmallFileFault::too_large;
        return out;
    }
    out.bytes = std::move(data);
    return out;
}

namespace {

bool replace_with(const std::string& path, std::string_view data, const FileReplacement::Options& options)
{
    FileReplacement r(path, options);
    if (r.write(data) && r.commit()) return true;
    // errno takes FileReplacement's own error so callers of the wrappers can see why it failed.
    errno = r.error();
    return false;
}

} // namespace

bool write_file_replacing(const std::string& path, std::string_view data)
{
    return replace_with(path, data, FileReplacement::Options{});
}

bool write_file_in_folder(const std::string& path, std::string_view data)
{
    FileReplacement::Options options;
    // This differs from write_file_replacing only in FileReplacement's follow_link option.
    options.follow_link = false;
    return replace_with(path, data, options);
}

} // namespace winport
