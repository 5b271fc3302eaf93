// vcfuse: a pass-through FUSE file system for tests, with options that make it behave as some
// real file systems do. Everything is done on the folder BACKING as this process's user
// (root, in the tests); the kernel checks permissions (default_permissions), and files made
// through the mount belong to the caller.
//
//   vcfuse [options] BACKING MOUNTPOINT
//
//   --fail-close-if PATH  while PATH exists (any entry; PATH lies outside the mount), the close
//                         (flush) of an open file that was written through it, and its fsync
//                         or fdatasync, report ENOSPC; the bytes written stay in the backing
//                         file (NFS, and FUSE stores that are full, report a lost write so)
//   --fail-close-once-renamed
//                         the close (flush) of an open file that was written through it, and
//                         its fsync or fdatasync, report ENOSPC once the file was renamed or
//                         given another name while it was open (a store whose write-back
//                         fails only at the last close, after the file took its name)
//   --no-link             link() fails with EPERM, and a rename with flags (RENAME_NOREPLACE,
//                         RENAME_EXCHANGE) with EINVAL (exfat-fuse, fusefat)
//   --no-rename-flags     a rename with flags fails with EINVAL, while links work (NFS)
//   --ignore-case         names are compared ignoring ASCII case (exFAT, FAT): "A.JPG" finds
//                         the stored "a.jpg"; creating a name that exists in another spelling
//                         opens that file; renaming onto one replaces it and keeps its stored
//                         spelling; a rename that changes only case renames; listings show the
//                         stored spelling; each spelling that is not the stored one has an
//                         inode number of its own (as exfat-fuse gives)
//   --unstable-ino        every inode number changes at each SIGUSR1 to the process, while the
//                         files keep their content (sshfs, FAT through FUSE: numbers change when
//                         an inode leaves the cache). The signal is handled before any request
//                         made after kill() returned.
//   --reuse-ino           a file made through the mount (file, folder, link, node) takes the
//                         inode number of the last file whose last name was removed or renamed
//                         over through it, as ext4 and stores that number files by their place
//                         do at once (there, another program may take the number first)
//   --pid-file PATH       the serving process's id goes into PATH once the mount is in place
//   --foreground          stay in the foreground (else vcfuse returns once the file system is
//                         mounted, and serves it from the background)
//   --debug               libfuse's trace of every request on the standard error (with
//                         --foreground)
//
// Attributes and names are never cached by the kernel (timeouts of 0), so that every stat
// shows what the options make of it. flock and POSIX locks are the kernel's own (local to the
// machine). There is no O_TMPFILE (libfuse 3.14 has none): open(O_TMPFILE) fails with
// EOPNOTSUPP. Unmount with `umount MOUNTPOINT` (or fusermount3 -u); the process then ends.
#define FUSE_USE_VERSION 314
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace {

struct Options {
    std::string backing;  // absolute, no '/' at the end (unless it is "/")
    std::string failCloseIf;
    bool failCloseOnceRenamed = false;
    bool noLink = false;
    bool noRenameFlags = false;
    bool ignoreCase = false;
    bool unstableIno = false;
    bool reuseIno = false;
} options;

// Inode numbers: the backing file's, a number of its own for a spelling that is not the
// stored one, and an offset for each SIGUSR1 under --unstable-ino.
constexpr uint64_t kSpellingBase = uint64_t{1} << 36;
constexpr uint64_t kGenerationStep = uint64_t{1} << 40;
std::atomic<uint64_t> generation{0};
std::map<std::tuple<std::string, dev_t, ino_t>, uint64_t> spellings;  // one thread serves requests
// --reuse-ino: the numbers given to backing files, the number last freed, and the next number for
// a backing file whose own number was given to another.
std::map<std::pair<dev_t, ino_t>, uint64_t> reused;
std::optional<uint64_t> freed;
constexpr uint64_t kFreshBase = uint64_t{1} << 35;
uint64_t nextFresh = kFreshBase;
// --fail-close-once-renamed: the backing files renamed or linked through the mount.
std::set<std::pair<dev_t, ino_t>> renamed;

void Renumber(int) { generation.fetch_add(1); }

// An open file: the backing descriptor, and whether anything was written through it.
struct OpenFile {
    int fd = -1;
    bool written = false;
};

OpenFile* Of(fuse_file_info* fi) { return reinterpret_cast<OpenFile*>(fi->fh); }

int Fail() { return -errno; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A path of the mount ("/a/B") in the backing folder. stored is the path as the backing
// folder spells it where a component was found in another spelling (--ignore-case), else as
// asked; found tells whether every component exists.
struct Resolved {
    std::string backing;
    std::string stored;
    bool found = true;
};

Resolved Resolve(const char* path) {
    Resolved r;
    if (!options.ignoreCase) {
        r.stored = path;
        r.backing = options.backing == "/" ? r.stored : options.backing + r.stored;
        struct stat st {};
        r.found = ::lstat(r.backing.c_str(), &st) == 0;
        return r;
    }
    std::string dir = options.backing;
    const std::string asked = path;
    size_t at = 1;
    while (at <= asked.size()) {
        size_t end = asked.find('/', at);
        if (end == std::string::npos) end = asked.size();
        std::string name = asked.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        const std::string base = dir == "/" ? "" : dir;
        struct stat st {};
        if (r.found && ::lstat((base + "/" + name).c_str(), &st) != 0) {
            r.found = false;
            if (DIR* listing = ::opendir(dir.c_str())) {
                while (const dirent* entry = ::readdir(listing)) {
                    if (SameIgnoringCase(entry->d_name, name.c_str())) {
                        name = entry->d_name;
                        r.found = true;
                        break;
                    }
                }
                ::closedir(listing);
            }
        }
        dir = base + "/" + name;
        r.stored += "/" + name;
    }
    if (r.stored.empty()) r.stored = "/";
    r.backing = dir;
    return r;
}

uint64_t Number(const char* asked, const std::string& stored, dev_t dev, ino_t ino) {
    uint64_t number = ino;
    if (const auto given = reused.find({dev, ino}); given != reused.end()) number = given->second;
    else if (options.reuseIno &&
             std::any_of(reused.begin(), reused.end(), [&](const auto& e) { return e.second == ino; }))
        number = reused[{dev, ino}] = nextFresh++;  // no two files show one number
    if (asked && stored != asked) {
        auto [it, added] = spellings.try_emplace({asked, dev, ino}, kSpellingBase + spellings.size());
        number = it->second;
    }
    return options.unstableIno ? number + generation.load() * kGenerationStep : number;
}

// A file made through the mount belongs to the caller (its group is the folder's where the
// folder has the set-group-ID bit, as the backing file system made it).
void GiveToCaller(const std::string& backing, int fd) {
    const fuse_context* caller = fuse_get_context();
    struct stat parent {};
    gid_t gid = caller->gid;
    if (::lstat(ParentOf(backing).c_str(), &parent) == 0 && (parent.st_mode & S_ISGID)) gid = static_cast<gid_t>(-1);
    if (fd >= 0) (void)::fchown(fd, caller->uid, gid);
    else (void)::lchown(backing.c_str(), caller->uid, gid);
}

// --reuse-ino: a file about to lose its last name frees its number; a new file takes it.
void Freeing(const char* path, const Resolved& r) {
    struct stat st {};
    if (!options.reuseIno || ::lstat(r.backing.c_str(), &st) != 0 || st.st_nlink != 1) return;
    freed =
        Number(path, r.stored, st.st_dev, st.st_ino) - (options.unstableIno ? generation.load() * kGenerationStep : 0);
    reused.erase({st.st_dev, st.st_ino});
}

void Made(const std::string& backing) {
    struct stat st {};
    if (!freed || ::lstat(backing.c_str(), &st) != 0) return;
    reused[{st.st_dev, st.st_ino}] = *freed;
    freed.reset();
}

// Whether a close or sync of the open file reports no room now.
bool NoRoom(const OpenFile& file) {
    struct stat st {};
    if (!file.written) return false;
    if (options.failCloseOnceRenamed && ::fstat(file.fd, &st) == 0 && renamed.count({st.st_dev, st.st_ino}) != 0)
        return true;
    return !options.failCloseIf.empty() && ::lstat(options.failCloseIf.c_str(), &st) == 0;
}

// --fail-close-once-renamed: the backing file at path is renamed or linked now (renamed), or
// loses a name (not: its number may be taken by another file).
void Renaming(const std::string& backing, bool renaming = true) {
    struct stat st {};
    if (!options.failCloseOnceRenamed || ::lstat(backing.c_str(), &st) != 0) return;
    if (renaming) renamed.insert({st.st_dev, st.st_ino});
    else renamed.erase({st.st_dev, st.st_ino});
}

void* Init(fuse_conn_info* conn, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_WRITEBACK_CACHE);
    return nullptr;
}

int Getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi) {
        if (::fstat(Of(fi)->fd, st) != 0) return Fail();
        if (!path) {
            st->st_ino = Number(nullptr, "", st->st_dev, st->st_ino);
            return 0;
        }
        st->st_ino = Number(path, Resolve(path).stored, st->st_dev, st->st_ino);
        return 0;
    }
    const Resolved r = Resolve(path);
    if (::lstat(r.backing.c_str(), st) != 0) return Fail();
    st->st_ino = Number(path, r.stored, st->st_dev, st->st_ino);
    return 0;
}

