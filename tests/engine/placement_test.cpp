// How a written file takes its name on file systems that act otherwise than a local disk: a
// close that fails (NFS, a full FUSE store), no unnamed files (bindfs, NFS, SMB), no hard links
// and no no-replace renames (exFAT, FAT through FUSE), and another user who may write to the
// folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "conv.h"
#include "files.h"
#include "folderturn.h"
#include "fsfixture.h"
#include "fsutil.h"
#include "shell.h"

using vctest::ReadText;
using vctest::ScratchDir;

namespace {

// Writes text through a ReplacementFile and commits it: the placed path, "" on failure.
std::string Write(const std::string& path, const std::string& text, vc::fs::Placement placement = {}) {
    vc::fs::ReplacementFile out(path, placement);
    if (!out.File()) return {};
    std::fputs(text.c_str(), out.File());
    return out.Commit() ? out.PlacedPath() : std::string();
}

// Every placement, onto a name taken or free.
struct PlacementCase {
    const char* what;
    vc::fs::Placement placement;
    bool before;  // a file stands at the name
};
const std::vector<PlacementCase>& EveryPlacement() {
    static const std::vector<PlacementCase> cases = {
        {"replacing", {}, true},
        {"replacing, nothing there", {}, false},
        {"keeping", {true, false}, true},
        {"keeping, nothing there", {true, false}, false},
        {"replacing, on the disk", {false, true}, true},
        {"keeping, on the disk", {true, true}, true},
    };
    return cases;
}

// The one hidden temporary file (or private folder) in a folder, "" when there is none.
std::string HiddenFileIn(const std::string& folder) {
    for (const std::string& name : vctest::List(folder))
        if (vc::fs::IsTemporaryName(name)) return folder + name;
    return {};
}

// The stores without hard links or no-replace renames that the machine can mount: vcfuse
// --no-link, exFAT and FAT through FUSE.
struct StoresWithoutHardLinks {
    vctest::VcFuse noLink{"--no-link"};
    vctest::ExfatFuse exfat;
    vctest::FatFuse fat;
    struct Folder {
        const char* what;
        std::string path;
        bool fusefat;
    };
    // Those mounted; each one that is not is said.
    std::vector<Folder> Mounted() const {
        const struct {
            const char* what;
            std::string path;
            std::string reason;
        } all[] = {{"vcfuse --no-link", noLink.path(), noLink.reason()},
                   {"exFAT through FUSE", exfat.path(), exfat.reason()},
                   {"FAT through FUSE", fat.path(), fat.reason()}};
        std::vector<Folder> mounted;
        for (const auto& store : all) {
            if (store.path.empty()) std::printf("%s: not tried: %s\n", store.what, store.reason.c_str());
            else mounted.push_back({store.what, store.path, &store == &all[2]});
        }
        return mounted;
    }
};

}  // namespace

// A file whose close fails (the store reports no room only then, as NFS and FUSE stores do)
// never takes its name: the file at the name stays byte for byte, nothing is left beside it,
// under every placement.
TEST(Placement, FileWhoseCloseFailsTakesNoName) {
    ScratchDir control;
    const std::string full = control / "full";
    vctest::VcFuse fs("--fail-close-if " + vctest::Quote(full));
    if (fs.path().empty()) GTEST_SKIP() << fs.reason();
    const std::string page = fs / "r00001.jpg";
    for (const PlacementCase& c : EveryPlacement()) {
        SCOPED_TRACE(c.what);
        std::remove(page.c_str());
        if (c.before) vctest::WriteText(page, "earlier page");
        const std::vector<std::string> before = vctest::List(fs.path());
        vctest::WriteText(full, "");
        EXPECT_EQ(Write(page, "new page", c.placement), "");
        std::remove(full.c_str());
        EXPECT_EQ(vctest::List(fs.path()), before);
        if (c.before) {
            EXPECT_EQ(ReadText(page), "earlier page");
        }
        // With room again the same write takes its name.
        const std::string placed = Write(page, "new page", c.placement);
        EXPECT_EQ(placed, c.placement.keepExisting && c.before ? fs / "r00001(NEW001).jpg" : page);
        EXPECT_EQ(ReadText(placed), "new page");
        std::remove(placed.c_str());
    }
}

