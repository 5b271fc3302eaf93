// Engine benchmark: every page of each document converted through the handle interface, each
// job beside its yardstick on the same pages in the same run:
//
//   1-bit TIFF Group 4 at 300 DPI  against the render itself, `pdftoppm -r 300` writing
//                                  24-bit PPM files (time x1.05, peak RSS + one 24-bit page)
//   progressive JPEG at 120 DPI    against `pdftoppm -jpeg` (time x1.05, peak RSS + 10 MB)
//   8-bit GIF and PNG at 120 DPI   against our own JPEG job (time x1.3)
//
// Every job is a process of its own (this program again, or pdftoppm), started the same way,
// so time and peak RSS are measured alike. Files go to a tmpfs (/dev/shm) when there is one.
// The runs of a document take the jobs in turn, after one run that warms the caches; the
// times are the best of the runs, the spread is (slowest - fastest) / fastest, the peak RSS
// the largest seen; cpu is the ratio of the best user + system times.
//
//   engine_bench WORKDIR RUNS DOC.pdf...
//   VC_BENCH_JOBS=g4,jpeg,gif,png (default all) picks jobs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conv.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0;
    double cpu = 0;  // user + system
    double peakMb = 0;
    bool ok = false;
};

std::string selfPath;

Measure Run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMb = double(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// The child: every page of the document with the given options into the folder.
int ConvertAll(const std::string& pdf, const std::string& folder, int argc, char** argv) {
    HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
    if (h < 1) return 1;
    ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, folder.c_str(), 0, nullptr);
    for (int i = 0; i + 1 < argc; i += 2)
        ConvSetOption(h, std::atoi(argv[i]), nullptr, std::atoi(argv[i + 1]), nullptr);
    const int pages = ConvGetPageCount(h);
    int failed = 0;
    for (int p = 1; p <= pages; ++p) failed += ConvConvertPage(h, p) < 1;
    ConvClose(h);
    return failed ? 1 : 0;
}

struct Job {
    const char* key;
    const char* title;
    std::vector<int> options;  // engine option codes and values
    // The yardstick: pdftoppm's arguments before the PDF and the output root, or none for
    // our own JPEG job.
    std::vector<std::string> pdftoppm;
    double timeTarget;
    double rssTarget;  // MB above the yardstick's peak; < 0: none
};

void Clear(const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

int CountFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.file_size() > 0) ++count;
    return count;
}

struct Series {
    std::vector<Measure> runs;
    double Best() const {
        double b = runs.empty() ? 0 : runs[0].seconds;
        for (const Measure& m : runs) b = std::min(b, m.seconds);
        return b;
    }
    double BestCpu() const {
        double b = runs.empty() ? 0 : runs[0].cpu;
        for (const Measure& m : runs) b = std::min(b, m.cpu);
        return b;
    }
    double Spread() const {
        double worst = 0;
        for (const Measure& m : runs) worst = std::max(worst, m.seconds);
        const double best = Best();
        return best > 0 ? (worst - best) / best * 100 : 0;
    }
    double Peak() const {
        double p = 0;
        for (const Measure& m : runs) p = std::max(p, m.peakMb);
        return p;
    }
};

