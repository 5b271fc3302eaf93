// Output naming of a document's pages and the existing-file policy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobengine.h"
#include "runlog.h"
#include "settings.h"

namespace vc {

// Existing-file policy (key "exists"); any other value acts as EXISTS_NEWNAME.
enum ExistsPolicy { EXISTS_ASK = 0, EXISTS_OVERWRITE = 1, EXISTS_NEWNAME = 2 };

// A planned output path may hold at most this many characters.
constexpr size_t kMaxOutputPath = 250;
bool OutputPathTooLong(const std::string& path);

// The extension of a type index, with its dot (".jpg"); an index outside 0..51 leaves ext
// as it is.
void GetTypeExtension(int typeIndex, std::string& ext);
// The Save-As filter of a type index: "JPEG文件(*.jpg)|*.jpg||".
std::string SaveAsFilter(int typeIndex);

// The first "(NEW%03d)" variant of path, inserted before the extension, that names no file.
std::string MakeNewFileName(const std::string& path);

// The Save-As question of EXISTS_ASK: the chosen full path, or nothing when cancelled.
class IAskSaveAs {
public:
    virtual ~IAskSaveAs() = default;
    virtual std::optional<std::string> AskSaveAs(const std::string& filter, const std::string& title) = 0;
};

// The path to use for a planned output path under the policy. ask may be null (then EXISTS_ASK
// gives the new name).
std::string ResolveExistingOutput(const std::string& candidate, int policy, int typeIndex, IAskSaveAs* ask);

enum class NamingMode { ColourPlates, MultipageTiff, Pattern, Default };
NamingMode ChooseNamingMode(const JobSettings& job);

// One document to name and convert. The job's type is the edition's mapped one.
struct DocumentNaming {
    std::string folder;      // the output folder; a missing final '/' is added, as the engine does
    std::string sourcePath;  // the PDF (for its name and the pattern's facts)
    std::vector<int> pages;  // the page list
    int policy = EXISTS_NEWNAME;
};

// What a run does when a planned path is too long: the file-list run ends the document, the
// watched-folder run skips the page.
enum class LongPathRule { EndDocument, SkipPage };

struct NamingHooks {
    std::function<bool()> stopRequested;            // polled before each entry
    std::function<void(int done, int total)> progress;  // after each entry
    std::function<void()> pathTooLong;              // a page or the document refused
    IAskSaveAs* ask = nullptr;
    LongPathRule longPath = LongPathRule::EndDocument;
};

struct NamingOutcome {
    bool stopped = false;
    bool pathTooLong = false;
    int converted = 0;  // entries whose calls all returned 1 or more
    int failed = 0;     // entries with a call below 1

    // Every entry written: the loop ran to its end, nothing refused, no call below 1.
    bool Whole() const { return !stopped && !pathTooLong && failed == 0; }
};

// How one entry of the page list went.
enum class EntryResult { Converted, Failed, PathTooLong };

// The per-entry loop that every naming mode shares: before each entry the stop check, then the
// entry itself (k counted from 0), then its count and the progress. A refused path ends the
// document or skips the entry by hooks.longPath, and a skipped entry reports no progress.
NamingOutcome ConvertEntries(int count, const NamingHooks& hooks, const std::function<EntryResult(int k)>& entry);

// Names every entry of the page list by the job's naming mode, logs the "[输出]" line, and
// has the engine write each one. The name that reaches the engine carries the extension, so
// the file written is the file tested against the policy.
NamingOutcome ConvertDocumentPages(IConverter& engine, HCONVERTER handle, const JobSettings& job,
                                   const DocumentNaming& doc, RunLog& log, const NamingHooks& hooks);

// The name of entry k (from 1) in the default naming: the source's name and four digits.
std::string Numbered(const std::string& name, long long k);

// The "[输出]" text of a document in the default naming (and colour plates).
std::string DefaultOutputLogText(const std::string& folder, const std::string& sourceName, size_t count,
                                 const std::string& ext);

}  // namespace vc
