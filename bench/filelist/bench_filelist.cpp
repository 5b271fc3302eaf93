// File-list benchmarks, offscreen:
//   1. a run through the page (rows and bars updating) against `vctool convert` of the same
//      pages with the same settings (JPEG, 24 bits, 120 DPI, quality 75), one process per
//      document, and against `vctool run-list` (the same run without a window, one process);
//   2. adding many PDF files to the list against `pdfinfo` on the same files, with the longest
//      time the window went without painting.
//
//   bench_filelist VCTOOL WORKDIR DOC.pdf... -- SMALL.pdf COUNT
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "converterapp.h"
#include "filelistpage.h"
#include "ui/look.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Run(const std::vector<std::string>& words, bool quiet = true) {
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A page of the size of the main window's frame, shown.
struct Window {
    QWidget frame;
    vc::CFileListPage page;
    Window() {
        frame.resize(594, 456);
        page.Create(&frame);
        frame.show();
        page.show();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_filelist VCTOOL WORKDIR DOC.pdf... -- SMALL.pdf COUNT\n");
        return 2;
    }
    const std::string vctool = argv[1];
    const std::string work = std::filesystem::absolute(argv[2]).string() + "/";
    std::vector<std::string> docs;
    int i = 3;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) docs.push_back(std::filesystem::absolute(argv[i]).string());
    if (i + 2 >= argc) return 2;
    const std::string small = std::filesystem::absolute(argv[i + 1]).string();
    const int count = std::atoi(argv[i + 2]);

    // The page creates its default output folder in the home folder: a home of the bench's own.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "home");
    ::setenv("HOME", (work + "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "home/.local/share").c_str(), 1);
    vc::ui::PrepareApplication();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    vc::ui::InstallLook(app);
    vc::theApp.settingsPath = work + "Settings.ini";
    vc::theApp.editionCode = vc::kEditionJpeg;

    // 1. The run through the page against vctool convert, best of three each.
    double page = 1e9, tool = 1e9, runList = 1e9;
    int pages = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string out = work + "page/";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> copies;
        for (const std::string& doc : docs) {
            copies.push_back(out + std::filesystem::path(doc).filename().string());
            std::filesystem::copy_file(doc, copies.back());
        }
        Window w;
        for (const std::string& copy : copies) w.page.AddFile(copy);
        pages = 0;
        for (const vc::JobSettings& row : w.page.Rows()) pages += row.pageCount;
        auto start = std::chrono::steady_clock::now();
        w.page.OnConvert();
        while (w.page.IsConverting()) QTest::qWait(1);
        page = std::min(page, Seconds(start));

        const std::string toolOut = work + "vctool/";
        std::filesystem::remove_all(toolOut);
        std::filesystem::create_directories(toolOut);
        start = std::chrono::steady_clock::now();
        for (const std::string& doc : docs)
            Run({vctool, "convert", doc, "--out", toolOut, "--type", "3", "--bpp", "24", "--dpi", "120", "120",
                 "--quality", "75"});
        tool = std::min(tool, Seconds(start));

        // The same run without a window, in one process: what the page itself adds.
        const std::string listOut = work + "runlist/";
        std::filesystem::remove_all(listOut);
        std::filesystem::create_directories(listOut);
        std::vector<std::string> words = {vctool, "run-list", "--settings", work + "Settings.ini", "--target", listOut};
        words.insert(words.end(), docs.begin(), docs.end());
        start = std::chrono::steady_clock::now();
        Run(words);
        runList = std::min(runList, Seconds(start));
    }
    std::printf("run of %d pages through the page: %.3f s (%.1f pages/s)\n", pages, page, pages / page);
    std::printf("vctool convert, same pages:        %.3f s (%.1f pages/s)\n", tool, pages / tool);
    std::printf("ratio page / vctool:               %.3f\n", page / tool);
    std::printf("vctool run-list, same pages:       %.3f s (%.1f pages/s); ratio page / run-list %.3f\n", runList,
                pages / runList, page / runList);

    // 2. Adding COUNT files.
    const std::string many = work + "many/";
    std::filesystem::create_directories(many);
    QStringList files;
    for (int k = 0; k < count; ++k) {
        const std::string copy = many + "doc" + std::to_string(k) + ".pdf";
        std::filesystem::copy_file(small, copy);
        files << QString::fromStdString(copy);
    }
    Window w;
    qint64 longest = 0;
    QElapsedTimer sincePaint;
    struct PaintWatch : QObject {
        QElapsedTimer* since;
        qint64* longest;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                *longest = std::max(*longest, since->restart());
            }
            return false;
        }
    } watch;
    watch.since = &sincePaint;
    watch.longest = &longest;
    w.page.List()->viewport()->installEventFilter(&watch);
    auto start = std::chrono::steady_clock::now();
    sincePaint.start();
    w.page.AddChosenFiles(files);
    const double adding = Seconds(start);
    start = std::chrono::steady_clock::now();
    for (const QString& file : files) Run({"pdfinfo", file.toStdString()});
    const double pdfinfo = Seconds(start);
    std::printf("adding %d files: %.3f s, %d rows; longest time without a paint of the list %lld ms\n", count, adding,
                static_cast<int>(w.page.Rows().size()), static_cast<long long>(longest));
    std::printf("pdfinfo on the same files: %.3f s; ratio %.3f\n", pdfinfo, adding / pdfinfo);
    std::filesystem::remove_all(work);
    return 0;
}