std::string TmpfsRoot(const std::string& fallback) {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm/vellumcast-bench-" + std::to_string(::getpid()) + "/";
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    selfPath = fs::canonical("/proc/self/exe").string();
    if (argc >= 4 && std::strcmp(argv[1], "--convert") == 0) return ConvertAll(argv[2], argv[3], argc - 4, argv + 4);
    if (argc < 4) {
        std::fprintf(stderr, "usage: engine_bench WORKDIR RUNS DOC.pdf...\n");
        return 2;
    }
    const std::string work = TmpfsRoot(std::string(argv[1]) + "/");
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::string only = std::getenv("VC_BENCH_JOBS") ? std::getenv("VC_BENCH_JOBS") : "";
    auto wanted = [&](const char* key) {
        return only.empty() || ("," + only + ",").find(std::string(",") + key + ",") != std::string::npos;
    };

    const std::vector<Job> jobs = {
        {"g4",
         "G4 TIFF 1 bit 300 DPI / floor",
         {CONV_OPT_IMAGE_TYPE, CONV_TYPE_TIF, CONV_OPT_XDPI, 300, CONV_OPT_YDPI, 300, CONV_OPT_BITS_PER_PIXEL, 1,
          CONV_OPT_COMPRESSION, CONV_COMP_CCITT_G4},
         {"pdftoppm", "-r", "300"},
         1.05,
         27.0},
        {"jpeg",
         "JPEG 120 DPI / pdftoppm -jpeg",
         {CONV_OPT_IMAGE_TYPE, CONV_TYPE_JPG, CONV_OPT_XDPI, 120, CONV_OPT_YDPI, 120, CONV_OPT_QUALITY, 75},
         {"pdftoppm", "-r", "120", "-jpeg", "-jpegopt", "quality=75,progressive=y"},
         1.05,
         10.0},
        {"gif",
         "GIF 8 bit 120 DPI / our JPEG",
         {CONV_OPT_IMAGE_TYPE, CONV_TYPE_GIF, CONV_OPT_XDPI, 120, CONV_OPT_YDPI, 120, CONV_OPT_BITS_PER_PIXEL, 8},
         {},
         1.3,
         -1},
        {"png",
         "PNG 8 bit 120 DPI / our JPEG",
         {CONV_OPT_IMAGE_TYPE, CONV_TYPE_PNG, CONV_OPT_XDPI, 120, CONV_OPT_YDPI, 120, CONV_OPT_BITS_PER_PIXEL, 8},
         {},
         1.3,
         -1},
    };
    const Job& jpegJob = jobs[1];

    std::printf("best of %d runs; files in %s\n", runs, work.c_str());
    bool allMet = true;
    for (int d = 3; d < argc; ++d) {
        const std::string pdf = fs::absolute(argv[d]).string();
        HCONVERTER probe = ConvOpen(pdf.c_str(), nullptr, nullptr);
        if (probe < 1) {
            std::fprintf(stderr, "engine_bench: cannot open %s (%d)\n", pdf.c_str(), probe);
            return 1;
        }
        const int pages = ConvGetPageCount(probe);
        ConvClose(probe);

        // Our run of each job, and each pdftoppm yardstick, in turn within every run.
        std::map<std::string, Series> ours, theirs;
        const std::string out = work + "out/";
        // Run 0 warms the caches (the document, fonts, libraries) and is not counted.
        for (int run = 0; run <= runs; ++run) {
            for (const Job& job : jobs) {
                const bool needed = wanted(job.key) || (&job == &jpegJob && (wanted("gif") || wanted("png")));
                if (!needed) continue;
                Clear(out);
                std::vector<std::string> words = {selfPath, "--convert", pdf, out};
                for (int v : job.options) words.push_back(std::to_string(v));
                Measure m = Run(words);
                m.ok = m.ok && CountFiles(out) == pages;
                if (!m.ok) {
                    std::printf("%s: our %s job failed\n", argv[d], job.key);
                    return 1;
                }
                if (run > 0) ours[job.key].runs.push_back(m);
                if (job.pdftoppm.empty() || !wanted(job.key)) continue;
                Clear(out);
                words = job.pdftoppm;
                words.push_back(pdf);
                words.push_back(out + "p");
                m = Run(words);
                m.ok = m.ok && CountFiles(out) == pages;
                if (!m.ok) {
                    std::printf("%s: pdftoppm for %s failed\n", argv[d], job.key);
                    return 1;
                }
                if (run > 0) theirs[job.key].runs.push_back(m);
            }
        }
        fs::remove_all(out);

        std::printf("\n%s, %d pages\n", fs::path(pdf).filename().c_str(), pages);
        std::printf("  %-30s %7s %7s %6s %6s %11s %5s %7s %7s %12s\n", "job / yardstick", "ours s", "yard s", "ratio",
                    "target", "spread", "cpu", "ours MB", "yard MB", "RSS +/target");
        for (const Job& job : jobs) {
            if (!wanted(job.key)) continue;
            const Series& o = ours[job.key];
            const Series& y = job.pdftoppm.empty() ? ours[jpegJob.key] : theirs[job.key];
            const double ratio = o.Best() / y.Best();
            const double extra = o.Peak() - y.Peak();
            const bool met = ratio <= job.timeTarget && (job.rssTarget < 0 || extra <= job.rssTarget);
            allMet = allMet && met;
            char spread[32], rss[32] = "";
            std::snprintf(spread, sizeof spread, "%.0f%%/%.0f%%", o.Spread(), y.Spread());
            if (job.rssTarget >= 0) std::snprintf(rss, sizeof rss, "%+.1f/+%.0f", extra, job.rssTarget);
            std::printf("  %-30s %7.3f %7.3f %6.3f %6.2f %11s %5.2f %7.1f %7.1f %12s  %s\n", job.title, o.Best(),
                        y.Best(), ratio, job.timeTarget, spread, o.BestCpu() / y.BestCpu(), o.Peak(), y.Peak(), rss,
                        met ? "met" : "NOT MET");
        }
    }
    std::printf("\n%s\n", allMet ? "every target met" : "some targets NOT MET");
    if (work.rfind("/dev/shm/", 0) == 0) fs::remove_all(work);
    return 0;  // a benchmark reports; it does not fail the build on a missed target
}
