#include "naming.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include "fsutil.h"
#include "leftbehind.h"
#include "namepattern.h"
#include "textutil.h"

namespace vc {
namespace {

constexpr char kProductName[] = "Vellumcast";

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

// The engine's table names the types; index i is its type i + 1.
void GetTypeExtension(int typeIndex, std::string& ext) {
    if (typeIndex < 0 || typeIndex >= CONV_TYPE_COUNT) return;
    ext = "." + AsciiLower(GetConvTypeExtension(typeIndex + 1));
}

std::string SaveAsFilter(int typeIndex) {
    if (typeIndex < 0 || typeIndex >= CONV_TYPE_COUNT) return {};
    std::string ext;
    GetTypeExtension(typeIndex, ext);
    std::string name = AsciiUpper(ext.substr(1));
    if (name == "JPG") name = "JPEG";
    else if (name == "TIF") name = "TIFF";
    else if (name == "EMF") name = "WMD";
    return name + "文件(*" + ext + ")|*" + ext + "||";
}

// Any entry at the path counts, also one that cannot be read (a file, folder or dangling
// link), so that an output never replaces it unasked.
static bool Occupied(const std::string& path) { return vc::fs::EntryExists(path); }

std::string MakeNewFileName(const std::string& path) { return vc::fs::FirstFreeVariant(path); }

PageFile ResolvePageFile(const std::string& planned, int policy, int typeIndex, IAskSaveAs* ask) {
    if (policy == EXISTS_OVERWRITE) return {planned, true};
    if (policy == EXISTS_ASK && ask && Occupied(planned)) {
        if (std::optional<std::string> chosen = ask->AskSaveAs(SaveAsFilter(typeIndex), kProductName))
            return {*chosen, true};
    }
    return {planned, false};
}

std::string ResolveExistingOutput(const std::string& candidate, int policy, int typeIndex, IAskSaveAs* ask) {
    const PageFile file = ResolvePageFile(candidate, policy, typeIndex, ask);
    return !file.replace && Occupied(file.path) ? MakeNewFileName(file.path) : file.path;
}

std::string SafeFolderName(const std::string& name) {
    return name == "." || name == ".." ? std::string(name.size(), '_') : name;
}

NamingMode ChooseNamingMode(const JobSettings& job) {
    if (job.type == CONV_TYPE_TIF - 1 && job.cmyk == 1) return NamingMode::ColourPlates;
    if (job.type == CONV_TYPE_TIF - 1 && job.multpage == 1) return NamingMode::MultipageTiff;
    if (job.rename == 1) return NamingMode::Pattern;
    return NamingMode::Default;
}

std::string Numbered(const std::string& name, long long k) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04lld", k);
    return name + digits;
}

std::string DefaultOutputLogText(const std::string& folder, const std::string& sourceName, size_t count,
                                 const std::string& ext) {
    if (count == 1) return folder + Numbered(sourceName, 1) + ext;
    return folder + Numbered(sourceName, 1) + " - " + Numbered(sourceName, static_cast<long long>(count)) + ext;
}

NamingOutcome ConvertEntries(int count, const NamingHooks& hooks, const std::function<EntryResult(int k)>& entry) {
    NamingOutcome outcome;
    for (int k = 0; k < count; ++k) {
        if (Stopped(hooks)) {
            outcome.stopped = true;
            break;
        }
        const EntryResult result = entry(k);
        if (result == EntryResult::Failed && Stopped(hooks)) {
            outcome.stopped = true;
            break;
        }
        if (result == EntryResult::PathTooLong) {
            TooLong(hooks, outcome);
            if (hooks.longPath == LongPathRule::EndDocument) break;
            continue;
        }
        result == EntryResult::Converted ? ++outcome.converted : ++outcome.failed;
        Progress(hooks, k + 1, count);
    }
    return outcome;
}

namespace {

// The name part of a path.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether st, of the run's file's device and inode number, is that file: with the stamp it was
// left with, or, changed since (a second link made to it), while the file's own path still
// holds that number.
bool IsFile(const RunOutputs::File& file, const struct stat& st) {
    if (file.stamp == vc::fs::StampOf(st)) return true;
    struct stat now {};
    return ::stat(file.path.c_str(), &now) == 0 && vc::fs::SameEntry(now, st);
}

// Whether a folder lists both names as entries of their own.
bool ListsBoth(const std::string& folder, const std::string& one, const std::string& other) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    bool foundOne = false, foundOther = false;
    while (const dirent* entry = ::readdir(listing)) {
        foundOne = foundOne || one == entry->d_name;
        foundOther = foundOther || other == entry->d_name;
    }
    ::closedir(listing);
    return foundOne && foundOther;
}

// Whether two full paths that differ only in ASCII case may name one entry: where the planned
// one names an entry, the other names one too, and at no part where they differ does the
// folder above list both spellings. A file system that keeps case lists both.
bool MaySpellOneEntry(const std::string& own, const std::string& planned) {
    struct stat st {};
    if (::lstat(own.c_str(), &st) != 0) return false;
    for (size_t start = 1; start < planned.size();) {
        size_t end = planned.find('/', start);
        if (end == std::string::npos) end = planned.size();
        const size_t length = end - start;
        if (own.compare(start, length, planned, start, length) != 0 &&
            ListsBoth(planned.substr(0, start), own.substr(start, length), planned.substr(start, length)))
            return false;
        start = end + 1;
    }
    return true;
}

// Whether the entry at a path, or the file a link there leads to (which a replacing write
// replaces), is one the run wrote; false when there is none.
bool OwnFile(const RunOutputs& outputs, const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return false;  // nothing to replace
    const std::string full = vc::fs::FullPath(path);
    const auto [first, last] = outputs.byFoldedPath.equal_range(AsciiLower(full));
    for (auto it = first; it != last; ++it) {
        if (MaySpellOneEntry(outputs.files[it->second].path, full)) return true;
    }
    struct stat target {};
    const bool linked = ::stat(path.c_str(), &target) == 0 && !vc::fs::SameEntry(target, entry);
    for (const struct stat* st : {&entry, linked ? &target : nullptr}) {
        if (!st) continue;
        const auto [from, to] = outputs.byId.equal_range(vc::fs::IdOf(*st));
        for (auto it = from; it != to; ++it) {
            if (IsFile(outputs.files[it->second], *st)) return true;
        }
    }
    return false;
}

// The file that the engine last put in place for path (outputs.placed, as the engine's
// descriptor saw it, whatever the path leads to by now) is one the run wrote.
void RecordOwnFile(RunOutputs& outputs, const std::string& path) {
    const CONVPLACEDFILE& placed = outputs.placed;
    const std::string full = vc::fs::FullPath(path);
    if (full.empty() || placed.placed != 1) return;
    const vc::fs::FileStamp stamp{{static_cast<dev_t>(placed.device), static_cast<ino_t>(placed.inode)},
                                  placed.size,
                                  {placed.mtimeSec, placed.mtimeNsec},
                                  {placed.ctimeSec, placed.ctimeNsec}};
    const size_t index = outputs.files.size();
    outputs.files.push_back({full, stamp});
    outputs.byFoldedPath.emplace(AsciiLower(full), index);
    outputs.byId.emplace(stamp.id, index);
}

// What every naming mode of one document works with.
struct DocumentContext {
    IConverter& engine;
    HCONVERTER handle;
    const JobSettings& job;
    const DocumentNaming& doc;
    RunLog& log;
    const NamingHooks& hooks;
    std::string folder;      // ends in '/' (unless empty)
    std::string sourceName;  // the PDF's name without folder and extension
    std::string ext;         // the engine's extension of the job's type, with its dot
    bool keeping = false;    // CONV_OPT_KEEP_EXISTING as the handle has it (a new one: off)

