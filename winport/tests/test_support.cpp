#include "test_support.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace winport_test {

ScratchFolder::ScratchFolder()
{
    const char* t = std::getenv("TMPDIR");
    std::string base = t && *t ? t : "/tmp";
    std::string pattern = base + "/winport-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchFolder::~ScratchFolder()
{
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            chmod(p, 0700); // a test may have made it read-only
            return ::remove(p);
        },
        16, FTW_DEPTH | FTW_PHYS);
    // Folders are visited after their contents, but a read-only folder
    // refuses the removal of its entries until it is writable again.
    if (access(path_.c_str(), F_OK) == 0) {
        std::string cmd = "chmod -R u+rwx '" + path_ + "' && rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
}

std::vector<std::string> ScratchFolder::entries() const { return list_folder(path_); }

std::vector<std::string> list_folder(const std::string& path)
{
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool runs_as_root() { return geteuid() == 0; }

int run_unprivileged(void (*fn)(void*), void* arg)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
        fn(arg);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

namespace {

// Under the Polish test run (LC_ALL=pl_PL.UTF-8) the whole program takes the
// locale from the environment, as a GUI toolkit would, so that everything
// checked here also holds with a "," decimal separator.
struct LocaleFromEnvironment : ::testing::Environment {
    void SetUp() override { std::setlocale(LC_ALL, ""); }
};

const auto* const locale_env = ::testing::AddGlobalTestEnvironment(new LocaleFromEnvironment);

} // namespace

} // namespace winport_test
