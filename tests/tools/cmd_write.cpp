// vctool write: runs the page image writer on a page BMP image file, as the conversion
// context writes a page.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "textutil.h"
#include "vctool.h"
#include "writer/pagewriter.h"

namespace {

struct Options {
    std::string in, out;
    int type = 0;
    int bpp = 24;
    int gray = 0;
    // The remaining fields default as shown; type has no usable default, and Parse requires
    // --type.
    int compression = CONV_COMP_AUTO;
    int quality = 75;
    int xDpi = 120, yDpi = 120;
    int rotation = 0;
    int width = 0, height = 0;  // custom size; both 1 or more when given
    bool multipage = false;     // one writer appends --pages copies of the page to OUT
    int pages = 1;
    bool cmyk = false;  // the four colour plates OUT_c, OUT_m, OUT_y, OUT_k
};

Options Parse(const vctool::Args& args) {
    Options o;
    std::vector<std::string> positional;
    bool haveType = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Reads the nth argument after a without moving i, so each branch below advances i by the
        // number of values it used.
        auto value = [&](size_t n) -> const std::string& {
            if (i + n >= args.size()) vctool::UsageError(a + " needs " + std::to_string(n) + " value(s)");
            return args[i + n];
        };
        if (a == "--type") {
            o.type = vctool::ToInt(value(1));
            haveType = true;
            ++i;
        } else if (a == "--bpp") {
            o.bpp = vctool::ToInt(value(1));
            ++i;
        } else if (a == "--gray") {
            o.gray = 1;
        } else if (a == "--comp") {
            o.compression = vctool::ToInt(value(1));
            ++i;
        } else if (a == "--quality") {
            o.quality = vctool::ToInt(value(1));
            ++i;
        } else if (a == "--dpi") {
            o.xDpi = vctool::ToInt(value(1));
            o.yDpi = vctool::ToInt(value(2));
            i += 2;
        } else if (a == "--rotate") {
            o.rotation = vctool::ToInt(value(1));
            ++i;
        } else if (a == "--size") {
            o.width = vctool::ToInt(value(1));
            o.height = vctool::ToInt(value(2));
            if (o.width < 1 || o.height < 1) vctool::UsageError("--size needs two sizes of 1 or more");
            i += 2;
        } else if (a == "--multipage") {
            o.multipage = true;
        } else if (a == "--pages") {
            o.pages = vctool::ToInt(value(1));
            if (o.pages < 1) vctool::UsageError("--pages needs 1 or more");
            ++i;
        } else if (a == "--cmyk") {
            o.cmyk = true;
        } else if (a.rfind("--", 0) == 0) {
            vctool::UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) vctool::UsageError("expects IN.bmp OUT");
    // --type must be given, even though type has a default value.
    if (!haveType) vctool::UsageError("--type is required");
    o.in = positional[0];
    o.out = positional[1];
    return o;
}

// Reads 4 bytes at offset `at` as a little-endian unsigned value; the caller must ensure at + 3 is
// within b.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

int RunWrite(const vctool::Args& args) {
    const Options o = Parse(args);
    // Opened at the end so that tellg gives the file size.
    std::ifstream in(o.in, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> page;
    if (in) {
        page.resize(size_t(in.tellg()));
        in.seekg(0);
        // A failed read empties the buffer so that the size check below rejects the file.
        if (!in.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()))) page.clear();
    }
    // 54 bytes is the BMP file header (14) plus the info header (40), so offsets 18 and 22 below
    // lie inside it; only the "BM" signature is checked.
    if (page.size() < 54 || page[0] != 'B' || page[1] != 'M') {
        std::fprintf(stderr, "vctool write: %s is not a BMP file\n", o.in.c_str());
        return 1;
    }
    // Cast to signed so that a negative BMP height, meaning top-down rows, keeps its sign.
    const int32_t width = int32_t(LE32(page, 18));
    const int32_t height = int32_t(LE32(page, 22));

    // image points at the whole file, headers included, and page must outlive every write.
    const PageImage image{page.data(), page.size(), width, height};
    PageOutputSettings settings;
    settings.imageType = o.type;
    settings.bitsPerPixel = o.bpp;
    settings.grayscale = o.gray;
    settings.compression = o.compression;
    settings.quality = o.quality;
    settings.xDpi = o.xDpi;
    settings.yDpi = o.yDpi;
    settings.rotation = o.rotation;
    settings.customWidth = o.width;
    settings.customHeight = o.height;
    settings.multipage = o.multipage ? 1 : 0;
    // Reports a failed output by name and returns whether it was written.
    auto writePage = [&](CPageImageWriter& writer, const std::string& out, const PageOutputSettings& s) {
        if (writer.WritePage(image, s, out.c_str())) return true;
        std::fprintf(stderr, "vctool write: %s was not written\n", out.c_str());
        return false;
    };

    if (o.cmyk) {
        // The plate sequence: 4 bits for every plate; cyan, magenta and yellow with the job's
        // greyscale, black without a shift and in grey. Each plate has a writer of its own.
        struct Plate {
            const char* suffix;
            int shift[3];
            bool gray;
        } const plates[4] = {{"_c", {CONV_SHIFT_CYAN}, false},
                             {"_m", {CONV_SHIFT_MAGENTA}, false},
                             {"_y", {CONV_SHIFT_YELLOW}, false},
                             {"_k", {CONV_SHIFT_NONE}, true}};
        // The plate suffix goes between the name and extension parts of OUT, so the plates for
        // "p.tif" end in "p_c.tif" through "p_k.tif".
        const vc::SplitPath out = vc::SplitPathParts(o.out);
        bool ok = true;
        // writePage runs before && ok, so all four plates are attempted even after one fails.
        for (const Plate& p : plates) {
            CPageImageWriter writer;
            PageOutputSettings plate = settings;
            plate.bitsPerPixel = 4;
            // The black plate is always grey; the others follow --gray.
            plate.grayscale = p.gray ? 1 : o.gray;
            plate.plateMode = 1;
            plate.shiftRed = p.shift[0];
            plate.shiftGreen = p.shift[1];
            plate.shiftBlue = p.shift[2];
            ok = writePage(writer, out.folder + out.name + p.suffix + out.ext, plate) && ok;
        }
        return ok ? 0 : 1;
    }

    // With --multipage one writer takes every page, as the context keeps it for a document.
    CPageImageWriter writer;
    bool ok = true;
    // --pages only matters with --multipage: then the same writer gets the page that many times,
    // and otherwise the page is written once.
    for (int n = 0; n < (o.multipage ? o.pages : 1); ++n) ok = writePage(writer, o.out, settings) && ok;
    // The close is called on every non-CMYK run, and its failure fails the run even when every
    // page was written.
    if (!writer.CloseTiffFile()) {
        std::fprintf(stderr, "vctool write: %s did not take its place\n", o.out.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

// Registers the subcommand under the name "write".
vctool::Command cmd("write",
                    "IN.bmp OUT --type N [--bpp N] [--gray] [--comp N] [--quality N] [--dpi X Y] "
                    "[--rotate N] [--size W H] [--multipage [--pages N]] [--cmyk]",
                    RunWrite);

}  // namespace
