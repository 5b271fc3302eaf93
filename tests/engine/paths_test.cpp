// The engine's path functions on Linux: folder chains, file and folder tests, program folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "convpaths.h"
#include "files.h"
#include "fsfixture.h"
#include "fsutil.h"
#include "leftbehind.h"
#include "shell.h"

using vctest::ScratchDir;

namespace {

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(CreateFolderChain, CreatesEveryFolderUpToTheLastSeparator) {
    ScratchDir dir;
    Touch(dir / "file.txt");
    struct Case {
        std::string path;    // below the scratch folder
        std::string folder;  // must exist afterwards ("" for none)
        std::string absent;  // must not exist afterwards ("" for none)
        bool result;
    } cases[] = {
        {"a/b/c/", "a/b/c", "", true},
        {"x/y/page00001.tif", "x/y", "x/y/page00001.tif", true},
        {"a/b/", "a/b", "", true},                     // exists already
        {"p//q/", "p/q", "", true},                    // doubled separator
        {"file.txt/sub/", "", "file.txt/sub", false},  // below a file: nothing can be made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateFolderChain((dir.path() + c.path).c_str()), c.result);
        if (!c.folder.empty()) {
            EXPECT_TRUE(IsFolder(dir / c.folder));
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(vctest::Exists(dir / c.absent));
        }
    }
    EXPECT_FALSE(CreateFolderChain(nullptr));
    EXPECT_FALSE(CreateFolderChain(""));
}

TEST(FileExists, OnlyReadableRegularFiles) {
    ScratchDir dir;
    Touch(dir / "doc.pdf");
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    ::mkdir((dir / "folder.pdf").c_str(), 0700);
    ::symlink((dir / "doc.pdf").c_str(), (dir / "link.pdf").c_str());

    EXPECT_EQ(FileExists((dir / "doc.pdf").c_str()), 1);
    EXPECT_EQ(FileExists((dir / "link.pdf").c_str()), 1);
    EXPECT_EQ(FileExists((dir / "fifo.pdf").c_str()), 0);  // and does not block
    EXPECT_EQ(FileExists((dir / "folder.pdf").c_str()), 0);
    EXPECT_EQ(FileExists((dir / "missing.pdf").c_str()), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    EXPECT_EQ(FileExists(""), 0);
}

TEST(FileExists, FullPathLimitCountsCharacters) {
    ScratchDir dir;
    // Under 259 characters, though far more bytes: each "档案/" is 3 characters, 7 bytes.
    std::string wide = dir.path();
    while (vc::fs::CharCount(wide) < 230) wide += "档案/";
    // Over 259 characters.
    std::string deep = dir.path();
    while (deep.size() < 262) deep += "d/";
    for (const std::string& folder : {wide, deep}) {
        ASSERT_TRUE(CreateFolderChain(folder.c_str()));
        Touch(folder + "f.pdf");
        ASSERT_TRUE(vctest::Exists(folder + "f.pdf"));
    }
    EXPECT_GT(wide.size(), 259u);
    EXPECT_EQ(FileExists((wide + "f.pdf").c_str()), 1);
    EXPECT_EQ(FileExists((deep + "f.pdf").c_str()), 0);
    // A relative path is made full first, so the limit holds for it too.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    EXPECT_EQ(FileExists("f.pdf"), 0);
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST(FolderExists, EnterableFoldersOnly) {
    ScratchDir dir;
    Touch(dir / "file");
    EXPECT_EQ(FolderExists(dir.path().c_str()), 1);
    EXPECT_EQ(FolderExists(dir.path().substr(0, dir.path().size() - 1).c_str()), 1);
    EXPECT_EQ(FolderExists((dir / "file").c_str()), 0);
    EXPECT_EQ(FolderExists((dir / "none/").c_str()), 0);
    EXPECT_EQ(FolderExists(nullptr), 0);
    EXPECT_EQ(FolderExists(""), 0);
}

TEST(GetAppFolder, IsTheExecutablesFolder) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string self(exe, static_cast<size_t>(n));
    EXPECT_EQ(GetAppFolder(), self.substr(0, self.rfind('/') + 1));
}

namespace {

using vctest::ReadText;

bool Replace(const std::string& path, const std::string& text, bool commit) {
    vc::fs::ReplacementFile out(path);
    if (!out.File()) return false;
    std::fputs(text.c_str(), out.File());
    return commit && out.Commit();
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Output files are written beside their target and take its place only when complete.
TEST(ReplacementFile, ReplacesOnlyWhenCommitted) {
    ScratchDir dir;
    const std::string page = dir / "page.png";
    std::ofstream(page) << "earlier";
    ::chmod(page.c_str(), 0640);

    EXPECT_FALSE(Replace(page, "abandoned", false));
    EXPECT_EQ(ReadText(page), "earlier");
    EXPECT_TRUE(Replace(page, "new", true));
    EXPECT_EQ(ReadText(page), "new");
    EXPECT_EQ(Mode(page), 0640u);  // a replaced file keeps its permissions

    // ... but never its set-uid, set-gid or sticky bit.
    for (mode_t mode : {04755, 02750, 01644, 07777}) {
        SCOPED_TRACE(mode);
        const std::string special = dir / "special.png";
        std::ofstream(special) << "earlier";
        ASSERT_EQ(::chmod(special.c_str(), mode), 0);
        EXPECT_TRUE(Replace(special, "new", true));
        EXPECT_EQ(ReadText(special), "new");
        EXPECT_EQ(Mode(special), mode & 0777);
        std::remove(special.c_str());
    }

    // A name as long as a file name may be (255 bytes) is written.
    const std::string longName = dir / (std::string(251, 'n') + ".png");
    EXPECT_TRUE(Replace(longName, "long", true));
    EXPECT_EQ(ReadText(longName), "long");

    // A link is written through, its target replaced by a new file, and stays a link.
    const std::string target = dir / "target.png";
    const std::string link = dir / "link.png";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0604);
    ASSERT_EQ(::symlink("target.png", link.c_str()), 0);
    const ino_t oldInode = Inode(target);
    EXPECT_TRUE(Replace(link, "through", true));
    EXPECT_EQ(ReadText(target), "through");
    EXPECT_NE(Inode(target), oldInode) << "written in place";
    EXPECT_EQ(Mode(target), 0604u);
    EXPECT_TRUE(IsLink(link));

    // Nothing is left beside the files.
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names += entry.path().filename().string().substr(0, 4) + " ";
    EXPECT_EQ(names.find(".vc"), std::string::npos) << names;
}

// On a full file system every file that was there stays byte for byte, links and their
// targets included, and nothing half written is left behind.
TEST(ReplacementFile, FullFileSystemLeavesEveryFileAsItWas) {
    const std::string kPage = "earlier page";
    const std::string big(64 * 1024, 'p');  // more than is left
    struct Setup {
        const char* name;
        const char* options;
    } setups[] = {
        {"no inode for a temporary file", "size=1m,nr_inodes=4"},  // the root, page, link, filler
        {"no space", "size=1m,nr_inodes=16"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        vctest::SmallTmpfs fs(setup.options);
        if (fs.path().empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
        ScratchDir outside;
        const std::string page = fs / "doc00001.bmp", link = fs / "link.bmp", far = outside / "far.bmp";
        vctest::WriteText(page, kPage);
        ASSERT_EQ(::symlink("doc00001.bmp", link.c_str()), 0);
        ASSERT_EQ(::symlink(page.c_str(), far.c_str()), 0);  // from another file system
        vctest::FillUp(fs / "filler");
        const auto inside = vctest::List(fs.path());
        for (const std::string& path : {page, link, far, fs / "new.bmp"}) {
            SCOPED_TRACE(path);
            vc::fs::ReplacementFile out(path);
            if (!out.File()) continue;  // nothing could be made: refused at once
            std::fputs(big.c_str(), out.File());
            EXPECT_FALSE(out.Commit());
        }
        EXPECT_TRUE(ReadText(page) == kPage) << "the page changed";
        EXPECT_TRUE(IsLink(link));
        EXPECT_TRUE(IsLink(far));
        EXPECT_EQ(vctest::List(fs.path()), inside);
        EXPECT_EQ(vctest::List(outside.path()), std::vector<std::string>{"far.bmp"});
    }
}

// A file that is to replace nothing takes its name, or the first free "(NEW%03d)" variant,
// at the moment it is complete: a name taken while it was written is kept as well, and an
// entry at a name (a dangling link too) is never touched or followed.
TEST(ReplacementFile, KeepExistingTakesTheFirstFreeName) {
    ScratchDir dir;
    const std::string page = dir / "page.png";
    std::ofstream(page) << "earlier";
    ASSERT_EQ(::symlink("gone.png", (dir / "page(NEW001).png").c_str()), 0);
    vc::fs::ReplacementFile out(page, {.keepExisting = true});
    ASSERT_TRUE(out.File());
    std::fputs("new", out.File());
    std::ofstream(dir / "page(NEW002).png") << "meanwhile";
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(out.PlacedPath(), dir / "page(NEW003).png");
    EXPECT_EQ(ReadText(dir / "page(NEW003).png"), "new");
    EXPECT_EQ(ReadText(page), "earlier");
    EXPECT_EQ(ReadText(dir / "page(NEW002).png"), "meanwhile");
    EXPECT_TRUE(IsLink(dir / "page(NEW001).png"));
    EXPECT_FALSE(vctest::Exists(dir / "gone.png"));

    // A free name is taken as it is; an abandoned file leaves nothing.
    EXPECT_TRUE(Replace(dir / "free.png", "x", true));
    {
        vc::fs::ReplacementFile abandoned(dir / "other.png", {.keepExisting = true, .durable = true});
        ASSERT_TRUE(abandoned.File());
        std::fputs("y", abandoned.File());
    }
    vc::fs::ReplacementFile durable(dir / "kept.png", {.keepExisting = true, .durable = true});
    std::fputs("z", durable.File());
    EXPECT_TRUE(durable.Commit());
    EXPECT_EQ(vctest::List(dir.path()), (std::vector<std::string>{"free.png", "kept.png", "page(NEW001).png",
                                                                  "page(NEW002).png", "page(NEW003).png", "page.png"}));
    EXPECT_EQ(vc::fs::NewNameVariant("/o/a.b.jpg", 1000), "/o/a.b(NEW1000).jpg");
}

// A link at the name is followed only when it is this process's user's or root's, at each link
// of a chain, in whatever folder: another user's link takes the name (also in a folder of his
// own, where the kernel would follow it), and the file takes the first free "(NEW%03d)" name
// beside it; the file the link names stays as it was.
TEST(ReplacementFile, LinksOfOtherUsersAreNeverFollowed) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "links of another user need root and user nobody";
    struct Case {
        const char* what;
        mode_t folderMode;     // of the folder holding the link at the name
        bool folderOfNobody;   // that folder belongs to nobody (else to root)
        bool linkOfNobody;     // the link at the name belongs to nobody (else to root)
        bool throughOrdinary;  // the name is a root link in an ordinary folder to that link
        bool followed;
    } cases[] = {
        {"nobody's link in a shared sticky folder", 01777, false, true, false, false},
        {"the same, reached through a link of root", 01777, false, true, true, false},
        {"root's link in a shared sticky folder", 01777, false, false, false, true},
        {"the folder owner's link in a shared sticky folder", 01777, true, true, false, false},
        {"nobody's link in a shared folder without the sticky bit", 0777, false, true, false, false},
        {"nobody's link in a sticky folder that not everyone may write to", 01775, false, true, false, false},
        {"nobody's link in a folder of his own", 0755, true, true, false, false},
        {"root's link in nobody's folder", 0755, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
        const std::string victim = dir / "private/secret.png";
        vctest::WriteText(victim, "secret");
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        const std::string shared = dir / "shared/";
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        if (c.folderOfNobody) {
            ASSERT_EQ(::chown(shared.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        const std::string link = shared + "page.png";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        if (c.linkOfNobody) {
            ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        std::string name = link;
        if (c.throughOrdinary) {
            ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
            name = dir / "out/page.png";
            ASSERT_EQ(::symlink(link.c_str(), name.c_str()), 0);
        }

        vc::fs::ReplacementFile out(name);
        ASSERT_TRUE(out.File());
        std::fputs("page", out.File());
        ASSERT_TRUE(out.Commit());
        EXPECT_TRUE(IsLink(link));
        EXPECT_TRUE(IsLink(name));
        if (c.followed) {
            EXPECT_EQ(out.PlacedPath(), victim);
            EXPECT_EQ(ReadText(victim), "page");
        } else {
            const std::string beside = vc::fs::NewNameVariant(name, 1);
            EXPECT_EQ(out.PlacedPath(), beside);
            EXPECT_EQ(ReadText(beside), "page");
            EXPECT_EQ(ReadText(victim), "secret");
            EXPECT_EQ(Mode(victim), 0600u);
        }
    }
}

// A writer killed while writing leaves no file behind: the file has no name in its folder
// until it is complete (or, where the file system has no unnamed files, a hidden name in a
// private folder, that it holds locked). Hidden temporaries that killed writers left go when a
// run sweeps the folder: only a private folder of exactly such a name and of this user, empty or
// holding its file (a regular file of this user with no other name, unlocked), and such a file
// of earlier versions, over a minute old. Every other entry stays.
TEST(ReplacementFile, StaleTemporariesOfKilledWritersGo) {
    ScratchDir dir;
    enum Kind { File, HeldFile, HardLink, OtherUser, Folder, Link, Private, HeldPrivate, EmptyPrivate, OthersPrivate };
    struct Case {
        const char* name;
        Kind kind;
        bool old;  // changed an hour ago, else just now
        bool goes;
    } cases[] = {
        {".vc0badf00d.part", File, true, true},
        {".vc0000beef.part", HeldFile, true, false},  // held by a writer
        {".vc00000002.part", File, false, false},     // just made
        {".vc00000003.part", HardLink, true, false},  // a second name of another file
        {".vc00000004.part", OtherUser, true, false},
        {".vc00000005.part", Link, true, false},
        {".vc00000006.part", Folder, true, false},  // holding something else
        {".vc00000008.part", Private, true, true},
        {".vc00000009.part", HeldPrivate, true, false},
        {".vc0000000a.part", EmptyPrivate, true, true},
        {".vc0000000b.part", EmptyPrivate, false, false},
        {".vc0000000c.part", OthersPrivate, true, false},
        {".vc0000000d.part", Private, false, false},
        {".vc0BADF00D.part", File, true, false},  // never written: the writers' hex is lower case
        {".vc0000000g.part", File, true, false},
        {".vc0badf00.part", File, true, false},
        {".vc0badf00d0.part", File, true, false},
        {".vc0badf00d.partial", File, true, false},
        {"x.vc00000007.part", File, true, false},
        {"vc0badf00d.part", File, true, false},
    };
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool asRoot = ::geteuid() == 0 && nobody != nullptr;
    vctest::WriteText(dir / "target", "x");
    std::vector<int> held;
    std::vector<std::string> staying = {"linked", "target"}, planted;
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        const std::string inner = path + "/" + vc::fs::kHiddenFileName;
        switch (c.kind) {
            case Folder:
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                vctest::WriteText(path + "/other", "x");
                break;
            case Private:
            case HeldPrivate:
            case OthersPrivate:
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                vctest::WriteText(inner, "x");
                break;
            case EmptyPrivate: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
            case Link: ASSERT_EQ(::symlink("target", path.c_str()), 0); break;
            case HardLink:
                vctest::WriteText(dir / "linked", "x");
                ASSERT_EQ(::link((dir / "linked").c_str(), path.c_str()), 0);
                break;
            default: vctest::WriteText(path, "x");
        }
        if (c.kind == OtherUser || c.kind == OthersPrivate) {
            if (!asRoot) {
                std::printf("not root: an entry of another user is not planted\n");
                std::filesystem::remove_all(path);
                continue;
            }
            if (c.kind == OthersPrivate) {
                ASSERT_EQ(::chown(inner.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        if (c.kind == HeldFile || c.kind == HeldPrivate) {
            held.push_back(vctest::HoldLocked(c.kind == HeldPrivate ? inner : path));
            ASSERT_GE(held.back(), 0);
        }
        if (c.old) {
            const time_t hourAgo = std::time(nullptr) - 3600;
            const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        if (!c.goes) staying.push_back(c.name);
        planted.push_back(c.name);
    }
    vc::fs::ReplacementFile writing(dir / "page.png");
    ASSERT_TRUE(writing.File());
    std::fputs("page", writing.File());
    for (const std::string& name : vctest::List(dir.path())) {
        if (std::find(staying.begin(), staying.end(), name) != staying.end() ||
            std::find(planted.begin(), planted.end(), name) != planted.end())
            continue;
        // A hidden name of the writer's own: locked while it is written.
        const std::string own = dir / name;
        EXPECT_TRUE(vctest::HeldLocked(IsFolder(own) ? own + "/" + vc::fs::kHiddenFileName : own)) << name;
    }
    vc::fs::RemoveStaleTemporaries(dir.path());
    EXPECT_TRUE(writing.Commit());
    for (const int fd : held) ::close(fd);
    staying.push_back("page.png");
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(vctest::List(dir.path()), staying);
    EXPECT_EQ(ReadText(dir / "page.png"), "page");
    EXPECT_EQ(ReadText(dir / "target"), "x");
    if (!asRoot) GTEST_SKIP() << "not root: the file of another user was not checked";
}

// A work folder is marked and its mark held locked (on a descriptor opened for writing) while
// it lives; at its end it goes with everything in it through the open folder: links in it go,
// not what they name, and a folder that its former path names by then stays.
TEST(WorkFolder, RemovedThroughTheOpenFolder) {
    ScratchDir dir;
    const std::string parent = dir / "tmp";
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "outside").c_str(), 0700), 0);
    vctest::WriteText(dir / "outside/file.txt", "kept");
    std::string name;
    {
        vc::fs::WorkFolder work(parent, "quenmark");
        ASSERT_FALSE(work.Path().empty());
        name = work.Path().substr(work.Path().rfind('/') + 1);
        EXPECT_TRUE(vctest::HeldLocked(work.Path() + "/.vcwork"));
        vctest::WriteText(work.Path() + "/page.tif", "x");
        ASSERT_EQ(::mkdir((work.Path() + "/sub").c_str(), 0700), 0);
        vctest::WriteText(work.Path() + "/sub/cache", "x");
        ASSERT_EQ(::symlink((dir / "outside/file.txt").c_str(), (work.Path() + "/file").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "outside").c_str(), (work.Path() + "/sub/folder").c_str()), 0);
        // The parent moves away, and another folder of that name and path takes its place.
        ASSERT_EQ(::rename(parent.c_str(), (dir / "moved").c_str()), 0);
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((parent + "/" + name).c_str(), 0700), 0);
        vctest::WriteText(parent + "/" + name + "/other.txt", "kept");
    }
    EXPECT_TRUE(vctest::List(dir / "moved").empty());
    EXPECT_EQ(vctest::ReadText(parent + "/" + name + "/other.txt"), "kept");
    EXPECT_EQ(vctest::List(dir / "outside"), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(vctest::ReadText(dir / "outside/file.txt"), "kept");
}

// On stores that keep an open file that loses its last name under a hidden name of their own
// until it is closed (exFAT and FAT through FUSE), a work folder still goes when it ends. One
// whose mark another process still holds open (so that the folder cannot go) is marked again,
// and a later sweep takes it.
TEST(WorkFolder, GoesOnStoresThatHideOpenFilesThatLoseTheirName) {
    vctest::ExfatFuse exfat;
    vctest::FatFuse fat;
    struct Store {
        const char* what;
        std::string path;
        std::string reason;
    } stores[] = {{"exFAT through FUSE", exfat.path(), exfat.reason()}, {"FAT through FUSE", fat.path(), fat.reason()}};
    int tried = 0;
    for (const Store& store : stores) {
        SCOPED_TRACE(store.what);
        if (store.path.empty()) {
            std::printf("%s: not tried: %s\n", store.what, store.reason.c_str());
            continue;
        }
        ++tried;
        const std::string parent = store.path + "tmp";
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        {
            const vc::fs::WorkFolder work(parent, "quenmark");
            ASSERT_FALSE(work.Path().empty());
            vctest::WriteText(work.Path() + "/page.tif", "x");
        }
        EXPECT_EQ(vctest::List(parent), std::vector<std::string>{});
        int held = -1;
        std::string left;
        {
            const vc::fs::WorkFolder work(parent, "quenmark");
            ASSERT_FALSE(work.Path().empty());
            left = work.Path();
            held = ::open((left + "/.vcwork").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
        }
        ::close(held);
        // The store drops the hidden name of the mark's old file once it hears of that close,
        // which comes a moment after it.
        for (int i = 0; i < 100 && vctest::List(left).size() > 1; ++i) ::usleep(20000);
        EXPECT_EQ(vctest::List(left), std::vector<std::string>{".vcwork"});
        const time_t old = std::time(nullptr) - 120;
        const timespec times[2] = {{old, 0}, {old, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
        { const vc::fs::WorkFolder next(parent, "quenmark"); }  // sweeps its parent first
        EXPECT_EQ(vctest::List(parent), std::vector<std::string>{});
    }
    if (tried == 0) GTEST_SKIP() << "no such store could be mounted";
}

// A writer's hidden file and a work folder's mark are held with open-file-description locks:
// a lock of the fcntl family from another process meets them (NFS's lock manager and Samba
// lock so), and so does a lock from another open of the file in this process; a sweep in this
// process leaves them, however old they look (a lock of the process, not of its open file,
// would let it in).
TEST(Locks, WritersAndWorkFoldersHoldThemAgainstEveryOtherOpen) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0700), 0);
    vc::fs::ReplacementFile writing(dir / "page.png", {}, true);
    ASSERT_TRUE(writing.File());
    std::fputs("page", writing.File());
    vc::fs::WorkFolder work(dir / "tmp", "quenmark");
    ASSERT_FALSE(work.Path().empty());
    std::string hidden;
    for (const std::string& name : vctest::List(dir.path()))
        if (vc::fs::IsTemporaryName(name)) hidden = dir / name;
    ASSERT_NE(hidden, "");
    const std::string file = hidden + "/" + vc::fs::kHiddenFileName, mark = work.Path() + "/.vcwork";
    auto lockFrom = [](const std::string& path, int command) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool got = fd >= 0 && ::fcntl(fd, command, &lock) == 0;
        if (fd >= 0) ::close(fd);
        return got;
    };
    for (const std::string& path : {file, mark}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(lockFrom(path, F_OFD_SETLK)) << "another open in this process";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(lockFrom(path, F_SETLK) ? 1 : 0);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a lock of another process";
    }
    const time_t old = std::time(nullptr) - 120;
    const timespec times[2] = {{old, 0}, {old, 0}};
    for (const std::string& path : {file, hidden, mark, work.Path()})
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    vc::fs::RemoveStaleTemporaries(dir.path());
    const vc::fs::WorkFolder second(dir / "tmp", "quenmark");  // sweeps its parent first
    EXPECT_TRUE(vctest::Exists(file));
    EXPECT_TRUE(vctest::Exists(mark));
    EXPECT_TRUE(writing.Commit());
    EXPECT_EQ(ReadText(dir / "page.png"), "page");
}
