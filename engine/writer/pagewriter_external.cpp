// Image types written by the external converter library: the page goes to the library as a
// single-page temporary TIFF, with an image "convert" command line.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/extbridge.h"
#include "conv.h"
#include "convpaths.h"
#include "fsutil.h"
#include "pagewriter.h"
#include "userdirs.h"

namespace {

// The "-compress" word of a type for a compression index; null for types that get none.
const char* CompressWord(int type, int index) {
    switch (type) {
        case CONV_TYPE_MNG: return index == CONV_COMP_JPEG ? "JPEG" : "ZIP";
        case CONV_TYPE_PS2:
        case CONV_TYPE_EPS2:
        case CONV_TYPE_PS3:
        case CONV_TYPE_EPS3:
            switch (index) {
                case CONV_COMP_LZW: return "LZW";
                case CONV_COMP_JPEG: return "JPEG";
                case CONV_COMP_CCITT_G3: return "Fax";
                case CONV_COMP_RLE: return "RLE";
                case CONV_COMP_ZIP: return type == CONV_TYPE_PS3 || type == CONV_TYPE_EPS3 ? "Zip" : "None";
                default: return "None";
            }
        case CONV_TYPE_PALM: return index == CONV_COMP_CCITT_G3 ? "Fax" : index == CONV_COMP_RLE ? "RLE" : "None";
        case CONV_TYPE_PTIF:
            switch (index) {
                case CONV_COMP_NONE: return "None";
                case CONV_COMP_LZW: return "LZW";
                case CONV_COMP_PACKBITS:
                case CONV_COMP_RLE: return "RLE";
                case CONV_COMP_CCITT_G4: return "Group4";
                case CONV_COMP_CCITT_G3: return "Fax";
                case CONV_COMP_ZIP: return "Zip";
                default: return "JPEG";
            }
        case CONV_TYPE_PICT: return index == CONV_COMP_JPEG ? "JPEG" : "RLE";
        default: return nullptr;
    }
}

// A private temporary TIFF: a folder of its own in $TMPDIR (else /tmp), mode 0700, holding an
// empty file made with mode 0600. The writer replaces the file when it writes the page, and the
// folder keeps the page from other users whatever mode the new file gets. Both go with this
// object.
class TempTiff {
public:
    TempTiff() {
        std::string dirName = vc::fs::TempFolder() + "quenmarkXXXXXX";
        if (::mkdtemp(dirName.data()) == nullptr) return;
        folder = dirName;
        std::string name = folder + "/quenmarkXXXXXX.tif";
        int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) return;
        ::close(fd);
        path = name;
    }
    ~TempTiff() {
        if (!path.empty()) std::remove(path.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
    TempTiff(const TempTiff&) = delete;
    TempTiff& operator=(const TempTiff&) = delete;

    std::string folder;
    std::string path;  // empty when none could be made
};

struct FileStamp {
    bool exists = false;
    struct stat st {};

    explicit FileStamp(const char* file) { exists = ::stat(file, &st) == 0; }
    bool operator==(const FileStamp& o) const {
        return exists == o.exists &&
               (!exists || (st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                            st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec));
    }
};

}  // namespace

bool CPageImageWriter::WriteExternal(const char* path) {
    EXTCONVERTPROC entry = GetExternalEntry();
    if (entry == nullptr || path == nullptr) return false;

    TempTiff temp;
    if (temp.path.empty()) return false;
    // Always a single page: Group 4 for a 1-bit page, LZW for every other depth.
    const int32_t tiffIndex = paletteDepth == 1 ? CONV_COMP_CCITT_G4 : CONV_COMP_LZW;
    if (!WriteTif(temp.path.c_str(), tiffIndex, false, {})) return false;
    ::chmod(temp.path.c_str(), 0600);  // the writer's new file has the default mode

    std::vector<std::string> words = {"quenmark.dll", "convert", temp.path};
    if (const char* word = CompressWord(imageType, compression)) {
        words.push_back("-compress");
        words.push_back(word);
    }
    if (imageType >= CONV_TYPE_PS && imageType <= CONV_TYPE_EPS3) {
        words.push_back("-density");
        bool custom = customWidth > 0 && customHeight > 0;
        words.push_back(custom ? "72x72" : std::to_string(xDpi) + "x" + std::to_string(yDpi));
    }
    words.push_back("-quality");
    words.push_back(std::to_string(quality));
    // The library writes its file itself: one that is to replace nothing takes the first name
    // that is free now.
    const std::string target =
        placement.keepExisting && vc::fs::EntryExists(path) ? vc::fs::FirstFreeVariant(path) : std::string(path);
    words.push_back(target);

    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const FileStamp before(target.c_str());
    int result = entry(static_cast<int>(words.size()), argv.data());
    if (result == 0 && FileExists(target.c_str())) return !placement.durable || vc::fs::SyncFile(target);
    if (!(FileStamp(target.c_str()) == before)) std::remove(target.c_str());  // the library's partial output
    return false;
}
