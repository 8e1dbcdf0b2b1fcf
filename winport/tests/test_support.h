// Helpers shared by the winport tests: a scratch folder per test and whole-
// file reads and writes that do not go through the code under test.
#pragma once

#include <string>
#include <vector>

namespace winport_test {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries of the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// Names of the entries of any folder, sorted.
std::vector<std::string> list_folder(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// Runs fn in a forked child and returns its wait status. When the tests run
// as root the child first becomes the unprivileged user "nobody", so that
// permissions are honoured.
int run_unprivileged(void (*fn)(void*), void* arg);
// True when the child of run_unprivileged runs under another user id.
bool runs_as_root();
constexpr unsigned kNobody = 65534;

} // namespace winport_test
