// A Firebird server of the test's own on 127.0.0.1: its own root folder
// (configuration, security database, lock folder), a free port and the
// password it sets for SYSDBA. Started by the constructor, stopped and
// removed by the destructor.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace kancatalog_test {

class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Empty when it runs; otherwise why it could not be started.
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    const std::string& password() const { return password_; }
    // "127.0.0.1/<port>:<path>"
    std::string connection(const std::string& path) const;
    // The server stops (SIGSTOP): connections still reach its port and are
    // taken by the system, but nothing answers them until answer_again().
    void stop_answering();
    void answer_again();

private:
    void start();
    std::string root_;
    std::string failure_;
    std::string password_ = "kat-Serwer-7";
    int port_ = 0;
    pid_t pid_ = -1;
};

// A relay on 127.0.0.1 in front of a port: every connection made to port()
// goes on to the target, bytes both ways, and is counted.
class CountingRelay {
public:
    explicit CountingRelay(int target_port);
    ~CountingRelay();
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    // "127.0.0.1/<port>:<path>" through the relay.
    std::string connection(const std::string& path) const;

private:
    void run();
    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kancatalog_test
