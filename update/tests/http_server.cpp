/*
 * A small HTTP/1.0 server on the loopback address that answers one request per connection. The
 * constructor binds a free port and starts an acceptor thread. That thread polls the listening
 * socket and a stop pipe, and gives each accepted connection a thread of its own. Each of those
 * threads reads the request head, logs the path, answers from a copy of the matching document and
 * closes. One mutex guards the documents, the request log, the thread list and the two flags. Held
 * answers wait on the condition variable until release() or shutdown. The destructor sets
 * stopping_, wakes the pipe and every waiter, then joins all threads before closing the
 * descriptors.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kanupdate_test {

namespace {

int bound_socket(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads back which port it chose.
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool send_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a peer that has gone into an error return, instead of a
        // SIGPIPE that would end the whole test process.
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer()
{
    listen_fd_ = bound_socket(&port_);
    // The listen backlog is 16. The pipe serves only to wake the acceptor's poll at shutdown.
    if (listen(listen_fd_, 16) != 0 || pipe(stop_pipe_) != 0)
        throw std::runtime_error("listen");
    acceptor_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    released_cv_.notify_all();
    // The byte written only makes the pipe readable; its value, and a failed write, are ignored.
    if (write(stop_pipe_[1], "x", 1) < 0) {}
    acceptor_.join();
    // A held answer returns now that stopping_ is set, so every connection thread ends and can be
    // joined.
    for (auto& t : connections_)
        t.join();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

std::string TestHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestHttpServer::put(const std::string& path, Document doc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    docs_[path] = std::move(doc);
}

void TestHttpServer::remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    docs_.erase(path);
}

void TestHttpServer::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

void TestHttpServer::hold()
{
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = false;
}

std::vector<std::string> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestHttpServer::serve()
{
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // There is no timeout: the acceptor sleeps until a connection or the stop byte arrives,
        // and an interrupted poll simply polls again.
        if (poll(p, 2, -1) < 0)
            continue;
        // A stop request takes precedence over a connection that is pending at the same time.
        if (p[1].revents)
            return;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The list is guarded because the destructor walks it. It only grows, and its threads are
        // joined only at destruction.
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, fd] {
            answer(fd);
            close(fd);
        });
    }
}

void TestHttpServer::answer(int fd)
{
    std::string request;
    char buf[4096];
    // Only the head is read, up to the blank line; anything after it is ignored. A peer that
    // closes early ends the answer with nothing sent.
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    // For a request line "GET /s.exe HTTP/1.1", the path is what lies between the first and second
    // spaces, "/s.exe".
    auto sp1 = request.find(' ');
    auto sp2 = request.find(' ', sp1 + 1);
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    Document doc;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every path asked for is logged, unknown ones included.
        requests_.push_back(path);
        auto it = docs_.find(path);
        if (it == docs_.end()) {
            doc.status = 404;
            doc.body = "<html>not here</html>";
        } else {
            // The document is copied under the lock, so a put or remove during a slow answer does
            // not change what is being sent.
            doc = it->second;
        }
    }
    std::string head = "HTTP/1.0 " + std::to_string(doc.status) + " " + reason(doc.status) + "\r\n";
    if (doc.send_length)
        head += "Content-Length: " + std::to_string(doc.body.size()) + "\r\n";
    if (!doc.location.empty())
        head += "Location: " + doc.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head.data(), head.size()))
        return;
    // The first part stops at the smallest of the body length and the two limits. For example, a
    // 2000-byte body with hold_after 1000 sends 1000 bytes, and hold_after 0 sends the headers
    // only.
    std::size_t first = std::min({doc.body.size(), doc.hold_after, doc.cut_after});
    if (!send_all(fd, doc.body.data(), first))
        return;
    // A cut ends the answer here. The thread then closes the socket, leaving the body short of its
    // Content-Length.
    if (doc.cut_after != std::string::npos)
        return;
    if (doc.hold_after != std::string::npos) {
        std::unique_lock<std::mutex> lock(mutex_);
        // released_ stays set until hold(), so after one release() later held documents pass
        // straight through.
        released_cv_.wait(lock, [this] { return released_ || stopping_; });
        // At shutdown without a release, the rest of the body is never sent.
        if (stopping_ && !released_)
            return;
    }
    send_all(fd, doc.body.data() + first, doc.body.size() - first);
}

Document relocation(const std::string& address, int status)
{
    Document d;
    d.status = status;
    d.body = "<html>moved to " + address + "</html>";
    d.location = address;
    return d;
}

std::string unreachable_base()
{
    int port = 0;
    // The socket is bound to a free port and closed without ever listening, so connections to that
    // port are refused.
    int fd = bound_socket(&port);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace kanupdate_test