// A store that reports a lost write only at the last close, once the file took its name: the
// file is placed all the same (its data went out before it took the name, and a close of it
// succeeded then), under every placement, and nothing is left beside it.
TEST(Placement, FileWhoseLastCloseFailsOnceNamedIsPlaced) {
    vctest::VcFuse fs("--fail-close-once-renamed");
    if (fs.path().empty()) GTEST_SKIP() << fs.reason();
    const std::string page = fs / "r00001.jpg";
    for (const PlacementCase& c : EveryPlacement()) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : vctest::List(fs.path())) std::remove((fs / name).c_str());
        if (c.before) vctest::WriteText(page, "earlier page");
        const bool kept = c.placement.keepExisting && c.before;
        const std::string placed = kept ? fs / "r00001(NEW001).jpg" : page;
        EXPECT_EQ(Write(page, "new page", c.placement), placed);
        EXPECT_EQ(ReadText(placed), "new page");
        if (kept) {
            EXPECT_EQ(ReadText(page), "earlier page");
        }
        std::vector<std::string> want{"r00001.jpg"};
        if (kept) want.insert(want.begin(), "r00001(NEW001).jpg");
        EXPECT_EQ(vctest::List(fs.path()), want);
    }
}

// Where a file has a hidden name while it is written (no unnamed files on the file system, or
// asked for), another user who may write to the folder can rename the file's private folder
// away and put an entry of his own at its name: the page still takes its name with the file
// written, his entry stays where he put it (an empty folder of his too, which the private
// folder's removal could take), and nothing else changes (not even a file his link names).
TEST(Placement, HiddenNameTakenByAnotherLeavesThePageItsOwn) {
    const struct passwd* nobody = ::getpwnam("nobody");
    vctest::VcFuse fs;  // no unnamed files there
    ScratchDir local;
    struct Folder {
        const char* what;
        std::string path;
        bool hiddenName;
    };
    std::vector<Folder> folders{{"a local folder, a hidden name asked for", local / "out/", true}};
    if (!fs.path().empty()) folders.push_back({"a folder without unnamed files", fs / "out/", false});
    ScratchDir outside;
    const std::string victim = outside / "victim.jpg";
    enum Kind { File, Link, Fifo, Dir, OthersEmptyDir };
    std::vector<Kind> kinds{File, Link, Fifo, Dir};
    if (::geteuid() == 0 && nobody != nullptr) {
        kinds.push_back(OthersEmptyDir);
    } else {
        std::printf("not root: another user's empty folder is not tried\n");
    }
    for (const Folder& folder : folders) {
        for (const Kind kind : kinds) {
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << folder.what << ", entry " << int(kind) << (keep ? ", keeping" : ""));
                const std::string page = folder.path + "page.jpg";
                std::filesystem::remove_all(folder.path);
                ::mkdir(folder.path.c_str(), 0777);
                vctest::WriteText(page, "earlier page");
                vctest::WriteText(victim, "victim");
                vc::fs::ReplacementFile out(page, vc::fs::Placement{keep, false}, folder.hiddenName);
                ASSERT_TRUE(out.File());
                std::fputs("new page", out.File());
                const std::string hidden = HiddenFileIn(folder.path);
                ASSERT_NE(hidden, "");
                ASSERT_EQ(::rename(hidden.c_str(), (folder.path + "moved").c_str()), 0);
                int made = 0;
                switch (kind) {
                    case File: vctest::WriteText(hidden, "his file"); break;
                    case Link: made = ::symlink(victim.c_str(), hidden.c_str()); break;
                    case Fifo: made = ::mkfifo(hidden.c_str(), 0644); break;
                    case Dir:
                        made = ::mkdir(hidden.c_str(), 0755);
                        vctest::WriteText(hidden + "/" + vc::fs::kHiddenFileName, "his file");
                        break;
                    case OthersEmptyDir:
                        made = ::mkdir(hidden.c_str(), 0755) || ::chown(hidden.c_str(), nobody->pw_uid, nobody->pw_gid);
                        break;
                }
                ASSERT_EQ(made, 0);
                EXPECT_TRUE(out.Commit());
                const std::string placed = keep ? folder.path + "page(NEW001).jpg" : page;
                EXPECT_EQ(out.PlacedPath(), placed);
                EXPECT_EQ(ReadText(placed), "new page");
                std::vector<std::string> want{hidden.substr(folder.path.size()), "moved", "page.jpg"};
                if (keep) want.push_back("page(NEW001).jpg");
                std::sort(want.begin(), want.end());
                EXPECT_EQ(vctest::List(folder.path), want);
                if (keep) {
                    EXPECT_EQ(ReadText(page), "earlier page");
                }
                EXPECT_EQ(ReadText(victim), "victim");
                struct stat st {};
                ASSERT_EQ(::lstat(hidden.c_str(), &st), 0);
                EXPECT_EQ(S_ISREG(st.st_mode), kind == File);
                EXPECT_EQ(S_ISLNK(st.st_mode), kind == Link);
                EXPECT_EQ(S_ISFIFO(st.st_mode), kind == Fifo);
                EXPECT_EQ(S_ISDIR(st.st_mode), kind == Dir || kind == OthersEmptyDir);
                if (kind == File) {
                    EXPECT_EQ(ReadText(hidden), "his file");
                }
                if (kind == Dir) {
                    EXPECT_EQ(ReadText(hidden + "/" + vc::fs::kHiddenFileName), "his file");
                }
                if (kind == OthersEmptyDir) {
                    EXPECT_EQ(st.st_uid, nobody->pw_uid);
                    EXPECT_EQ(vctest::List(hidden), std::vector<std::string>{});
                }
            }
        }
    }
}

