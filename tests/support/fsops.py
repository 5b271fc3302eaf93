"""File calls that the shell has no command for, for the file-system tests. Prints OK, or the
name of the error (EPERM); with "write", the call that failed before it (close:ENOSPC).

  fsops.py rename FROM TO [noreplace|exchange]   rename, or renameat2 with the flag
  fsops.py link FROM TO                          link (no link followed)
  fsops.py write PATH TEXT [fsync|fdatasync]     create or truncate, write, sync as asked, close
  fsops.py tmpfile FOLDER                        open(FOLDER, O_TMPFILE | O_WRONLY)
"""
import ctypes
import errno
import os
import sys

RENAME_FLAGS = {"noreplace": 1, "exchange": 2}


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
                if len(rest) == 3:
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
        else:
            sys.exit(__doc__)
    except OSError as e:
        print((step + ":" if what == "write" else "") + error_name(e.errno))
        return
    print("OK")


if __name__ == "__main__":
    main(sys.argv[1:])
