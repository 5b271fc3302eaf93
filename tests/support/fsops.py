"""File calls that the shell has no command for, for the file-system tests. Prints OK, or the
name of the error (EPERM); with "write", the call that failed before it (close:ENOSPC).

  fsops.py rename FROM TO [noreplace|exchange]   rename, or renameat2 with the flag
  fsops.py link FROM TO                          link (no link followed)
  fsops.py write PATH TEXT [fsync|fdatasync|rename:TO]
                                                 create or truncate, write, sync or rename the
                                                 open file as asked, close
  fsops.py tmpfile FOLDER                        open(FOLDER, O_TMPFILE | O_WRONLY)
  fsops.py locked PATH                           "locked" when another open file holds a lock
                                                 that a write lock meets (F_OFD_GETLK), else
                                                 "unlocked"
  fsops.py hold PATH... -- COMMAND [ARG...]      opens each file for reading and writing, holds
                                                 a write lock from that open (F_OFD_SETLK), as
                                                 the program's writers do, and runs COMMAND
                                                 holding them (sleep 60, say)
"""
import ctypes
import errno
import fcntl
import os
import struct
import sys

RENAME_FLAGS = {"noreplace": 1, "exchange": 2}


def whole_file_lock(kind):
    """A struct flock over the whole file: type, whence, start, length, pid 0."""
    return struct.pack("hhqqi4x", kind, os.SEEK_SET, 0, 0, 0)


def error_name(number):
    if number == errno.EOPNOTSUPP:  # also ENOTSUP on Linux
        return "EOPNOTSUPP"
    return errno.errorcode.get(number, str(number))


def main(args):
    if not args:
        sys.exit(__doc__)
    what, rest = args[0], args[1:]
    try:
        if what == "rename" and len(rest) in (2, 3):
            if len(rest) == 2:
                os.rename(rest[0], rest[1])
            else:
                libc = ctypes.CDLL(None, use_errno=True)
                at_fdcwd = -100
                if libc.renameat2(at_fdcwd, os.fsencode(rest[0]), at_fdcwd, os.fsencode(rest[1]),
                                  RENAME_FLAGS[rest[2]]) != 0:
                    raise OSError(ctypes.get_errno(), "renameat2")
        elif what == "link" and len(rest) == 2:
            os.link(rest[0], rest[1], follow_symlinks=False)
        elif what == "write" and len(rest) in (2, 3):
            step = "open"
            fd = os.open(rest[0], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            try:
                step = "write"
                os.write(fd, rest[1].encode())
                if len(rest) == 3 and rest[2].startswith("rename:"):
                    step = "rename"
                    os.rename(rest[0], rest[2][len("rename:"):])
                elif len(rest) == 3:
                    step = rest[2]
                    getattr(os, rest[2])(fd)
            except OSError:
                try:
                    os.close(fd)
                except OSError:
                    pass
                raise
            step = "close"
            os.close(fd)
        elif what == "tmpfile" and len(rest) == 1:
            os.close(os.open(rest[0], os.O_TMPFILE | os.O_WRONLY, 0o600))
        elif what == "locked" and len(rest) == 1:
            fd = os.open(rest[0], os.O_RDONLY | os.O_NONBLOCK)
            kind = struct.unpack("hh", fcntl.fcntl(fd, fcntl.F_OFD_GETLK, whole_file_lock(fcntl.F_WRLCK))[:4])[0]
            os.close(fd)
            print("unlocked" if kind == fcntl.F_UNLCK else "locked")
            return
        elif what == "hold" and "--" in rest[1:]:
            split = rest.index("--")
            for path in rest[:split]:
                fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
                fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole_file_lock(fcntl.F_WRLCK))
                os.set_inheritable(fd, True)
            os.execvp(rest[split + 1], rest[split + 1:])
        else:
            sys.exit(__doc__)
    except OSError as e:
        print((step + ":" if what == "write" else "") + error_name(e.errno))
        return
    print("OK")


if __name__ == "__main__":
    main(sys.argv[1:])