// Where a folder has neither no-replace renames nor hard links (exFAT, FAT through FUSE), a file
// that is to replace nothing still takes its name, or the first free "(NEW%03d)" one, and a
// rename that replaces nothing still renames; neither renames over a file, which breaks a FAT
// folder through fusefat (fsck.fat then finds duplicate and lost entries): a folder that grows
// past a few hundred pages stays whole. A replacing file replaces. The same holds for a file that
// may not get a second name (protected_hardlinks: user nobody moves root's file) on a store
// without the no-replace flag.
TEST(Placement, FoldersWithoutHardLinksNeverRenameOverAFile) {
    StoresWithoutHardLinks stores;
    const std::vector<StoresWithoutHardLinks::Folder> folders = stores.Mounted();
    vctest::FatFuse& fat = stores.fat;
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.what);
        const std::string page = folder.path + "page.jpg";
        const vc::fs::Placement keep{true, false};
        EXPECT_EQ(Write(page, "first", keep), page);
        EXPECT_EQ(Write(page, "second", keep), folder.path + "page(NEW001).jpg");
        EXPECT_EQ(Write(page, "third", {true, true}), folder.path + "page(NEW002).jpg");
        EXPECT_EQ(Write(folder.path + "page(NEW001).jpg", "replaced"), folder.path + "page(NEW001).jpg");
        EXPECT_EQ(ReadText(page), "first");
        EXPECT_EQ(ReadText(folder.path + "page(NEW001).jpg"), "replaced");
        EXPECT_EQ(ReadText(folder.path + "page(NEW002).jpg"), "third");

        const std::string source = folder.path + "a.pdf";
        vctest::WriteText(source, "source");
        EXPECT_EQ(vc::fs::RenameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, page), EEXIST);
        EXPECT_EQ(vc::fs::RenameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, folder.path + "b.pdf"), 0);
        EXPECT_EQ(ReadText(folder.path + "b.pdf"), "source");
        EXPECT_EQ(ReadText(page), "first");
        EXPECT_EQ(vctest::List(folder.path),
                  (std::vector<std::string>{"b.pdf", "page(NEW001).jpg", "page(NEW002).jpg", "page.jpg"}));
    }
    if (!fat.path().empty()) {
        // Pages of three documents into one folder, each set kept beside the earlier ones.
        const std::string out = fat / "out/";
        ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
        for (int k = 0; k < 240; ++k) {
            const std::string name = out + "document" + std::to_string(k % 80) + ".jpg";
            const std::string placed = Write(name, "page " + std::to_string(k), {true, false});
            ASSERT_FALSE(placed.empty()) << k;
            EXPECT_EQ(ReadText(placed), "page " + std::to_string(k)) << placed;
        }
        EXPECT_EQ(vctest::List(out).size(), 240u);
        EXPECT_EQ(fat.UnmountAndCheck(), "");
    }

    const struct passwd* nobody = ::getpwnam("nobody");
    vctest::VcFuse nfsLike("--no-rename-flags");
    if (::geteuid() == 0 && nobody != nullptr && !nfsLike.path().empty()) {
        SCOPED_TRACE("nobody moves root's file, links but no no-replace flag");
        const std::string shared = nfsLike / "shared/";
        // The mount's own scratch folder, for nobody to pass.
        const std::string scratch = nfsLike.path().substr(0, nfsLike.path().rfind('/', nfsLike.path().size() - 2));
        ASSERT_EQ(::chmod(scratch.c_str(), 0711), 0);
        ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
        vctest::WriteText(shared + "a.pdf", "source");
        vctest::WriteText(shared + "taken.pdf", "taken");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                ::_exit(100);
            if (vc::fs::RenameNoReplaceAt(AT_FDCWD, shared + "a.pdf", AT_FDCWD, shared + "taken.pdf") != EEXIST)
                ::_exit(101);
            ::_exit(vc::fs::RenameNoReplaceAt(AT_FDCWD, shared + "a.pdf", AT_FDCWD, shared + "b.pdf"));
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadText(shared + "b.pdf"), "source");
        EXPECT_EQ(ReadText(shared + "taken.pdf"), "taken");
    } else {
        std::printf("a file of another user not tried: needs root, user nobody and FUSE\n");
    }
    if (folders.empty()) GTEST_SKIP() << "no folder without hard links could be mounted";
}

