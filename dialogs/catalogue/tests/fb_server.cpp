/*
 * Runs a private Firebird server process for tests, and a TCP relay that can sit in front of it.
 * The FirebirdServer constructor makes a temporary root folder; start() writes the configuration,
 * builds the security database with isql, then forks and execs the server and polls its port until
 * it listens. Any failing step leaves its reason in failure_. SIGSTOP and SIGCONT freeze and
 * resume the server, and the destructor ends it and deletes the root. CountingRelay accepts on its
 * own loopback port and, on a background thread, pairs each client with a new connection to the
 * target, copying bytes until a side closes.
 */
#include "fb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "winport/paths.h"

namespace kancatalog_test {

namespace {

// Binding to port 0 lets the system pick a free port, read back with getsockname; 0 is returned
// when either call fails.
int free_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// True when something accepts a TCP connection on that loopback port.
bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

FirebirdServer::FirebirdServer()
{
    std::string pattern = winport::path_join(winport::temp_dir(), "kanfbserver-XXXXXX");
    // On failure root_ stays empty, so start() is skipped and the destructor removes nothing.
    if (!::mkdtemp(pattern.data())) {
        failure_ = "no temporary folder";
        return;
    }
    root_ = pattern;
    start();
}

void FirebirdServer::start()
{
    namespace fs = std::filesystem;
    // Both the server program and the security schema script are needed; without them failure_
    // explains and nothing runs.
    if (!fs::exists(KAN_FB_SERVER) || !fs::exists(KAN_FB_SECURITY_SQL)) {
        failure_ = "the Firebird server (package firebird3.0-server) is not installed";
        return;
    }
    std::error_code ec;
    // Errors of these folder and copy steps are ignored through ec; later steps report any effect.
    fs::create_directories(root_ + "/intl", ec);
    fs::create_directories(root_ + "/lock", ec);
    fs::copy_file(KAN_FB_INTL, root_ + "/intl/libfbintl.so", ec);
    if (fs::exists(KAN_FB_MESSAGES))
        fs::copy_file(KAN_FB_MESSAGES, root_ + "/firebird.msg", ec);
    port_ = free_port();
    write_text(root_ + "/firebird.conf", "ServerMode = Super\nRemoteServicePort = " + std::to_string(port_) +
                                             "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + root_ +
                                             "/security3.fdb\nAuthServer = Srp\nUserManager = Srp\n");
    // Creates the security database, loads the schema script into it and adds SYSDBA with
    // password_.
    write_text(root_ + "/security.sql", "CREATE DATABASE '" + root_ + "/security3.fdb';\nINPUT " +
                                            KAN_FB_SECURITY_SQL + ";\nCOMMIT;\nCREATE USER SYSDBA PASSWORD '" +
                                            password_ + "' USING PLUGIN Srp;\nCOMMIT;\n");
    // isql's engine uses the root as its home, lock and temporary folder.
    const std::string env = "FIREBIRD='" + root_ + "' FIREBIRD_LOCK='" + root_ + "/lock' FIREBIRD_TMP='" + root_ + "' ";
    const std::string make = env + "'" KAN_ISQL "' -q -user SYSDBA -i '" + root_ + "/security.sql' >'" + root_ +
                             "/security.log' 2>&1";
    if (std::system(make.c_str()) != 0) {
        failure_ = "the security database could not be made";
        return;
    }
    // The server's environment, made before the fork: the child only execs.
    std::vector<std::string> vars = {"FIREBIRD=" + root_, "FIREBIRD_LOCK=" + root_ + "/lock",
                                     "FIREBIRD_TMP=" + root_, "PATH=/usr/sbin:/usr/bin:/bin"};
    std::vector<char*> envp;
    // envp points into the buffers of vars, which must stay alive until execve; both live to the
    // end of this function.
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char* const args[] = {const_cast<char*>(KAN_FB_SERVER), nullptr};
    pid_ = ::fork();
    // The child only execs; _exit(127) ends it without running the parent's copied exit handlers
    // if exec fails.
    if (pid_ == 0) {
        ::execve(KAN_FB_SERVER, args, envp.data());
        ::_exit(127);
    }
    // Up to 1000 tries 10 ms apart, about 10 s, returning as soon as the port accepts; a child
    // that has exited is reaped and ends the wait early.
    for (int i = 0; i < 1000 && pid_ > 0; ++i) {
        if (accepts(port_))
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        ::usleep(10000);
    }
    // Reached on timeout or when the child exited; pid_ is then -1 only in the second case.
    failure_ = "the server did not start listening on 127.0.0.1:" + std::to_string(port_);
}

void FirebirdServer::stop_answering()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void FirebirdServer::answer_again()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

FirebirdServer::~FirebirdServer()
{
    if (pid_ > 0) {
        // A stopped server takes its SIGTERM once it runs again.
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Up to 500 checks 10 ms apart, about 5 s; a server still running then gets SIGKILL and a
        // blocking wait.
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    std::error_code ec;
    if (!root_.empty())
        std::filesystem::remove_all(root_, ec);
}

std::string FirebirdServer::connection(const std::string& path) const
{
    // Host and port joined by "/", then ":" before the database path.
    return "127.0.0.1/" + std::to_string(port_) + ":" + path;
}

CountingRelay::CountingRelay(int target_port) : target_(target_port)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // port_ stays 0 if bind, listen or getsockname fails; port 0 in the bind lets the system
    // choose.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    // The thread starts last, once the listener and port are set.
    thread_ = std::thread([this] { run(); });
}

CountingRelay::~CountingRelay()
{
    // run() checks stop_ on each pass, and poll's 100 ms timeout bounds how long join waits.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string CountingRelay::connection(const std::string& path) const
{
    return "127.0.0.1/" + std::to_string(port_) + ":" + path;
}

void CountingRelay::run()
{
    std::vector<std::pair<int, int>> pairs;  // client, target
    while (!stop_) {
        // The listener is fds[0]; pair i has its client at 1 + 2i and its target at 2 + 2i.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const auto& [client, target] : pairs) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({target, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        // Pairs accepted during this pass have no poll entries yet, so only the first polled pairs
        // are read; the new ones carry over untouched.
        const std::size_t polled = pairs.size();
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++connections_;
                const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a {};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(target_));
                if (::connect(target, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs.emplace_back(client, target);
                } else {
                    ::close(target);
                    ::close(client);
                }
            }
        }
        std::vector<std::pair<int, int>> open(pairs.begin() + static_cast<std::ptrdiff_t>(polled), pairs.end());
        for (std::size_t i = 0; i < polled; ++i) {
            bool alive = true;
            for (int side = 0; side < 2 && alive; ++side) {
                const pollfd& f = fds[1 + 2 * i + side];
                // POLLHUP and POLLERR also lead to a read, which then returns 0 or -1 and ends the
                // pair.
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[65536];
                const ssize_t n = ::read(f.fd, buf, sizeof buf);
                const int other = side == 0 ? pairs[i].second : pairs[i].first;
                // A pair ends on end of stream, a read error, or a write that does not take all n
                // bytes at once; both its sockets are then closed.
                alive = n > 0 && ::write(other, buf, static_cast<size_t>(n)) == n;
            }
            if (alive) {
                open.push_back(pairs[i]);
            } else {
                ::close(pairs[i].first);
                ::close(pairs[i].second);
            }
        }
        // Surviving and newly accepted pairs become the set for the next pass.
        pairs = std::move(open);
    }
    // Pairs still open at stop are closed before the thread returns.
    for (const auto& [client, target] : pairs) {
        ::close(client);
        ::close(target);
    }
}

} // namespace kancatalog_test