int Readlink(const char* path, char* buf, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t n = ::readlink(Resolve(path).backing.c_str(), buf, size - 1);
    if (n < 0) return Fail();
    buf[n] = '\0';
    return 0;
}

int Mknod(const char* path, mode_t mode, dev_t rdev) {
    const Resolved r = Resolve(path);
    if (options.ignoreCase && r.found) return -EEXIST;
    if (::mknod(r.backing.c_str(), mode, rdev) != 0) return Fail();
    GiveToCaller(r.backing, -1);
    Made(r.backing);
    return 0;
}

int Mkdir(const char* path, mode_t mode) {
    const Resolved r = Resolve(path);
    if (options.ignoreCase && r.found) return -EEXIST;
    if (::mkdir(r.backing.c_str(), mode) != 0) return Fail();
    GiveToCaller(r.backing, -1);
    Made(r.backing);
    return 0;
}

int Unlink(const char* path) {
    const Resolved r = Resolve(path);
    Freeing(path, r);
    Renaming(r.backing, false);
    return ::unlink(r.backing.c_str()) == 0 ? 0 : Fail();
}

int Rmdir(const char* path) { return ::rmdir(Resolve(path).backing.c_str()) == 0 ? 0 : Fail(); }

int Symlink(const char* target, const char* path) {
    const Resolved r = Resolve(path);
    if (options.ignoreCase && r.found) return -EEXIST;
    if (::symlink(target, r.backing.c_str()) != 0) return Fail();
    GiveToCaller(r.backing, -1);
    Made(r.backing);
    return 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
    if ((options.noLink || options.noRenameFlags) && flags != 0) return -EINVAL;
    const Resolved f = Resolve(from), t = Resolve(to);
    std::string target = t.backing;
    // A new spelling of the same entry: the entry takes the spelling asked for.
    if (options.ignoreCase && t.found && f.backing == t.backing && LastOf(t.stored) != LastOf(to))
        target = ParentOf(t.backing) + "/" + LastOf(to);
    else if (t.found && f.backing != t.backing && !(flags & (RENAME_NOREPLACE | RENAME_EXCHANGE))) Freeing(to, t);
    if (t.found && f.backing != t.backing && !(flags & (RENAME_NOREPLACE | RENAME_EXCHANGE)))
        Renaming(t.backing, false);
    Renaming(f.backing);
    return ::renameat2(AT_FDCWD, f.backing.c_str(), AT_FDCWD, target.c_str(), flags) == 0 ? 0 : Fail();
}

