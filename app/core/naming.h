// Output naming of a document's pages and the existing-file policy.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fsutil.h"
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

// A page file to write: its path, and whether it replaces what is there (else it takes the
// first free name from its path on, as the engine does with CONV_OPT_KEEP_EXISTING).
struct PageFile {
    std::string path;
    bool replace = false;
};
// How a planned output path is written under the policy: EXISTS_OVERWRITE replaces it; with
// EXISTS_ASK an existing file brings the Save-As question, and the path chosen is replaced;
// anything else keeps what is there. ask may be null (then EXISTS_ASK asks nothing).
PageFile ResolvePageFile(const std::string& planned, int policy, int typeIndex, IAskSaveAs* ask);
// The path to use for a planned output path under the policy: the file that ResolvePageFile
// leads to when nothing else writes meanwhile. ask may be null (then EXISTS_ASK gives the new
// name).
std::string ResolveExistingOutput(const std::string& candidate, int policy, int typeIndex, IAskSaveAs* ask);

enum class NamingMode { ColourPlates, MultipageTiff, Pattern, Default };
NamingMode ChooseNamingMode(const JobSettings& job);

// A folder named after a source ("folder per PDF"): a name that would lead out of the
// folder it is made in ("." or "..") has each dot replaced by '_'; any other stays.
std::string SafeFolderName(const std::string& name);

// What a run knows of its own output files, over all of its documents.
struct RunOutputs {
    // The files it wrote that may be replaced by their nature (the overwrite policy, colour
    // plates, a name chosen in the Save-As dialog): a later page never replaces one of them,
    // but takes the next free "(NEW%03d)" name. A file at a planned path is one of them when
    // the path is one of theirs (full and lexically normal); when it differs from one of
    // theirs only in ASCII case and the folder does not list both spellings (a file system
    // that ignores case, where each spelling may have an inode number of its own); or when it
    // is one of them by device and inode (whatever name leads to it: a link to its folder or
    // to the file) with the size and times it was left with, or while its own path still
    // holds that inode (so that a file that takes the number of a removed one is another).
    struct File {
        std::string path;
        vc::fs::FileStamp stamp;  // as the run left it
    };
    std::vector<File> files;
    std::multimap<std::string, size_t> byFoldedPath;  // ASCII lower case of a path: its file
    std::multimap<vc::fs::FileId, size_t> byId;       // device and inode: its file
    // Such files that are put in place when their document closes (a multipage file): they
    // join files once the close succeeded (CloseDocument), and are forgotten when it failed.
    std::vector<std::string> pending;
    // The file the engine's last call put in place (CONV_OPT_PLACED_FILE): what joins files is
    // the file the engine wrote, by its descriptor, not what its path leads to afterwards.
    CONVPLACEDFILE placed{};
    // The folders whose stale temporary files it has removed.
    std::set<std::string> swept;
};

// Closes a document, so that its multipage file takes its place, and tells outputs (may be
// null) whether that file is the run's own now: only when the close succeeded. The close's
// result.
[[nodiscard]] bool CloseDocument(JobDocument& document, RunOutputs* outputs);

// One document to name and convert. The job's type is the edition's mapped one.
struct DocumentNaming {
    std::string folder;      // the output folder; a missing final '/' is added, as the engine does
    std::string sourcePath;  // the PDF (for its name and the pattern's facts)
    std::vector<int> pages;  // the page list
    int policy = EXISTS_NEWNAME;
    RunOutputs* outputs = nullptr;  // the run's own files; null: none are known
};

// What a run does when a planned path is too long: the file-list run ends the document, the
// watched-folder run skips the page.
enum class LongPathRule { EndDocument, SkipPage };

struct NamingHooks {
    std::function<bool()> stopRequested;                // polled before each entry
    std::function<void(int done, int total)> progress;  // after each entry
    std::function<void()> pathTooLong;                  // a page or the document refused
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
// document or skips the entry by hooks.longPath, and a skipped entry reports no progress. An
// entry that failed as a stop came was cut short by it (a wait for a folder's turn ends at
// once): the document ends as stopped.
NamingOutcome ConvertEntries(int count, const NamingHooks& hooks, const std::function<EntryResult(int k)>& entry);

// Names every entry of the page list by the job's naming mode, logs the "[输出]" line, and
// has the engine write each one. The name that reaches the engine carries the extension, so
// the file written is the file tested against the policy.
//
// Under every policy but overwrite a page file replaces nothing: the engine puts it at its
// planned name when that is free at the moment the file is complete, else at the first free
// "(NEW%03d)" variant of it, so that runs writing into one folder at once keep each other's
// pages (CONV_OPT_KEEP_EXISTING). Under the overwrite policy, for colour plates, and for a name
// chosen in the Save-As dialog the file replaces what is there (a link there is followed), but
// never a file of the same run (doc.outputs, by path or by identity: see RunOutputs).
NamingOutcome ConvertDocumentPages(IConverter& engine, HCONVERTER handle, const JobSettings& job,
                                   const DocumentNaming& doc, RunLog& log, const NamingHooks& hooks);

// The name of entry k (from 1) in the default naming: the source's name and four digits.
std::string Numbered(const std::string& name, long long k);

// The "[输出]" text of a document in the default naming (and colour plates).
std::string DefaultOutputLogText(const std::string& folder, const std::string& sourceName, size_t count,
                                 const std::string& ext);

}  // namespace vc
