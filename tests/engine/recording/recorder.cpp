// A recording stand-in for the external converter library. Each call appends to the file
// named by $QM_RECORD: the words, one per line, the modes of the input and of its folder
// ("mode NNN", "folder NNN"), whether that folder's mark (".vcwork") and the output file are
// there and locked by their holder ("held locked", "output unlocked", "output missing"...),
// the file the output word leads to ("target PATH": what a link there names, or the word's own
// path), then "--";
// the input file is copied to $QM_RECORD.tif. It writes a small output file into the file
// the last word names (a "FORMAT:" prefix is dropped) and returns 0, unless $QM_RESULT gives
// another result or $QM_NO_OUTPUT is set. $QM_REPLACE writes the output as a new file put in
// place of the named one; $QM_PLANT names a file that another writer puts down meanwhile;
// $QM_SWAP ("file", "fifo" or "link:PATH") has another writer rename the folder holding the
// file the output word leads to (the target above, adding ".moved" to its name) and put an entry
// of his own of that kind at its name, before the output is written.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The file of an output word: a "FORMAT:" prefix of letters and digits goes.
std::string OutputFile(const std::string& word) {
    const size_t colon = word.find(':');
    if (colon == std::string::npos || colon < 2) return word;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(word[i]))) return word;
    return word.substr(colon + 1);
}

// Whether another open file holds a lock on the file that a write lock would meet.
std::string LockState(const std::string& path, int follow = O_NOFOLLOW) {
    const int fd = ::open(path.c_str(), O_RDONLY | follow | O_CLOEXEC);
    if (fd < 0) return "missing";
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked ? "locked" : "unlocked";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quenmark5(int argc, char** argv) {
    const char* record = std::getenv("QM_RECORD");
    if (record == nullptr) return 1;
    std::ofstream out(record, std::ios::app);
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    struct stat st {};
    if (argc > 2 && ::stat(argv[2], &st) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "mode %03o", static_cast<unsigned>(st.st_mode & 0777));
        out << mode << "\n";
        std::string folder = argv[2];
        folder = folder.substr(0, folder.rfind('/'));
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) == 0) {
            std::snprintf(mode, sizeof mode, "folder %03o", static_cast<unsigned>(dir.st_mode & 0777));
            out << mode << "\n";
        }
        out << "held " << LockState(folder + "/.vcwork") << "\n";
        std::ifstream src(argv[2], std::ios::binary);
        std::ofstream copy(std::string(record) + ".tif", std::ios::binary | std::ios::trunc);
        copy << src.rdbuf();
    }
    const std::string output = argc > 3 ? OutputFile(argv[argc - 1]) : std::string();
    // The file the output word leads to: what a link there names, or the word's own path.
    std::string target = output;
    if (!output.empty()) {
        out << "output " << LockState(output, 0) << "\n";
        char link[4096];
        const ssize_t n = ::readlink(output.c_str(), link, sizeof link - 1);
        if (n > 0) target.assign(link, size_t(n));
        out << "target " << target << "\n";
    }
    out << "--\n";
    if (const char* plant = std::getenv("QM_PLANT")) std::ofstream(plant) << "another writer's page";
    if (const char* swap = std::getenv("QM_SWAP"); swap != nullptr && target.rfind('/') != std::string::npos) {
        const std::string folder = target.substr(0, target.rfind('/'));
        std::rename(folder.c_str(), (folder + ".moved").c_str());
        const std::string kind = swap;
        if (kind == "fifo") ::mkfifo(folder.c_str(), 0644);
        else if (kind.rfind("link:", 0) == 0) ::symlink(kind.substr(5).c_str(), folder.c_str());
        else std::ofstream(folder) << "another writer's file";
    }
    const char* result = std::getenv("QM_RESULT");
    int code = result ? std::atoi(result) : 0;
    if (!output.empty() && std::getenv("QM_NO_OUTPUT") == nullptr) {
        if (std::getenv("QM_REPLACE")) {
            const std::string fresh = output + ".new";
            std::ofstream(fresh) << "recorded";
            std::rename(fresh.c_str(), output.c_str());
        } else {
            std::ofstream(output) << "recorded";
        }
    }
    return code;
}