// A folder's turn that another process keeps fails, once the wait is over, only what needs the
// turn there: taking a free name where the store has neither hard links nor no-replace renames,
// and on FAT through fusefat every file. What fails leaves the folder as it was, and the folder
// is named for the message. Once the turn is free the same writes succeed.
TEST(Placement, TurnKeptByAnotherProcessFailsOnlyWhatNeedsIt) {
    const StoresWithoutHardLinks stores;
    const std::vector<StoresWithoutHardLinks::Folder> folders = stores.Mounted();
    const vctest::TurnWaitFor limit(std::chrono::milliseconds(300));
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.what);
        const std::string page = folder.path + "page.jpg";
        const std::string source = folder.path + "a.pdf";
        vctest::WriteText(page, "earlier");
        vctest::WriteText(source, "source");
        vctest::TurnHolder holder(folder.path);
        ASSERT_TRUE(holder.held());
        static_cast<void>(vc::fs::TakeTurnRefusal());
        const std::vector<std::string> before = vctest::List(folder.path);
        EXPECT_EQ(Write(page, "kept", {true, false}), "");
        EXPECT_EQ(vc::fs::TakeTurnRefusal(), folder.path);
        EXPECT_EQ(vc::fs::RenameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, folder.path + "b.pdf"), EWOULDBLOCK);
        EXPECT_EQ(vc::fs::TakeTurnRefusal(), folder.path);
        EXPECT_EQ(Write(page, "replaced"), folder.fusefat ? "" : page);
        EXPECT_EQ(vc::fs::TakeTurnRefusal(), folder.fusefat ? folder.path : "");
        EXPECT_EQ(vctest::List(folder.path), before);
        EXPECT_EQ(ReadText(page), folder.fusefat ? "earlier" : "replaced");
        EXPECT_EQ(ReadText(source), "source");

        holder.Release();
        EXPECT_EQ(Write(page, "kept", {true, false}), folder.path + "page(NEW001).jpg");
        EXPECT_EQ(vc::fs::RenameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, folder.path + "b.pdf"), 0);
        EXPECT_EQ(vc::fs::TakeTurnRefusal(), "");
    }
    if (folders.empty()) GTEST_SKIP() << "no folder without hard links could be mounted";
}

