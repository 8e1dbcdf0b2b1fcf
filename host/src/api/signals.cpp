// The signals that end a session (a logout, a shutdown, a closed terminal,
// kill): the handler only notes the signal and wakes the waiting loop
// through a pipe; the loop keeps every changed drawing in its recovery file
// and then ends the process with the signal, as its default action would.
#include "api/state.h"

#include "kanhost/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kanhost {
namespace {

volatile std::sig_atomic_t g_ending = 0;
int g_wake[2] = {-1, -1};

extern "C" void on_ending_signal(int sig)
{
    const int saved = errno;
    if (!g_ending)
        g_ending = sig;
    if (g_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

} // namespace

void catch_ending_signals()
{
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wake[0] = g_wake[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    // Whatever the host is doing goes on to the next wait, where the signal
    // is taken.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

int ending_signal_fd() { return g_wake[0]; }

bool ending_signal_noted() { return g_ending != 0; }

void end_if_signalled()
{
    const int sig = g_ending;
    if (!sig)
        return;
    keep_changed_documents();
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

} // namespace kanhost
