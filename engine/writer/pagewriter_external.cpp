// Image types written by the external converter library: the page goes to the library as a
// single-page temporary TIFF in a work folder of the call, with an image "convert" command
// line, and the library writes into the engine's open file (through its path under /proc), which
// then takes the page's name as every other page does.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "bridge/extbridge.h"
#include "conv.h"
#include "fsutil.h"
#include "leftbehind.h"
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

// The work folder of one call in $TMPDIR (else /tmp), "quenmark" and six letters and digits:
// locked while the call runs and removed with whatever the library left in it when the call
// ends; those of killed calls go at the next call. It holds the page as a temporary TIFF, made
// empty with mode 0600; the writer replaces the file when it writes the page, and the folder
// (mode 0700) keeps the page from other users whatever mode the new file gets.
struct CallFolder {
    vc::fs::WorkFolder work{vc::fs::TempFolder(), "quenmark"};
    std::string tiff;  // empty when none could be made

    CallFolder() {
        if (work.Path().empty()) return;
        std::string file = work.Path() + "/quenmarkXXXXXX.tif";
        const int fd = ::mkstemps(file.data(), 4);
        if (fd < 0) return;
        ::close(fd);
        tiff = file;
    }
};

// Whether the library wrote into the open file: it holds bytes.
bool WrittenInto(FILE* file) {
    struct stat held {};
    return ::fstat(::fileno(file), &held) == 0 && held.st_size > 0;
}

}  // namespace

bool CPageImageWriter::WriteExternal(const char* path) {
    EXTCONVERTPROC entry = GetExternalEntry();
    if (entry == nullptr || path == nullptr) return false;

    // The library writes into the engine's open file beside the page, held locked, through its
    // path under /proc: it never writes through a name in the output folder, and the file takes
    // the page's name as every other page does. The file has a hidden name meanwhile, since
    // ImageMagick's path policy refuses a path that leads to an unnamed file.
    vc::fs::ReplacementFile out(path, placement, true);
    const std::string opened = out.OpenPath();
    if (opened.empty()) return false;

    const CallFolder work;
    if (work.tiff.empty()) return false;
    // Always a single page: Group 4 for a 1-bit page, LZW for every other depth.
    const int32_t tiffIndex = paletteDepth == 1 ? CONV_COMP_CCITT_G4 : CONV_COMP_LZW;
    if (!WriteTif(work.tiff.c_str(), tiffIndex, false, {})) return false;
    ::chmod(work.tiff.c_str(), 0600);  // the writer's new file has the default mode

    std::vector<std::string> words = {"quenmark.dll", "convert", work.tiff};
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
    // The format goes before the path, as an image "convert" command line takes it, since the
    // open file's path has no extension.
    std::string format = GetConvTypeExtension(imageType);
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(format + ":" + opened);

    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    if (entry(static_cast<int>(words.size()), argv.data()) != 0) return false;
    return WrittenInto(out.File()) && out.Commit();
}
