// Stand-in for the optional external converter library: runs an image "convert" command line
// through ImageMagick 6 (MagickWand's ConvertImageCommand).
//
//   quenmark5(argc, argv): argv[0] is the caller's name for the library and is skipped, so
//   argv[1] ("convert") becomes the command name; the last word is the output file, whose
//   extension or "FORMAT:" prefix chooses the format. Returns 0 when the output file was
//   written, else 1.
//
// The library prints nothing, keeps no output of a failed conversion, removes ImageMagick's
// temporary files when a call ends (and those of killed calls at a later one) and refuses a
// format whose coder cannot be loaded on this system, rather than letting the coder bring the
// process down.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <wand/MagickWand.h>

#include "fsutil.h"
#include "leftbehind.h"

extern "C" __attribute__((visibility("default"))) int quenmark5(int argc, char** argv);

namespace {

std::mutex gLock;  // ImageMagick's state is process-wide; one conversion at a time
bool gStarted = false;

// Ends ImageMagick when the library is unloaded.
struct Terminus {
    ~Terminus() {
        if (gStarted) MagickWandTerminus();
    }
} gTerminus;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The length of an explicit "name:" prefix of an output word, with its colon; 0 for none.
size_t PrefixLength(const std::string& path) {
    size_t colon = path.find(':');
    if (colon == std::string::npos || colon < 2) return 0;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(path[i]))) return 0;
    return colon + 1;
}

// The format ImageMagick will write: an explicit "name:" prefix, else the file's extension.
std::string OutputFormat(const std::string& path) {
    if (size_t prefix = PrefixLength(path)) return Lower(path.substr(0, prefix - 1));
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
}

// A coder module named after the format must load with every symbol resolved: some
// distributions ship coders linked against symbols their core library lacks, and calling
// into one ends the process. Formats that live in another format's module are not probed.
bool CoderUsable(const std::string& format) {
    static std::map<std::string, bool> known;
    if (format.empty()) return true;
    auto it = known.find(format);
    if (it != known.end()) return it->second;
    std::string module =
        std::string(MAGICKCORE_LIBRARY_PATH) + "modules-" MAGICKCORE_ABI_SUFFIX "/coders/" + format + ".so";
    bool usable = true;
    if (::access(module.c_str(), F_OK) == 0) {
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        usable = handle != nullptr;
        if (handle) ::dlclose(handle);
        else ::dlerror();
    }
    known.emplace(format, usable);
    return usable;
}

// ImageMagick expands printf-style scene escapes in output names ("a%d.xpm" -> "a0.xpm");
// doubling every '%' keeps the name exactly as given.
std::string EscapePercent(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (char c : name) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A name for a new file in the folder of path, reserved by creating it empty with the
// permissions of any new file.
std::string TemporaryBeside(const std::string& path) {
    size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".qm%08x.part", unsigned(random()));
        int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return folder + name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

struct FileState {
    bool exists = false;
    struct stat st {};
};

FileState StateOf(const std::string& path) {
    FileState s;
    s.exists = ::stat(path.c_str(), &s.st) == 0;
    return s;
}

bool SameFile(const FileState& a, const FileState& b) {
    return a.exists == b.exists &&
           (!a.exists || (a.st.st_ino == b.st.st_ino && a.st.st_size == b.st.st_size &&
                          a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec && a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec));
}

// ImageMagick's temporary files (a pixel cache on the disk for a large image, a delegate's
// files) go into a work folder of the call, "quenmark5-" and six letters and digits in
// ImageMagick's temporary folder: locked while the call runs and removed with everything in it
// when the call ends; those of killed calls go at a later call.
std::string TemporaryFolder() {
    for (const char* name : {"MAGICK_TEMPORARY_PATH", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "/tmp";
}

class WorkFolder {
public:
    WorkFolder() : work_(TemporaryFolder(), "quenmark5-") {
        if (work_.Path().empty()) return;
        ExceptionInfo* exception = AcquireExceptionInfo();
        SetImageRegistry(StringRegistryType, "temporary-path", work_.Path().c_str(), exception);
        DestroyExceptionInfo(exception);
    }
    ~WorkFolder() {
        if (!work_.Path().empty()) DeleteImageRegistry("temporary-path");
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    vc::fs::WorkFolder work_;
};

}  // namespace

namespace {

int Convert(int argc, char** argv) {
    // The library's name, "convert", the input and the output at least.
    if (argc < 4 || argv == nullptr) return 1;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr) return 1;
    const std::string output = argv[argc - 1];
    if (output.empty()) return 1;

    std::lock_guard<std::mutex> hold(gLock);
    if (!CoderUsable(OutputFormat(output))) return 1;
    if (!gStarted) {
        MagickWandGenesis();
        gStarted = true;
    }

    // The image goes to a new file beside the output, named with the output's format, and
    // takes the output's place only when complete: a failed conversion leaves an existing
    // file of that name as it was. A link is followed and the file it names replaced the same
    // way (a link that names no file is refused). An output with a "FORMAT:" prefix, or
    // without a plain extension, is written into the file of that path itself.
    const std::string format = OutputFormat(output);
    const size_t prefix = PrefixLength(output);
    const bool inPlace = format.empty() || prefix > 0;
    const std::string file = output.substr(prefix);
    std::string target = file;
    struct stat link {};
    if (!inPlace && ::lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(output.c_str(), nullptr);
        if (real == nullptr) return 1;
        target = real;
        std::free(real);
    }
    const FileState before = StateOf(target);
    const std::string written = inPlace ? file : TemporaryBeside(target);
    if (written.empty()) return 1;

    std::vector<std::string> words(argv + 1, argv + argc);
    words.back() = inPlace ? EscapePercent(output) : Upper(format) + ":" + EscapePercent(written);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    bool failed = false;
    {
        const WorkFolder work;
        ImageInfo* info = AcquireImageInfo();
        ExceptionInfo* exception = AcquireExceptionInfo();
        // No metadata pointer: with one, ImageMagick reports the result on stdout.
        MagickBooleanType ok =
            ConvertImageCommand(info, static_cast<int>(words.size()), args.data(), nullptr, exception);
        failed = ok == MagickFalse || exception->severity >= ErrorException;
        DestroyExceptionInfo(exception);
        DestroyImageInfo(info);
    }

    const FileState after = StateOf(written);
    if (!failed && (!after.exists || after.st.st_size == 0)) failed = true;
    if (inPlace) {
        // A failed call leaves no bytes of its own: a file it made goes, a file that was
        // there (the caller's) is emptied should the call have written into it.
        if (failed && after.exists && !SameFile(before, after)) {
            if (before.exists) ::truncate(file.c_str(), 0);
            else std::remove(file.c_str());
        }
        return failed ? 1 : 0;
    }
    if (!failed && before.exists) ::chmod(written.c_str(), before.st.st_mode & 07777);
    if (!failed && ::rename(written.c_str(), target.c_str()) != 0) failed = true;
    if (failed) std::remove(written.c_str());
    return failed ? 1 : 0;
}

}  // namespace

extern "C" int quenmark5(int argc, char** argv) {
    try {
        return Convert(argc, argv);
    } catch (...) {
        return 1;
    }
}
