/*
 * Builds and refreshes the file list's row records and their column texts without any window. A
 * page count comes from opening the PDF through the IConverter and closing it again; a password
 * error is retried with the row's password, first as owner and then as user password, and both
 * MakeRow and ReapplyRow go through that retry. PreviewText maps the job's type through the
 * edition to find its extension. PreviewOutputName then works out the first and last names a run
 * would write from the page selection, using either plain numbering or the name pattern.
 * ListPdfFiles walks a folder tree through AddFolderFiles.
 */
#include "filelistrows.h"

#include "folderlist.h"
#include "fsutil.h"
#include "namepattern.h"
#include "naming.h"
#include "pagerange.h"
#include "textutil.h"

namespace vc {
namespace {

// The PDF files of a folder (ending in '/'), and with subfolders those of its tree, in name
// order, each folder read once.
void AddFolderFiles(const std::string& folder, bool subfolders, std::vector<std::string>& found) {
    // Every call gets a folder ending in '/', so names are joined by plain concatenation, and each
    // child is passed down with its own final slash.
    const vc::fs::PdfListing listing = vc::fs::ListPdfFolder(folder);
    for (const std::string& name : listing.files) found.push_back(folder + name);
    if (subfolders)
        for (const std::string& name : listing.folders) AddFolderFiles(folder + name + "/", true, found);
}

}  // namespace

int GetPdfPageCount(IConverter& engine, const std::string& path, const char* owner, const char* user) {
    const int handle = engine.Open(path.c_str(), owner, user);
    // A handle of zero or below is the engine's result code and is passed up as the count, so
    // callers can tell CONV_ERR_PASSWORD from other failures.
    if (handle <= 0) return handle;
    const int count = engine.GetPageCount(handle);
    static_cast<void>(engine.Close(handle));  // nothing was written
    return count;
}

int CountPagesWithRetry(IConverter& engine, const std::string& path, const std::string& password) {
    int count = GetPdfPageCount(engine, path, nullptr, nullptr);
    // Each retry runs only while the previous attempt still reported a password error; any other
    // result, success or failure, ends the chain.
    if (count == CONV_ERR_PASSWORD) count = GetPdfPageCount(engine, path, password.c_str(), nullptr);
    if (count == CONV_ERR_PASSWORD) count = GetPdfPageCount(engine, path, nullptr, password.c_str());
    return count;
}

std::optional<JobSettings> MakeRow(IConverter& engine, const std::string& path, const JobSettings& defaults) {
    if (path.empty() || !vc::fs::FileExists(path)) return std::nullopt;
    const int count = CountPagesWithRetry(engine, path, defaults.password);
    // A PDF still locked after both retries is added with CONV_ERR_PASSWORD as its count, which
    // PageCountText shows as its own text; zero pages or any other error drops the file.
    if (count <= 0 && count != CONV_ERR_PASSWORD) return std::nullopt;
    JobSettings row = defaults;
    // Only the stored path is cut to kPathChars characters; the count was taken from the full
    // path.
    row.path = CutChars(path, kPathChars);
    row.pageCount = count;
    return row;
}

JobSettings ReapplyRow(IConverter& engine, const JobSettings& row, const JobSettings& s) {
    JobSettings applied = s;
    applied.path = row.path;
    // The count is taken again because s may carry a different password than the one the row was
    // added with.
    applied.pageCount = CountPagesWithRetry(engine, row.path, s.password);
    return applied;
}

std::string PageCountText(int pageCount) {
    return pageCount == CONV_ERR_PASSWORD ? std::string("限制") : std::to_string(pageCount);
}

std::optional<std::string> RangeText(const JobSettings& job) {
    switch (job.selPages) {
        case PAGESEL_ALL: return "所有页";
        case PAGESEL_EVEN: return "偶数页";
        case PAGESEL_ODD: return "奇数页";
        case PAGESEL_FIRST: return "第一页";
        case PAGESEL_LAST: return "最后一页";
        case PAGESEL_CUSTOM: return job.pagecustom;
        default: return std::nullopt;
    }
}

std::string PreviewText(const JobSettings& job, int edition) {
    // Zero, error and locked counts all give an empty preview.
    if (job.pageCount <= 0) return {};
    std::string ext;
    // The edition can force the output type, so the extension is that of the type a run writes,
    // which may differ from the row's own type.
    GetTypeExtension(MapEditionType(edition, job.type), ext);
    return PreviewOutputName(job, ext);
}

std::string PreviewOutputName(const JobSettings& job, const std::string& ext) {
    const std::string f = SplitPathParts(job.path).name;
    const int n = job.pageCount;
    // With multipage on, a TIFF run writes a single file named after the source, whatever the page
    // selection.
    if (job.multpage == 1 && EqualsAsciiNoCase(ext, ".tif")) return f + ext;

    long long k = 0;  // how many files the run writes
    bool single = false;
    switch (job.selPages) {
        case PAGESEL_ALL: k = n; break;
        case PAGESEL_EVEN: k = n / 2; break;
        // For n = 7 pages, even pages give k = 3 and odd pages give 3 + 1 = 4.
        case PAGESEL_ODD: k = n / 2 + n % 2; break;
        case PAGESEL_FIRST:
        case PAGESEL_LAST: single = true; break;
        case PAGESEL_CUSTOM: {
            std::vector<int> list;
            // k is the number of entries the custom text yields for a document of n pages.
            BuildCustomPageList(list, job.pagecustom, n);
            k = static_cast<long long>(list.size());
            break;
        }
        default: return {};
    }

    if (job.rename == 0) {
        if (single) return Numbered(f, 1) + ext;
        // Plain numbering for all pages runs to n itself, e.g. 10 pages give Numbered(f, 1) "~"
        // Numbered(f, 10).
        if (job.selPages == PAGESEL_ALL) return Numbered(f, 1) + "~" + Numbered(f, n) + ext;
        if (k <= 0) return {};
        if (k == 1) return Numbered(f, 1) + ext;
        return Numbered(f, 1) + "~" + Numbered(f, k) + ext;
    }
    CNamePattern pattern;
    pattern.Prepare(job.path, job.pattern);
    const std::string first = pattern.FormatCounter(job.counter);
    if (single) return first + ext;
    if (k <= 0) return {};
    if (k == 1) return first + ext;
    // With a pattern, the counter starts at job.counter and advances once per file. It is widened
    // to long long so that counter + k - 1 cannot overflow int; counter 5 with k = 3 shows the
    // names for 5 and 7.
    return first + "~" + pattern.FormatCounter(static_cast<long long>(job.counter) + k - 1) + ext;
}

std::vector<std::string> ListPdfFiles(const std::string& folder, bool includeSubfolders) {
    std::vector<std::string> found;
    if (folder.empty()) return found;
    // Adding the final slash here lets AddFolderFiles join names without checking for one.
    AddFolderFiles(vc::fs::WithFinalSlash(folder), includeSubfolders, found);
    return found;
}

}  // namespace vc
