// What happens to the entries of one folder, as the kernel tells it
// (inotify): a test sees how a file was written from outside the code that
// wrote it, with no counter of that code's own.
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace winport_test {

class FolderWatch {
public:
    // What befell one name since it was last asked about.
    struct Events {
        int renamed_onto = 0;  // another entry renamed to the name (a replacement)
        int created = 0;       // the name made anew (open with O_CREAT, a link)
        int written = 0;       // the file of that name written in place
    };

    explicit FolderWatch(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            watch_ = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE);
    }
    ~FolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return fd_ >= 0 && watch_ >= 0; }

    // The events of the name so far; the next call counts from here.
    Events take(const std::string& name)
    {
        drain();
        Events e = seen_[name];
        seen_.erase(name);
        return e;
    }

private:
    // The kernel queues an event as the call that causes it returns: what
    // the code under test did is all in the queue by now.
    void drain()
    {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len > 0) {
                    Events& e = seen_[ev->name];
                    if (ev->mask & IN_MOVED_TO)
                        ++e.renamed_onto;
                    if (ev->mask & IN_CREATE)
                        ++e.created;
                    if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE))
                        ++e.written;
                }
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    int fd_;
    int watch_ = -1;
    std::map<std::string, Events> seen_;
};

} // namespace winport_test
