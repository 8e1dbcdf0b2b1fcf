// A Firebird server of the test's own on 127.0.0.1: its own root folder
// (configuration, security database, lock folder), a free port and the
// password it sets for SYSDBA. Started by the constructor, stopped and
// removed by the destructor.
#pragma once

#include <sys/types.h>

#include <string>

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

private:
    void start();
    std::string root_;
    std::string failure_;
    std::string password_ = "kat-Serwer-7";
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace kancatalog_test
