// Engine benchmark: the pages of a multi-page PDF converted through the handle interface,
// against pdftoppm on the same pages with the same settings. Each run is a child process, so
// time and peak RSS are measured the same way for both.
//
//   engine_bench DOC.pdf WORKDIR [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conv.h"

namespace {

struct Measure {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs fn in a child process; its wall time and peak resident set.
Measure InChild(const std::function<int()>& fn) {
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMb = usage.ru_maxrss / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

int Exec(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    return 127;
}

struct Scenario {
    const char* title;
    std::vector<std::pair<int, int>> options;  // engine option code, value
    std::vector<std::string> pdftoppm;         // arguments before the PDF and the output root
    const char* ext;
};

void Clear(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

// Every output file of a run, which must be one per page and not empty.
bool CheckOutputs(const std::string& folder, int pages) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.file_size() > 0) ++count;
    return count == pages;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: engine_bench DOC.pdf WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string pdf = argv[1];
    const std::string work = std::string(argv[2]) + "/";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    HCONVERTER probe = ConvOpen(pdf.c_str(), nullptr, nullptr);
    if (probe < 1) {
        std::fprintf(stderr, "engine_bench: cannot open %s (%d)\n", pdf.c_str(), probe);
        return 1;
    }
    const int pages = ConvGetPageCount(probe);
    ConvClose(probe);

    const Scenario scenarios[] = {
        {"progressive JPEG, quality 75, 120 DPI",
         {{CONV_OPT_IMAGE_TYPE, CONV_TYPE_JPG}, {CONV_OPT_XDPI, 120}, {CONV_OPT_YDPI, 120}, {CONV_OPT_QUALITY, 75}},
         {"pdftoppm", "-r", "120", "-jpeg", "-jpegopt", "quality=75,progressive=y"},
         "jpg"},
        {"1-bit TIFF Group 4, 300 DPI",
         {{CONV_OPT_IMAGE_TYPE, CONV_TYPE_TIF}, {CONV_OPT_XDPI, 300}, {CONV_OPT_YDPI, 300},
          {CONV_OPT_BITS_PER_PIXEL, 1}, {CONV_OPT_COMPRESSION, CONV_COMP_CCITT_G4}},
         {"pdftoppm", "-mono", "-r", "300", "-tiff", "-tiffcompression", "ccittfax4"},
         "tif"},
    };

    bool allMet = true;
    std::printf("%d pages of %s, best of %d runs\n", pages, pdf.c_str(), runs);
    for (const Scenario& s : scenarios) {
        const std::string ours = work + "engine/", theirs = work + "pdftoppm/";
        Measure best[2];
        for (int run = 0; run < runs; ++run) {
            Clear(ours);
            Measure e = InChild([&] {
                HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
                if (h < 1) return 1;
                ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, ours.c_str(), 0, nullptr);
                for (auto [code, value] : s.options) ConvSetOption(h, code, nullptr, value, nullptr);
                int failed = 0;
                for (int p = 1; p <= pages; ++p) failed += ConvConvertPage(h, p) < 1;
                ConvClose(h);
                return failed ? 1 : 0;
            });
            e.ok = e.ok && CheckOutputs(ours, pages);
            Clear(theirs);
            std::vector<std::string> words = s.pdftoppm;
            words.push_back(pdf);
            words.push_back(theirs + "p");
            Measure t = InChild([&] { return Exec(words); });
            t.ok = t.ok && CheckOutputs(theirs, pages);
            if (!e.ok || !t.ok) {
                std::printf("%s: a run failed (engine %s, pdftoppm %s)\n", s.title, e.ok ? "ok" : "FAILED",
                            t.ok ? "ok" : "FAILED");
                return 1;
            }
            if (run == 0 || e.seconds < best[0].seconds) best[0].seconds = e.seconds;
            if (run == 0 || t.seconds < best[1].seconds) best[1].seconds = t.seconds;
            best[0].peakMb = std::max(best[0].peakMb, e.peakMb);
            best[1].peakMb = std::max(best[1].peakMb, t.peakMb);
        }
        const double ratio = best[0].seconds / best[1].seconds;
        const double extra = best[0].peakMb - best[1].peakMb;
        const bool met = ratio <= 1.10 && extra <= 10.0;
        allMet = allMet && met;
        std::printf("\n%s\n", s.title);
        std::printf("  engine    %7.2f pages/s  %7.3f s  peak RSS %7.1f MB\n", pages / best[0].seconds,
                    best[0].seconds, best[0].peakMb);
        std::printf("  pdftoppm  %7.2f pages/s  %7.3f s  peak RSS %7.1f MB\n", pages / best[1].seconds,
                    best[1].seconds, best[1].peakMb);
        std::printf("  time ratio %.3f (target 1.10), RSS %+.1f MB (target +10): %s\n", ratio, extra,
                    met ? "met" : "NOT MET");
    }
    std::filesystem::remove_all(work + "engine");
    std::filesystem::remove_all(work + "pdftoppm");
    return 0;  // a benchmark reports; it does not fail the build on a missed target
}
