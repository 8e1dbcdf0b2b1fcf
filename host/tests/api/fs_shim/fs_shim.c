/* Preloaded into a program under test, a file system with fewer powers:
 * KAN_NOCHMOD_ERRNO=<errno> makes fchmod, fchmodat and chmod fail with it
 * (a file system that keeps no modes: FAT through FUSE says ENOSYS, bindfs
 * EPERM); KAN_NO_TMPFILE=1 makes an open of an unnamed temporary
 * (O_TMPFILE) fail with EOPNOTSUPP, as on a file system without them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>

static int chmod_refusal(void)
{
    const char* e = getenv("KAN_NOCHMOD_ERRNO");
    return e && *e ? atoi(e) : 0;
}

static int tmpfile_refused(int flags)
{
    const char* e = getenv("KAN_NO_TMPFILE");
    return e && *e == '1' && (flags & O_TMPFILE) == O_TMPFILE;
}

int fchmod(int fd, mode_t mode)
{
    static int (*real)(int, mode_t);
    if (chmod_refusal()) {
        errno = chmod_refusal();
        return -1;
    }
    if (!real)
        real = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    return real(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags)
{
    static int (*real)(int, const char*, mode_t, int);
    if (chmod_refusal()) {
        errno = chmod_refusal();
        return -1;
    }
    if (!real)
        real = (int (*)(int, const char*, mode_t, int))dlsym(RTLD_NEXT, "fchmodat");
    return real(dirfd, path, mode, flags);
}

int chmod(const char* path, mode_t mode)
{
    static int (*real)(const char*, mode_t);
    if (chmod_refusal()) {
        errno = chmod_refusal();
        return -1;
    }
    if (!real)
        real = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "chmod");
    return real(path, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    static int (*real)(int, const char*, int, ...);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    if (tmpfile_refused(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!real)
        real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return real(dirfd, path, flags, mode);
}

/* The same call under its large-file name (one function in this libc). */
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