int Link(const char* from, const char* to) {
    if (options.noLink) return -EPERM;
    const Resolved f = Resolve(from), t = Resolve(to);
    if (options.ignoreCase && t.found) return -EEXIST;
    Renaming(f.backing);
    return ::link(f.backing.c_str(), t.backing.c_str()) == 0 ? 0 : Fail();
}

int Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi) return ::fchmod(Of(fi)->fd, mode) == 0 ? 0 : Fail();
    return ::chmod(Resolve(path).backing.c_str(), mode) == 0 ? 0 : Fail();
}

int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi) return ::fchown(Of(fi)->fd, uid, gid) == 0 ? 0 : Fail();
    return ::lchown(Resolve(path).backing.c_str(), uid, gid) == 0 ? 0 : Fail();
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi) {
        if (::ftruncate(Of(fi)->fd, size) != 0) return Fail();
        Of(fi)->written = true;
        return 0;
    }
    const int fd = ::open(Resolve(path).backing.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail();
    const int result = ::ftruncate(fd, size) == 0 ? 0 : Fail();
    ::close(fd);
    return result;
}

int Keep(int fd, fuse_file_info* fi) {
    auto* file = new OpenFile;
    file->fd = fd;
    fi->fh = reinterpret_cast<uint64_t>(file);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(Resolve(path).backing.c_str(), fi->flags | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? Fail() : Keep(fd, fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    const Resolved r = Resolve(path);
    const int flags = fi->flags | O_NOFOLLOW | O_CLOEXEC;
    // A name that exists in another spelling opens that file.
    if (options.ignoreCase && r.found) {
        const int fd = ::open(r.backing.c_str(), flags, mode);
        return fd < 0 ? Fail() : Keep(fd, fi);
    }
    int fd = ::open(r.backing.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
        GiveToCaller(r.backing, fd);
        Made(r.backing);
        return Keep(fd, fi);
    }
    if (errno != EEXIST || (fi->flags & O_EXCL)) return Fail();
    fd = ::open(r.backing.c_str(), flags & ~O_CREAT);
    return fd < 0 ? Fail() : Keep(fd, fi);
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(Of(fi)->fd, buf, size, offset);
    return n < 0 ? Fail() : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(Of(fi)->fd, buf, size, offset);
    if (n < 0) return Fail();
    Of(fi)->written = true;
    return static_cast<int>(n);
}

int Statfs(const char*, struct statvfs* st) { return ::statvfs(options.backing.c_str(), st) == 0 ? 0 : Fail(); }

int Flush(const char*, fuse_file_info* fi) {
    if (NoRoom(*Of(fi))) return -ENOSPC;
    const int copy = ::dup(Of(fi)->fd);
    if (copy < 0) return Fail();
    return ::close(copy) == 0 ? 0 : Fail();
}

int Release(const char*, fuse_file_info* fi) {
    OpenFile* file = Of(fi);
    ::close(file->fd);
    delete file;
    return 0;
}

int Fsync(const char*, int datasync, fuse_file_info* fi) {
    if (NoRoom(*Of(fi))) return -ENOSPC;
    const int fd = Of(fi)->fd;
    return (datasync ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : Fail();
}

// An open folder keeps the path it was opened by (later calls may come without one).
int Opendir(const char* path, fuse_file_info* fi) {
    fi->fh = reinterpret_cast<uint64_t>(new std::string(path));
    return 0;
}

int Releasedir(const char*, fuse_file_info* fi) {
    delete reinterpret_cast<std::string*>(fi->fh);
    return 0;
}

int Readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
    const std::string& path = *reinterpret_cast<std::string*>(fi->fh);
    const Resolved r = Resolve(path.c_str());
    struct stat folder {};
    if (::lstat(r.backing.c_str(), &folder) != 0) return Fail();
    DIR* listing = ::opendir(r.backing.c_str());
    if (!listing) return Fail();
    const std::string asked = path == "/" ? "" : path;
    const std::string stored = r.stored == "/" ? "" : r.stored;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat st {};
        st.st_mode = DTTOIF(entry->d_type);
        st.st_ino =
            Number((asked + "/" + entry->d_name).c_str(), stored + "/" + entry->d_name, folder.st_dev, entry->d_ino);
        if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(listing);
    return 0;
}

int Utimens(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
    if (fi) return ::futimens(Of(fi)->fd, tv) == 0 ? 0 : Fail();
    return ::utimensat(AT_FDCWD, Resolve(path).backing.c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int Fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    if (!fi) return -EOPNOTSUPP;
    if (::fallocate(Of(fi)->fd, mode, offset, length) != 0) return Fail();
    Of(fi)->written = true;
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vcfuse [--fail-close-if PATH] [--fail-close-once-renamed] [--no-link] [--no-rename-flags]\n"
                 "              [--ignore-case] [--unstable-ino] [--reuse-ino]\n"
                 "              [--pid-file PATH] [--foreground] [--debug] BACKING MOUNTPOINT\n");
    return 2;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pidFile;
    bool foreground = false, debug = false;
    std::string places[2];
    int placed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fail-close-if" && i + 1 < argc) options.failCloseIf = Absolute(argv[++i]);
        else if (arg == "--fail-close-once-renamed") options.failCloseOnceRenamed = true;
        else if (arg == "--pid-file" && i + 1 < argc) pidFile = Absolute(argv[++i]);
        else if (arg == "--no-link") options.noLink = true;
        else if (arg == "--no-rename-flags") options.noRenameFlags = true;
        else if (arg == "--ignore-case") options.ignoreCase = true;
        else if (arg == "--unstable-ino") options.unstableIno = true;
        else if (arg == "--reuse-ino") options.reuseIno = true;
        else if (arg == "--foreground") foreground = true;
        else if (arg == "--debug") debug = true;
        else if (!arg.empty() && arg[0] != '-' && placed < 2) places[placed++] = arg;
        else return Usage();
    }
    if (placed != 2) return Usage();
    std::string mountpoint;
    for (int i = 0; i < 2; ++i) {
        char* real = ::realpath(places[i].c_str(), nullptr);
        struct stat st {};
        if (!real || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "vcfuse: %s is not a folder\n", places[i].c_str());
            std::free(real);
            return 1;
        }
        (i == 0 ? options.backing : mountpoint) = real;
        std::free(real);
    }
    ::umask(0);  // the modes asked for are already masked by the caller's umask

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = Getattr;
    ops.readlink = Readlink;
    ops.mknod = Mknod;
    ops.mkdir = Mkdir;
    ops.unlink = Unlink;
    ops.rmdir = Rmdir;
    ops.symlink = Symlink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.truncate = Truncate;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = Statfs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.opendir = Opendir;
    ops.readdir = Readdir;
    ops.releasedir = Releasedir;
    ops.utimens = Utimens;
    ops.fallocate = Fallocate;

    char name[] = "vcfuse", dashO[] = "-o", dashD[] = "-d";
    char mountOptions[] = "allow_other,default_permissions,fsname=vcfuse,subtype=vcfuse";
    char* fuseArgv[] = {name, dashO, mountOptions, dashD, nullptr};
    fuse_args args = FUSE_ARGS_INIT(debug ? 4 : 3, fuseArgv);
    // Mounted by the serving process; the first one returns once the mount is in place (or
    // failed), and the id in the pid file is written by then.
    int ready[2] = {-1, -1};
    if (!foreground) {
        if (::pipe(ready) != 0) return 1;
        const pid_t child = ::fork();
        if (child < 0) return 1;
        if (child > 0) {
            ::close(ready[1]);
            char status = 1;
            return ::read(ready[0], &status, 1) == 1 ? status : 1;
        }
        ::close(ready[0]);
        ::setsid();
    }
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fs) return 1;
    if (fuse_mount(fs, mountpoint.c_str()) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    fuse_session* session = fuse_get_session(fs);
    fuse_set_signal_handlers(session);
    struct sigaction renumber {};
    renumber.sa_handler = Renumber;
    renumber.sa_flags = SA_RESTART;
    sigemptyset(&renumber.sa_mask);
    ::sigaction(SIGUSR1, &renumber, nullptr);
    if (!pidFile.empty()) {
        if (FILE* out = std::fopen(pidFile.c_str(), "w")) {
            std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
            std::fclose(out);
        }
    }
    if (!foreground) {
        if (::chdir("/") != 0) return 1;
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2 && null >= 0; ++fd) ::dup2(null, fd);
        if (null > 2) ::close(null);
        const char ok = 0;
        if (::write(ready[1], &ok, 1) != 1) return 1;
        ::close(ready[1]);
    }
    // One thread serves every request, so a signal is handled before any later request.
    const int result = fuse_loop(fs);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return result == 0 ? 0 : 1;
}
