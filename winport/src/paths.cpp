#include "winport/paths.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

std::string strip_slash(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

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
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return dir_of(buf);
}

std::string module_dir(const void* address_in_module)
{
    Dl_info info{};
    if (!address_in_module || !dladdr(address_in_module, &info) || !info.dli_fname)
        return exe_dir();
    char resolved[4096];
    if (realpath(info.dli_fname, resolved)) return dir_of(resolved);
    return dir_of(info.dli_fname);
}

std::string appdata_dir()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && *x == '/') return strip_slash(x);
    const char* h = std::getenv("HOME");
    if (h && *h) return path_join(strip_slash(h), ".config");
    // Started without an environment (a service, a test harness): the
    // account's home folder still holds the user's settings.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return path_join(strip_slash(pw->pw_dir), ".config");
    return "/tmp";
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
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = dir_of(strip_slash(path));
    if (parent != path && parent != "." && parent != "/") make_dirs(parent);
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

std::string path_join(const std::string& a, const std::string& b)
{
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool as = a.back() == '/', bs = b.front() == '/';
    if (as && bs) return a + b.substr(1);
    if (as || bs) return a + b;
    return a + "/" + b;
}

} // namespace winport
