// A recording stand-in for the external converter library. Each call appends to the file
// named by $QM_RECORD: the words, one per line, the modes of the input and of its folder
// ("mode NNN", "folder NNN"), then "--";
// the input file is copied to $QM_RECORD.tif. It writes a small output file and returns 0,
// unless $QM_RESULT gives another result or $QM_NO_OUTPUT is set.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
        std::ifstream src(argv[2], std::ios::binary);
        std::ofstream copy(std::string(record) + ".tif", std::ios::binary | std::ios::trunc);
        copy << src.rdbuf();
    }
    out << "--\n";
    const char* result = std::getenv("QM_RESULT");
    int code = result ? std::atoi(result) : 0;
    if (argc > 3 && std::getenv("QM_NO_OUTPUT") == nullptr) std::ofstream(argv[argc - 1]) << "recorded";
    return code;
}
