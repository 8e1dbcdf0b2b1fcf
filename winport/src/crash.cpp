#include "winport/crash.h"

#include "winport/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

constexpr char kReportEnd[] = "\nend of report\n";


const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Everything the handler needs is prepared at install time: it must not
// allocate, and the process may be in any state when it runs.
struct State {
    char name[256] = {};
    char path[4096] = {};
    CrashCallbacks callbacks;
    struct sigaction previous[kSignalCount] = {};
    bool installed = false;
    bool own_alt_stack = false;
};

State g_state;
std::atomic<bool> g_reporting{false};
alignas(16) char g_alt_stack[64 * 1024];

int index_of(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// Small async-signal-safe writers.
struct Out {
    int fd;
    bool ok = true;
    void text(const char* s)
    {
        size_t n = std::strlen(s);
        while (n > 0) {
            ssize_t w = ::write(fd, s, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                return;
            }
            s += w;
            n -= static_cast<size_t>(w);
        }
    }
    void number(long long v)
    {
        char buf[24];
        char* p = buf + sizeof buf;
        *--p = 0;
        bool neg = v < 0;
        unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) *--p = '-';
        text(p);
    }
    void hex(uintptr_t v)
    {
        char buf[2 + 2 * sizeof v + 1];
        char* p = buf + sizeof buf;
        *--p = 0;
        do {
            *--p = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        *--p = 'x';
        *--p = '0';
        text(p);
    }
};

void copy_file(Out& out, const char* path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buf[n] = 0;
        out.text(buf);
    }
    ::close(fd);
}

bool write_report(int fd, int sig, const siginfo_t* info)
{
    Out out{fd};
    out.text(g_state.name);
    out.text(" crash report\nsignal: ");
    out.number(sig);
    out.text(" (");
    out.text(signal_name(sig));
    out.text(")\ncode: ");
    out.number(info ? info->si_code : 0);
    out.text("\naddress: ");
    out.hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    out.text("\nprocess: ");
    out.number(getpid());
    out.text("\n\nbacktrace:\n");
    void* frames[128];
    int n = backtrace(frames, 128);
    if (out.ok) backtrace_symbols_fd(frames, n, fd);
    out.text("\nmemory map:\n");
    copy_file(out, "/proc/self/maps");
    // The last line: a report without it was cut short (a full disk, a
    // second crash) and is not offered as a whole one.
    out.text(kReportEnd);
    return out.ok;
}

void report(int sig, const siginfo_t* info)
{
    const CrashCallbacks& cb = g_state.callbacks;
    if (cb.ask && !cb.ask(cb.context, g_state.name)) return;
    // Made afresh: an older report (or whatever stands at its place, such as
    // a planted link) is removed first, and nothing that exists is opened.
    ::unlink(g_state.path);
    int fd = ::open(g_state.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int e = errno;
        if (cb.tell) cb.tell(cb.context, g_state.name, CrashOutcome::cannot_create, g_state.path, e);
        return;
    }
    bool ok = write_report(fd, sig, info);
    int e = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // Half a report is none.
    if (!ok) ::unlink(g_state.path);
    if (cb.tell)
        cb.tell(cb.context, g_state.name, ok ? CrashOutcome::written : CrashOutcome::cannot_write, g_state.path, e);
}

void handler(int sig, siginfo_t* info, void*)
{
    int saved_errno = errno;
    int i = index_of(sig);
    if (g_state.installed && !g_reporting.exchange(true)) report(sig, info);
    // Hand on: the previous disposition comes back, and the signal is
    // delivered to it once this handler returns. A fault raised by an
    // instruction happens again when it is re-run; a sent signal (kill,
    // raise, abort) is sent again.
    if (i >= 0) sigaction(sig, &g_state.previous[i], nullptr);
    if (!info || info->si_code <= 0) raise(sig);
    errno = saved_errno;
}

void copy_text(char* dst, size_t size, const std::string& src)
{
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

std::string file_name(const std::string& name)
{
    std::string n = name.empty() ? "Aplikacja" : name;
    for (char& c : n)
        if (c == '/') c = '_';
    return n;
}

} // namespace

std::string crash_report_path(const std::string& name)
{
    return path_join(temp_dir(), file_name(name) + ".dmp");
}

std::string pending_crash_report_path(const std::string& name) { return crash_report_path(name) + ".new"; }

bool crash_report_pending(const std::string& name)
{
    const std::string path = pending_crash_report_path(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return false;
    // Whole only when it ends as every report ends.
    const size_t n = std::strlen(kReportEnd);
    if (static_cast<size_t>(st.st_size) < n) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char tail[64];
    const bool whole = ::pread(fd, tail, n, st.st_size - static_cast<off_t>(n)) == static_cast<ssize_t>(n) &&
                       std::memcmp(tail, kReportEnd, n) == 0;
    ::close(fd);
    return whole;
}

CrashOutcome keep_pending_crash_report(const std::string& name, int& error)
{
    error = 0;
    // The kept report replaces an older one, as a crash writing it would.
    if (::rename(pending_crash_report_path(name).c_str(), crash_report_path(name).c_str()) == 0)
        return CrashOutcome::written;
    error = errno;
    return CrashOutcome::cannot_write;
}

void discard_pending_crash_report(const std::string& name) { ::unlink(pending_crash_report_path(name).c_str()); }

bool install_crash_handler(const std::string& name, const CrashCallbacks& callbacks)
{
    copy_text(g_state.name, sizeof g_state.name, name.empty() ? "Aplikacja" : name);
    copy_text(g_state.path, sizeof g_state.path,
              callbacks.pending ? pending_crash_report_path(name) : crash_report_path(name));
    g_state.callbacks = callbacks;
    g_reporting = false;
    if (g_state.installed) return true;

    // The first backtrace() loads the unwinder, which allocates: do it now.
    void* frames[4];
    backtrace(frames, 4);

    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours{};
        ours.ss_sp = g_alt_stack;
        ours.ss_size = sizeof g_alt_stack;
        g_state.own_alt_stack = sigaltstack(&ours, nullptr) == 0;
    }

    struct sigaction sa{};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &sa, &g_state.previous[i]) != 0) {
            for (int j = 0; j < i; ++j) sigaction(kSignals[j], &g_state.previous[j], nullptr);
            return false;
        }
    }
    g_state.installed = true;
    return true;
}

void remove_crash_handler()
{
    if (!g_state.installed) return;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction now{};
        // A handler installed after ours may chain to us; it stays, and ours
        // then only hands on.
        if (sigaction(kSignals[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
            now.sa_sigaction == handler)
            sigaction(kSignals[i], &g_state.previous[i], nullptr);
    }
    g_state.installed = false;
    if (g_state.own_alt_stack) {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_alt_stack &&
            !(current.ss_flags & SS_ONSTACK)) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        g_state.own_alt_stack = false;
    }
}

bool crash_handler_installed() { return g_state.installed; }

} // namespace winport
