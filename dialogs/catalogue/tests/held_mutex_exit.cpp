// Preloaded into a probe (LD_PRELOAD), this ends the process at once, with
// status 86, right after it took the first mutex that lies in the engine's
// shared trace file ("fb12_trace" in the lock folder): a host killed while
// it holds that mutex, without a debugger and without luck. The file is
// recognised when the engine maps it, by the name of the mapped descriptor.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<std::uintptr_t> trace_begin{0}, trace_end{0};

bool is_trace_file(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash && std::strcmp(slash + 1, "fb12_trace") == 0;
}

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void* noted(void* at, size_t length, int fd)
{
    if (at != MAP_FAILED && fd >= 0 && is_trace_file(fd)) {
        trace_begin = reinterpret_cast<std::uintptr_t>(at);
        trace_end = reinterpret_cast<std::uintptr_t>(at) + length;
    }
    return at;
}

} // namespace

extern "C" {

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    return noted(real(addr, length, prot, flags, fd, offset), length, fd);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    return noted(real(addr, length, prot, flags, fd, offset), length, fd);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    const int r = real(mutex);
    const auto at = reinterpret_cast<std::uintptr_t>(mutex);
    if (r == 0 && at >= trace_begin && at < trace_end) {
        static const char said[] = "ended holding the trace file's mutex\n";
        (void)!::write(2, said, sizeof said - 1);
        ::_exit(86);
    }
    return r;
}

} // extern "C"