// A stop ends a wait for a folder's turn at once, however long the wait could be; a stop is no
// refusal to tell of.
TEST(Placement, StopEndsAWaitForATurnAtOnce) {
    vctest::VcFuse noLink("--no-link");
    if (noLink.path().empty()) GTEST_SKIP() << noLink.reason();
    const vctest::TurnWaitFor limit(std::chrono::hours(1));
    vctest::TurnHolder holder(noLink.path());
    ASSERT_TRUE(holder.held());
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    {
        const vc::fs::TurnStop waits(stop);
        EXPECT_EQ(Write(noLink / "page.jpg", "page", {true, false}), "");
    }
    stopper.join();
    EXPECT_EQ(vc::fs::TakeTurnRefusal(), "");
    EXPECT_EQ(vctest::List(noLink.path()), std::vector<std::string>{});
}

// Two conversions in one process, each with its own handle on a thread of its own, take turns
// at a folder as two processes do: each writing a hundred pages under one name into a folder
// without hard links (exFAT), keeping what is there, loses none.
TEST(Placement, TwoConversionsOnTwoThreadsKeepEveryPage) {
    vctest::ExfatFuse noLink;
    if (noLink.path().empty()) GTEST_SKIP() << noLink.reason();
    const std::string pdf = vctest::PdfFixture("basic.pdf");
    constexpr int kPages = 100;
    auto convert = [&](int& placed) {
        const HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
        if (h < 1) return;
        ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, noLink.path().c_str(), 0, nullptr);
        ConvSetOption(h, CONV_OPT_IMAGE_TYPE, nullptr, CONV_TYPE_JPG, nullptr);
        ConvSetOption(h, CONV_OPT_XDPI, nullptr, 72, nullptr);
        ConvSetOption(h, CONV_OPT_YDPI, nullptr, 72, nullptr);
        ConvSetOption(h, CONV_OPT_KEEP_EXISTING, nullptr, 1, nullptr);
        for (int k = 0; k < kPages; ++k) placed += ConvConvertPageAs(h, 1, "page") == CONV_OK ? 1 : 0;
        ConvClose(h);
    };
    int first = 0, second = 0;
    std::thread one(convert, std::ref(first));
    std::thread two(convert, std::ref(second));
    one.join();
    two.join();
    EXPECT_EQ(first, kPages);
    EXPECT_EQ(second, kPages);
    EXPECT_EQ(vctest::List(noLink.path()).size(), size_t(2 * kPages));
}

// A document whose page could not have a folder's turn does not wait for that folder again: its
// later pages there fail at once, also once the turn is free, with the folder named; the next
// document waits anew.
TEST(Placement, DocumentWaitsForAFoldersTurnOnlyOnce) {
    vctest::VcFuse noLink("--no-link");
    if (noLink.path().empty()) GTEST_SKIP() << noLink.reason();
    const vctest::TurnWaitFor limit(std::chrono::milliseconds(300));
    const std::string pdf = vctest::PdfFixture("same_size.pdf");  // three pages
    auto open = [&] {
        const HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
        ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, noLink.path().c_str(), 0, nullptr);
        ConvSetOption(h, CONV_OPT_IMAGE_TYPE, nullptr, CONV_TYPE_JPG, nullptr);
        ConvSetOption(h, CONV_OPT_KEEP_EXISTING, nullptr, 1, nullptr);
        return h;
    };
    vctest::TurnHolder holder(noLink.path());
    ASSERT_TRUE(holder.held());
    static_cast<void>(vc::fs::TakeTurnRefusal());
    const HCONVERTER h = open();
    ASSERT_GE(h, 1);
    EXPECT_EQ(ConvConvertPage(h, 1), CONV_ERR_WRITE);
    EXPECT_EQ(vc::fs::TakeTurnRefusal(), noLink.path());
    holder.Release();
    for (int page : {2, 3}) {
        EXPECT_EQ(ConvConvertPage(h, page), CONV_ERR_WRITE) << page;
        EXPECT_EQ(vc::fs::TakeTurnRefusal(), noLink.path()) << page;
    }
    EXPECT_EQ(ConvClose(h), CONV_OK);
    EXPECT_EQ(vctest::List(noLink.path()), std::vector<std::string>{});
    const HCONVERTER next = open();
    EXPECT_EQ(ConvConvertPage(next, 1), CONV_OK);
    EXPECT_EQ(ConvClose(next), CONV_OK);
    EXPECT_EQ(vctest::List(noLink.path()).size(), 1u);
}