    int Count() const { return static_cast<int>(doc.pages.size()); }
    int Page(int k) const { return doc.pages[static_cast<size_t>(k)]; }
    EntryResult Result(bool ok) const { return ok ? EntryResult::Converted : EntryResult::Failed; }

    // Whether the next file replaces nothing; the option goes to the engine when it changes.
    void Keep(bool keep) {
        if (keep == keeping) return;
        engine.SetOption(handle, CONV_OPT_KEEP_EXISTING, nullptr, keep ? 1 : 0, nullptr);
        keeping = keep;
    }
    // A path that may replace what is there, unless this run wrote the file there: then the
    // first free "(NEW%03d)" one.
    std::string NotOwn(const std::string& path) const {
        return doc.outputs && OwnFile(*doc.outputs, path) ? MakeNewFileName(path) : path;
    }
    // After the engine wrote a replacing file, the file at its name is the new one.
    void Wrote(const std::string& path) {
        if (doc.outputs) RecordOwnFile(*doc.outputs, path);
    }
    // The file for a planned path (folder, name, extension) under the policy. A path chosen in
    // the Save-As dialog gives only its name: the file goes into the output folder with the
    // engine's extension.
    PageFile Resolve(const std::string& planned, const std::string& extension) {
        PageFile file = ResolvePageFile(planned, doc.policy, job.type, hooks.ask);
        if (file.replace) file.path = NotOwn(folder + SplitPathParts(file.path).name + extension);
        return file;
    }
    // Has the engine write a file: its name goes with the extension (or, for a multipage
    // file, the name was set as the base name); a replacing file is remembered once written.
    bool Written(const PageFile& file, const std::function<bool()>& convert) {
        Keep(!file.replace);
        const bool ok = convert();
        if (ok && file.replace) Wrote(file.path);
        return ok;
    }
};

// All pages into one TIFF named after the source; a refused path refuses the whole document.
NamingOutcome ConvertMultipageTiff(DocumentContext& c) {
    c.engine.SetOption(c.handle, CONV_OPT_MULTIPAGE, nullptr, 1, nullptr);
    const std::string planned = c.folder + c.sourceName + ".tif";
    c.log.AppendLog(kTagOutput, planned);
    if (OutputPathTooLong(planned)) {
        NamingOutcome outcome;
        TooLong(c.hooks, outcome);
        return outcome;
    }
    const PageFile file = c.Resolve(planned, ".tif");
    const std::string base = SplitPathParts(file.path).name;
    c.engine.SetOption(c.handle, CONV_OPT_BASE_NAME, base.c_str(), 0, nullptr);
    c.Keep(!file.replace);
    if (file.replace && c.doc.outputs) c.doc.outputs->pending.push_back(file.path);  // in place at the close
    return ConvertEntries(c.Count(), c.hooks,
                          [&](int k) { return c.Result(c.engine.ConvertPage(c.handle, c.Page(k)) >= 1); });
}

// Four plates per entry, named after the source and the entry's position; existing plates
// are replaced, but not those of this run.
NamingOutcome ConvertColourPlates(DocumentContext& c) {
    c.engine.SetOption(c.handle, CONV_OPT_CMYK_PLATE, nullptr, 1, nullptr);
    c.engine.SetOption(c.handle, CONV_OPT_BITS_PER_PIXEL, nullptr, 4, nullptr);
    c.log.AppendLog(kTagOutput, DefaultOutputLogText(c.folder, c.sourceName, c.doc.pages.size(), c.ext));
    const int jobGrey = ColourDepthOf(c.job.scolor).grey ? 1 : 0;
    bool blackDone = false;
    return ConvertEntries(c.Count(), c.hooks, [&](int k) {
        const std::string name = Numbered(c.sourceName, k + 1);
        if (OutputPathTooLong(c.folder + name + "_c" + c.ext)) return EntryResult::PathTooLong;
        if (blackDone) c.engine.SetOption(c.handle, CONV_OPT_GRAYSCALE, nullptr, jobGrey, nullptr);
        const int page = c.Page(k);
        auto plate = [&](const char* suffix) {
            const PageFile file{c.NotOwn(c.folder + name + suffix + c.ext), true};
            return c.Written(file,
                             [&] { return c.engine.ConvertPageAs(c.handle, page, NameOf(file.path).c_str()) >= 1; });
        };
        bool ok = true;
        c.engine.SetRgbShift(c.handle, CONV_SHIFT_CYAN);
        ok &= plate("_c");
        c.engine.SetRgbShift(c.handle, CONV_SHIFT_MAGENTA);
        ok &= plate("_m");
        c.engine.SetRgbShift(c.handle, CONV_SHIFT_YELLOW);
        ok &= plate("_y");
        c.engine.SetRgbShift(c.handle, CONV_SHIFT_NONE);
        c.engine.SetOption(c.handle, CONV_OPT_GRAYSCALE, nullptr, 1, nullptr);
        ok &= plate("_k");
        blackDone = true;
        return c.Result(ok);
    });
}

// One file per entry under the name nameOf(k), resolved by the policy. The name that reaches
// the engine is the file's name with our extension, so the file written is the file tested.
NamingOutcome ConvertNamedEntries(DocumentContext& c, const std::function<std::string(int)>& nameOf) {
    return ConvertEntries(c.Count(), c.hooks, [&](int k) {
        const std::string planned = c.folder + nameOf(k) + c.ext;
        if (OutputPathTooLong(planned)) return EntryResult::PathTooLong;
        const PageFile file = c.Resolve(planned, c.ext);
        return c.Result(c.Written(
            file, [&] { return c.engine.ConvertPageAs(c.handle, c.Page(k), NameOf(file.path).c_str()) >= 1; }));
    });
}

// Entry k (from 0) is named by the pattern with the counter plus k.
NamingOutcome ConvertPatternNaming(DocumentContext& c) {
    CNamePattern pattern;
    pattern.Prepare(c.doc.sourcePath, c.job.pattern);
    auto nameOf = [&](int k) { return pattern.FormatCounter(static_cast<long long>(c.job.counter) + k); };
    const int n = c.Count();
    const std::string first = nameOf(0);
    c.log.AppendLog(kTagOutput, n == 1 ? c.folder + first + c.ext : c.folder + first + "-" + nameOf(n - 1) + c.ext);
    return ConvertNamedEntries(c, nameOf);
}

// Entry k (from 0) is named after the source and its position k + 1 in the page list.
NamingOutcome ConvertDefaultNaming(DocumentContext& c) {
    c.log.AppendLog(kTagOutput, DefaultOutputLogText(c.folder, c.sourceName, c.doc.pages.size(), c.ext));
    return ConvertNamedEntries(c, [&](int k) { return Numbered(c.sourceName, k + 1); });
}

}  // namespace

