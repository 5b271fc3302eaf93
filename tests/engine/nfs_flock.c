/* Preloaded by tests: flock as NFS gives it, emulated with byte-range locks, which need a
 * descriptor opened for writing for an exclusive lock and for reading for a shared one; any
 * other is refused with EBADF. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    static int (*real)(int, int);
    if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const int mode = flags & O_ACCMODE;
    if (((operation & LOCK_EX) && mode == O_RDONLY) || ((operation & LOCK_SH) && mode == O_WRONLY)) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
}
