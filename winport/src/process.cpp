#include "winport/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace winport {

namespace {

thread_local int t_error = 0;
thread_local std::string t_loader_text;

void fail(int code) { t_error = code; }

void fail_loader()
{
    const char* e = dlerror();
    t_error = -1;
    t_loader_text = e ? e : "unknown library error";
}

// Exit codes of children reaped here, for a later wait on the same id.
std::mutex g_exits_mutex;
std::map<int, int> g_exits;

int exit_code_of(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The argument vector as execve wants it; the strings stay owned by `words`.
std::vector<char*> argv_of(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A started program begins as a fresh Windows process would: no inherited
// descriptors beyond 0-2, default signal dispositions, nothing blocked.
std::vector<std::string> words_of(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// What posix_spawn is given, made before the call: a detached start makes
// the call in a process that shares our memory, where nothing may allocate.
class SpawnPlan {
public:
    // output_fd, when given, becomes the program's standard output.
    SpawnPlan(const std::string& program, std::vector<char*>& argv, bool new_session, int output_fd = -1)
        : program_(program), argv_(argv)
    {
        posix_spawn_file_actions_init(&fa_);
        if (output_fd >= 0) posix_spawn_file_actions_adddup2(&fa_, output_fd, 1);
        posix_spawn_file_actions_addclosefrom_np(&fa_, 3);
        // A detached program has no console of ours: it must not read the
        // input meant for its caller (the host's own command lines).
        if (new_session) posix_spawn_file_actions_addopen(&fa_, 0, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_init(&attr_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (new_session) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr_, flags);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    ~SpawnPlan()
    {
        posix_spawn_file_actions_destroy(&fa_);
        posix_spawnattr_destroy(&attr_);
    }
    // The started program's id, or 0 with the error in *error.
    int run(int* error)
    {
        pid_t pid = 0;
        int rc = program_.find('/') == std::string::npos
                     ? posix_spawnp(&pid, program_.c_str(), &fa_, &attr_, argv_.data(), environ)
                     : posix_spawn(&pid, program_.c_str(), &fa_, &attr_, argv_.data(), environ);
        if (rc != 0) {
            *error = rc;
            return 0;
        }
        return pid;
    }

private:
    const std::string& program_;
    std::vector<char*>& argv_;
    posix_spawn_file_actions_t fa_;
    posix_spawnattr_t attr_;
};

int spawn(const std::string& program, std::vector<char*>& argv, bool new_session, int* error)
{
    SpawnPlan plan(program, argv, new_session);
    return plan.run(error);
}

// State letter of /proc/<pid>/stat ('R', 'S', 'Z', ...), 0 when unknown.
// Fields of /proc/<pid>/stat after the command name: the state letter
// ('R', 'S', 'Z', ...; 0 when unknown) and the start time in clock ticks.
struct ProcStat {
    char state = 0;
    unsigned long long start = 0;
};

ProcStat proc_stat(int pid)
{
    ProcStat out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return out;
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return out;
    out.state = line[close + 2];
    // The start time is the 22nd field; the state is the 3rd.
    const char* p = line.c_str() + close + 2;
    for (int field = 3; field < 22 && *p; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return out;
        ++p;
    }
    out.start = std::strtoull(p, nullptr, 10);
    return out;
}

char proc_state(int pid) { return proc_stat(pid).state; }

// Start times of the processes started here that are not (or may not stay)
// our children. An id is only a name: once such a process has ended, the
// system may give its id to an unrelated process, which must then neither
// count as ours nor be terminated in its place.
std::mutex g_started_mutex;
std::map<int, unsigned long long> g_started;

void remember_start(int pid)
{
    unsigned long long start = proc_stat(pid).start;
    if (!start) return;
    std::lock_guard<std::mutex> lock(g_started_mutex);
    g_started[pid] = start;
}

// A program seen ended keeps no start time: whatever holds its id later is
// another process, even one started within the same clock tick (the start
// times of /proc count in ticks).
constexpr unsigned long long kEnded = 0;

void remember_end(int pid)
{
    std::lock_guard<std::mutex> lock(g_started_mutex);
    g_started[pid] = kEnded;
}

bool is_another_process(int pid, unsigned long long now_start)
{
    std::lock_guard<std::mutex> lock(g_started_mutex);
    auto it = g_started.find(pid);
    return it != g_started.end() && (it->second == kEnded || now_start != it->second);
}

enum class State { running, ended };

State check(int pid, int* exit_code)
{
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        remember_end(pid);
        int code = exit_code_of(status);
        std::lock_guard<std::mutex> lock(g_exits_mutex);
        g_exits[pid] = code;
        if (exit_code) *exit_code = code;
        return State::ended;
    }
    if (r == 0) return State::running;
    // Not (or no longer) a child of ours: ask the system.
    if (kill(pid, 0) == 0 || errno == EPERM) {
        ProcStat st = proc_stat(pid);
        if (st.state != 'Z' && st.state != 'X' && !is_another_process(pid, st.start)) return State::running;
    }
    remember_end(pid);
    if (exit_code) {
        std::lock_guard<std::mutex> lock(g_exits_mutex);
        auto it = g_exits.find(pid);
        *exit_code = it == g_exits.end() ? -1 : it->second;
    }
    return State::ended;
}

std::string base_name(std::string p)
{
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string exe_name_of(const std::string& proc_dir)
{
    char buf[4096];
    ssize_t n = readlink((proc_dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        return base_name(buf);
    }
    std::ifstream in(proc_dir + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return base_name(first);
}

bool name_matches(const std::string& have, const std::string& want)
{
    if (strcasecmp(have.c_str(), want.c_str()) == 0) return true;
    // "acad.exe" also finds a host whose Linux executable has no ".exe".
    if (want.size() > 4 && strcasecmp(want.c_str() + want.size() - 4, ".exe") == 0)
        return have.size() == want.size() - 4 && strncasecmp(have.c_str(), want.c_str(), have.size()) == 0;
    return false;
}

} // namespace

unsigned long long process_start_time(int pid) { return pid > 0 ? proc_stat(pid).start : 0; }

int start_process(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words = words_of(program, args);
    std::vector<char*> argv = argv_of(words);
    int error = 0;
    int pid = spawn(program, argv, false, &error);
    if (!pid) fail(error);
    return pid;
}

namespace {

int start_detached_writing_to(const std::string& program, const std::vector<std::string>& args, int output_fd)
{
    // A short-lived middle process starts the program and ends at once, so
    // the program is adopted by init and never becomes our zombie. It
    // reports the program's id or the start error through a pipe.
    std::vector<std::string> words = words_of(program, args);
    std::vector<char*> argv = argv_of(words);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail(errno);
        return 0;
    }
    // The middle process shares our memory and we wait while it runs (as
    // vfork does): a copy of a process holding a large drawing would cost
    // the fork its page tables, and every page we write afterwards a fault.
    // It only starts the program and writes to the pipe.
    struct Middle {
        SpawnPlan* plan;
        int fd;
        static int main(void* p)
        {
            auto* m = static_cast<Middle*>(p);
            int error = 0;
            int pid = m->plan->run(&error);
            int msg[2] = {pid, error};
            if (write(m->fd, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) _exit(1);
            _exit(0);
        }
    };
    SpawnPlan plan(program, argv, true, output_fd);
    Middle m{&plan, fds[1]};
    constexpr std::size_t kStack = 256 * 1024;
    void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    // No handler of ours may run in the middle process, which shares our
    // memory: it starts with every signal blocked (the program it starts
    // gets none blocked) and never unblocks them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t middle = stack == MAP_FAILED
                       ? -1
                       : clone(&Middle::main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &m);
    const int clone_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (stack != MAP_FAILED) munmap(stack, kStack);
    if (middle < 0) {
        fail(clone_error);
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    close(fds[1]);
    int msg[2] = {0, EIO};
    ssize_t got;
    do {
        got = read(fds[0], msg, sizeof msg);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    if (got == static_cast<ssize_t>(sizeof msg) && msg[0] > 0) remember_start(msg[0]);
    if (got != static_cast<ssize_t>(sizeof msg) || msg[0] == 0) {
        fail(got == static_cast<ssize_t>(sizeof msg) ? msg[1] : EIO);
        return 0;
    }
    return msg[0];
}

} // namespace

int start_detached(const std::string& program, const std::vector<std::string>& args)
{
    return start_detached_writing_to(program, args, -1);
}

std::optional<int> run_process(const std::string& program, const std::vector<std::string>& args)
{
    int pid = start_process(program, args);
    if (!pid) return std::nullopt;
    int code = -1;
    if (wait_process(pid, -1, &code) != WaitResult::ended) return std::nullopt;
    return code;
}

WaitResult wait_process(int pid, int timeout_ms, int* exit_code)
{
    if (pid <= 0) {
        fail(ESRCH);
        return WaitResult::failed;
    }
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (check(pid, exit_code) == State::ended) return WaitResult::ended;
        if (timeout_ms >= 0 && clock::now() >= deadline) return WaitResult::timed_out;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

bool process_running(int pid)
{
    return pid > 0 && check(pid, nullptr) == State::running;
}

std::vector<int> find_processes(const std::string& exe_name, bool own_only)
{
    std::vector<int> out;
    DIR* d = opendir("/proc");
    if (!d) {
        fail(errno);
        return out;
    }
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        char s = proc_state(static_cast<int>(pid));
        if (s == 0 || s == 'Z' || s == 'X') continue;
        struct stat st;
        if (own_only && (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid())) continue;
        if (name_matches(exe_name_of(dir), exe_name)) out.push_back(static_cast<int>(pid));
    }
    closedir(d);
    return out;
}

bool terminate_process(int pid, int grace_ms)
{
    if (pid <= 0) {
        fail(ESRCH);
        return false;
    }
    if (!process_running(pid)) return true;
    if (kill(pid, SIGTERM) != 0) {
        fail(errno);
        return errno == ESRCH;
    }
    if (wait_process(pid, grace_ms < 0 ? 0 : grace_ms) == WaitResult::ended) return true;
    if (kill(pid, SIGKILL) != 0 && errno != ESRCH) {
        fail(errno);
        return false;
    }
    return wait_process(pid, 5000) == WaitResult::ended;
}

int open_document(const std::string& path, int verdict_ms)
{
    // The opener would take a leading "-" for one of its options.
    std::string arg = !path.empty() && path[0] == '-' ? "./" + path : path;
    // A detached shell waits for the opener and writes its exit status to
    // the pipe; the path is the shell's argument, never part of its script.
    // The opener's own output goes where ours does.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail(errno);
        return 0;
    }
    int pid = start_detached_writing_to("/bin/sh", {"-c", "\"$0\" \"$1\" >&2; echo $?", "xdg-open", arg}, fds[1]);
    close(fds[1]);
    std::string verdict;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(verdict_ms < 0 ? 0 : verdict_ms);
    while (pid && verdict.find('\n') == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count());
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0) break; // still running: showing the document
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            verdict = "-1\n"; // the shell ended without a word
            break;
        }
        verdict.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (!pid || verdict.empty()) return pid;
    const int status = std::atoi(verdict.c_str());
    if (status == 0) return pid;
    // The shell's codes for a program not found or not runnable; the
    // opener's own (3: no viewer for the document, 4: it failed).
    fail(status == 127 ? ENOENT : status == 126 ? EACCES : ENOEXEC);
    return 0;
}

void* load_library(const std::string& path)
{
    dlerror();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) fail_loader();
    return lib;
}

void* library_symbol(void* library, const char* name)
{
    if (!library || !name) {
        fail(EINVAL);
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(library, name);
    if (!sym) fail_loader();
    return sym;
}

void free_library(void* library)
{
    if (library) dlclose(library);
}

int last_error() { return t_error; }

void set_last_error(int code) { t_error = code; }

std::string system_error_text(int code)
{
    char buf[256];
    return strerror_r(code, buf, sizeof buf); // the GNU variant returns the text
}

std::string last_error_text()
{
    if (t_error == -1) return t_loader_text;
    return system_error_text(t_error);
}

} // namespace winport