NamingOutcome ConvertDocumentPages(IConverter& engine, HCONVERTER handle, const JobSettings& job,
                                   const DocumentNaming& doc, RunLog& log, const NamingHooks& hooks) {
    // Planned paths carry the engine's own extension (VICAR is upper case, and any type
    // outside the table is written as BMP), so the file tested is the file written.
    const long long engineType = static_cast<long long>(job.type) + 1;
    const int written = engineType >= 1 && engineType <= CONV_TYPE_COUNT ? static_cast<int>(engineType) : CONV_TYPE_BMP;
    // The engine appends '/' to an output folder without one (a hand-edited target folder);
    // the planned paths join the same way.
    const std::string folder = vc::fs::WithFinalSlash(doc.folder);
    // Temporary files that killed runs left in a folder go when a run first writes there.
    if (doc.outputs && doc.outputs->swept.insert(folder).second) vc::fs::RemoveStaleTemporaries(folder);
    // The engine tells which file each call put in place.
    if (doc.outputs) engine.SetOption(handle, CONV_OPT_PLACED_FILE, nullptr, 0, &doc.outputs->placed);
    DocumentContext context{engine,
                            handle,
                            job,
                            doc,
                            log,
                            hooks,
                            folder,
                            SplitPathParts(doc.sourcePath).name,
                            std::string(".") + GetConvTypeExtension(written)};
    switch (ChooseNamingMode(job)) {
        case NamingMode::MultipageTiff: return ConvertMultipageTiff(context);
        case NamingMode::ColourPlates: return ConvertColourPlates(context);
        case NamingMode::Pattern: return ConvertPatternNaming(context);
        case NamingMode::Default: break;
    }
    return ConvertDefaultNaming(context);
}

bool CloseDocument(JobDocument& document, RunOutputs* outputs) {
    const bool closed = document.Close();
    if (outputs) {
        if (closed) {
            for (const std::string& path : outputs->pending) RecordOwnFile(*outputs, path);
        }
        outputs->pending.clear();
    }
    return closed;
}

}  // namespace vc
