/* Preloaded into a program under test: a file system that keeps no modes
 * (FAT through FUSE says ENOSYS, bindfs EPERM). fchmod and fchmodat fail
 * with the errno KAN_NOCHMOD_ERRNO names (ENOSYS when unset). */
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

static int refusal(void)
{
    const char* e = getenv("KAN_NOCHMOD_ERRNO");
    return e && *e ? atoi(e) : ENOSYS;
}

int fchmod(int fd, mode_t mode)
{
    (void)fd;
    (void)mode;
    errno = refusal();
    return -1;
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags)
{
    (void)dirfd;
    (void)path;
    (void)mode;
    (void)flags;
    errno = refusal();
    return -1;
}

int chmod(const char* path, mode_t mode)
{
    (void)path;
    (void)mode;
    errno = refusal();
    return -1;
}
