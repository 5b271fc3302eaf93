#include "naming.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "fsutil.h"
#include "namepattern.h"

namespace vc {
namespace {

const char* const kTypeNames[CONV_TYPE_COUNT] = {
    "BMP", "GIF",  "JPG",  "PNG",  "ICO", "TIF",  "TGA",   "PCX", "WBMP", "WMF",  "JP2",  "JPC",  "PGX",
    "PNM", "RAS",  "JBG",  "MNG",  "SKA", "DCX",  "EMF",   "PSD", "FITS", "XPM",  "XBM",  "VIFF", "PCL",
    "PS",  "EPS",  "PS2",  "EPS2", "PS3", "EPS3", "PDB",   "ART", "JNG",  "PALM", "SGI",  "VICAR", "SUN",
    "PTIF", "PPM", "PGM",  "PBM",  "PAM", "PICT", "PCD",   "EPSF", "MAT", "FAX",  "DPX",  "DIB",  "AVS",
};

constexpr char kProductName[] = "Vellumcast";

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Numbered(const std::string& name, long long k) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04lld", k);
    return name + digits;
}

bool Stopped(const NamingHooks& hooks) { return hooks.stopRequested && hooks.stopRequested(); }

void Progress(const NamingHooks& hooks, int done, int total) {
    if (hooks.progress) hooks.progress(done, total);
}

void TooLong(const NamingHooks& hooks, NamingOutcome& outcome) {
    outcome.pathTooLong = true;
    if (hooks.pathTooLong) hooks.pathTooLong();
}

}  // namespace

bool OutputPathTooLong(const std::string& path) { return vc::fs::CharCount(path) > kMaxOutputPath; }

void GetTypeExtension(int typeIndex, std::string& ext) {
    if (typeIndex < 0 || typeIndex >= CONV_TYPE_COUNT) return;
    ext = Lower(kTypeNames[typeIndex]);
    ext.insert(ext.begin(), '.');
}

std::string SaveAsFilter(int typeIndex) {
    if (typeIndex < 0 || typeIndex >= CONV_TYPE_COUNT) return {};
    std::string name = kTypeNames[typeIndex];
    if (name == "JPG") name = "JPEG";
    else if (name == "TIF") name = "TIFF";
    else if (name == "EMF") name = "WMD";
    std::string ext;
    GetTypeExtension(typeIndex, ext);
    return name + "文件(*" + ext + ")|*" + ext + "||";
}

