// A small HTTP server on 127.0.0.1 for the updater's tests: fixed documents
// by path, optionally held back after a number of bytes until released, or
// cut off there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kanupdate_test {

struct Document {
    int status = 200;
    std::string body;
    bool send_length = true;
    // After this many bytes of the body: wait for release() ...
    std::size_t hold_after = std::string::npos;
    // ... or close the connection.
    std::size_t cut_after = std::string::npos;
    // Sent as the Location header when not empty (with a status of 3xx).
    std::string location{};
};

// A relocation to address, with a page of its own that is not the document.
Document relocation(const std::string& address, int status = 302);

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    void put(const std::string& path, Document doc);
    void remove(const std::string& path);
    // Lets held documents go on.
    void release();
    // Holds documents again after a release.
    void hold();
    // The paths asked for, in order.
    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(int fd);

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    bool stopping_ = false;
    std::map<std::string, Document> docs_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// An address on 127.0.0.1 where nothing listens.
std::string unreachable_base();

} // namespace kanupdate_test