// Any entry at the path, also one that cannot be read (a file, folder or dangling link), so
// that an output never replaces it unasked.
static bool Occupied(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string MakeNewFileName(const std::string& path) {
    SplitPath parts = SplitPathParts(path);
    std::string candidate;
    for (long long n = 1; n < LLONG_MAX; ++n) {
        char number[32];
        std::snprintf(number, sizeof number, "(NEW%03lld)", n);
        candidate = parts.folder + parts.name + number + parts.ext;
        if (!Occupied(candidate)) break;
    }
    return candidate;
}

std::string ResolveExistingOutput(const std::string& candidate, int policy, int typeIndex, IAskSaveAs* ask) {
    if (!Occupied(candidate) || policy == EXISTS_OVERWRITE) return candidate;
    if (policy == EXISTS_ASK && ask) {
        if (std::optional<std::string> chosen = ask->AskSaveAs(SaveAsFilter(typeIndex), kProductName)) return *chosen;
    }
    return MakeNewFileName(candidate);
}

NamingMode ChooseNamingMode(const JobSettings& job) {
    if (job.type == CONV_TYPE_TIF - 1 && job.cmyk == 1) return NamingMode::ColourPlates;
    if (job.type == CONV_TYPE_TIF - 1 && job.multpage == 1) return NamingMode::MultipageTiff;
    if (job.rename == 1) return NamingMode::Pattern;
    return NamingMode::Default;
}

std::string DefaultOutputLogText(const std::string& folder, const std::string& sourceName, size_t count,
                                 const std::string& ext) {
    if (count == 1) return folder + Numbered(sourceName, 1) + ext;
    return folder + Numbered(sourceName, 1) + " - " + Numbered(sourceName, static_cast<long long>(count)) + ext;
}

NamingOutcome ConvertDocumentPages(IConverter& engine, HCONVERTER handle, const JobSettings& job,
                                   const DocumentNaming& doc, RunLog& log, const NamingHooks& hooks) {
    NamingOutcome outcome;
    const std::string sourceName = SplitPathParts(doc.sourcePath).name;
    // Planned paths carry the engine's own extension (VICAR is upper case, and any type
    // outside the table is written as BMP), so the file tested is the file written.
    const long long engineType = static_cast<long long>(job.type) + 1;
    const std::string ext =
        std::string(".") + GetConvTypeExtension(engineType >= 1 && engineType <= CONV_TYPE_COUNT ? static_cast<int>(engineType) : CONV_TYPE_BMP);
    const int n = static_cast<int>(doc.pages.size());
    const NamingMode mode = ChooseNamingMode(job);
    // The engine appends '/' to an output folder without one (a hand-edited target folder);
    // the planned paths join the same way.
    std::string folder = doc.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';

    // The name of an entry as the engine receives it: the resolved file's name and our
    // extension (a Save-As choice keeps only its name).
    auto engineName = [&](const std::string& resolved) { return SplitPathParts(resolved).name + ext; };
    auto count = [&](bool ok) { ok ? ++outcome.converted : ++outcome.failed; };

    if (mode == NamingMode::MultipageTiff) {
        engine.SetOption(handle, CONV_OPT_MULTIPAGE, nullptr, 1, nullptr);
        const std::string planned = folder + sourceName + ".tif";
        log.AppendLog(kTagOutput, planned);
        if (OutputPathTooLong(planned)) {
            TooLong(hooks, outcome);
            return outcome;
        }
        const std::string resolved = ResolveExistingOutput(planned, doc.policy, job.type, hooks.ask);
        const std::string base = SplitPathParts(resolved).name;
        engine.SetOption(handle, CONV_OPT_BASE_NAME, base.c_str(), 0, nullptr);
        for (int k = 0; k < n; ++k) {
            if (Stopped(hooks)) {
                outcome.stopped = true;
                break;
            }
            count(engine.ConvertPage(handle, doc.pages[k]) >= 1);
            Progress(hooks, k + 1, n);
        }
        return outcome;
    }

    if (mode == NamingMode::ColourPlates) {
        engine.SetOption(handle, CONV_OPT_CMYK_PLATE, nullptr, 1, nullptr);
        engine.SetOption(handle, CONV_OPT_BITS_PER_PIXEL, nullptr, 4, nullptr);
        log.AppendLog(kTagOutput, DefaultOutputLogText(folder, sourceName, doc.pages.size(), ext));
        const int jobGrey = ColourDepthOf(job.scolor).grey ? 1 : 0;
        bool blackDone = false;
        for (int k = 1; k <= n; ++k) {
            if (Stopped(hooks)) {
                outcome.stopped = true;
                break;
            }
            const std::string name = Numbered(sourceName, k);
            if (OutputPathTooLong(folder + name + "_c" + ext)) {
                TooLong(hooks, outcome);
                if (hooks.longPath == LongPathRule::EndDocument) break;
                continue;
            }
            if (blackDone) engine.SetOption(handle, CONV_OPT_GRAYSCALE, nullptr, jobGrey, nullptr);
            const int page = doc.pages[k - 1];
            bool ok = true;
            engine.SetRgbShift(handle, CONV_SHIFT_CYAN);
            ok &= engine.ConvertPageAs(handle, page, (name + "_c" + ext).c_str()) >= 1;
            engine.SetRgbShift(handle, CONV_SHIFT_MAGENTA);
            ok &= engine.ConvertPageAs(handle, page, (name + "_m" + ext).c_str()) >= 1;
            engine.SetRgbShift(handle, CONV_SHIFT_YELLOW);
            ok &= engine.ConvertPageAs(handle, page, (name + "_y" + ext).c_str()) >= 1;
            engine.SetRgbShift(handle, CONV_SHIFT_NONE);
            engine.SetOption(handle, CONV_OPT_GRAYSCALE, nullptr, 1, nullptr);
            ok &= engine.ConvertPageAs(handle, page, (name + "_k" + ext).c_str()) >= 1;
            blackDone = true;
            count(ok);
            Progress(hooks, k, n);
        }
        return outcome;
    }

    // Default naming and the name pattern: one file per entry, resolved by the policy.
    std::function<std::string(int)> nameOf;  // entry k counted from 0
    CNamePattern pattern;
    if (mode == NamingMode::Pattern) {
        pattern.Prepare(doc.sourcePath, job.pattern);
        nameOf = [&](int k) { return pattern.FormatCounter(static_cast<long long>(job.counter) + k); };
        std::string first = nameOf(0);
        log.AppendLog(kTagOutput, n == 1 ? folder + first + ext
                                         : folder + first + "-" + nameOf(n - 1) + ext);
    } else {
        nameOf = [&](int k) { return Numbered(sourceName, k + 1); };
        log.AppendLog(kTagOutput, DefaultOutputLogText(folder, sourceName, doc.pages.size(), ext));
    }
    for (int k = 0; k < n; ++k) {
        if (Stopped(hooks)) {
            outcome.stopped = true;
            break;
        }
        const std::string planned = folder + nameOf(k) + ext;
        if (OutputPathTooLong(planned)) {
            TooLong(hooks, outcome);
            if (hooks.longPath == LongPathRule::EndDocument) break;
            continue;
        }
        const std::string resolved = ResolveExistingOutput(planned, doc.policy, job.type, hooks.ask);
        count(engine.ConvertPageAs(handle, doc.pages[k], engineName(resolved).c_str()) >= 1);
        Progress(hooks, k + 1, n);
    }
    return outcome;
}

}  // namespace vc
