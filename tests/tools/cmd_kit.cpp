// vctool kit-load / kit-op: the imaging kit's loader and operations from the command line.
#include <cstdio>
#include <string>

#include "kit/quantizer.h"
#include "kit/ximage.h"
#include "vctool.h"

namespace {

// Binary PPM (P6), top row first.
bool WritePpm(const CxImage& image, const std::string& path) {
    // Opened in binary mode so that the raw bytes are written unchanged.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%u %u\n255\n", image.GetWidth(), image.GetHeight());
    // One row buffer of width × 3 bytes is reused for every row.
    std::string row(size_t(image.GetWidth()) * 3, '\0');
    bool ok = true;
    // Walks y from GetHeight() - 1 down to 0, so the highest row index is written first as the top
    // row; height 3 gives y = 2, 1, 0, and height 0 writes no rows.
    for (uint32_t y = image.GetHeight(); ok && y-- > 0;) {
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            row[3 * x] = char(c.rgbRed);
            row[3 * x + 1] = char(c.rgbGreen);
            row[3 * x + 2] = char(c.rgbBlue);
        }
        // A short write stops the loop at that row.
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    ok = std::fclose(file) == 0 && ok;
    // A failed close also counts as a failure, and any failed file is deleted.
    if (!ok) std::remove(path.c_str());
    return ok;
}

int RunKitLoad(const vctool::Args& args) {
    if (args.size() != 2) vctool::UsageError("expects IN OUT.ppm");
    CxImage image;
    // Only BMP input is accepted.
    if (!image.Load(args[0].c_str(), CXIMAGE_FORMAT_BMP)) {
        std::fprintf(stderr, "kit-load: %s\n", image.GetLastError());
        return 1;
    }
    // Prints width, height, bits per pixel and type, all unsigned.
    std::printf("%u %u %u %u\n", image.GetWidth(), image.GetHeight(), image.GetBpp(), image.GetType());
    if (!WritePpm(image, args[1])) {
        std::fprintf(stderr, "kit-load: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

// The page writer's colour reduction.
bool Reduce(CxImage& image, int bits) {
    // Zeroed, then filled by the quantizer before it is passed to DecreaseBpp.
    RGBQUAD palette[256] = {};
    switch (bits) {
        // The 1-bit case uses no palette and reduces to 2 colours.
        case 1: return image.DecreaseBpp(1, false, nullptr, 2);
        case 4: {
            // A 16-colour table is built from the image and then used for the 4-bit reduction.
            CQuantizer quantizer(16, 8);
            quantizer.ProcessImage(image);
            quantizer.SetColorTable(palette);
            return image.DecreaseBpp(4, false, palette, 16);
        }
        case 8: {
            // The 8-bit case does the same with a 256-entry table.
            CQuantizer quantizer(256, 7);
            quantizer.ProcessImage(image);
            quantizer.SetColorTable(palette);
            return image.DecreaseBpp(8, false, palette, 256);
        }
        default: vctool::UsageError("reduce takes 1, 4 or 8");
    }
}

int RunKitOp(const vctool::Args& args) {
    if (args.size() < 2) vctool::UsageError("expects IN.bmp OUT.bmp OP [ARGS]...");
    CxImage image;
    if (!image.Load(args[0].c_str(), CXIMAGE_FORMAT_BMP)) {
        std::fprintf(stderr, "kit-op: %s\n", image.GetLastError());
        return 1;
    }
    // Operations start at args[2]; args[1] is the output path.
    size_t i = 2;
    // Takes the next argument for the current operation; the usage error names the argument just
    // before the missing one.
    auto next = [&]() -> const std::string& {
        if (i >= args.size()) vctool::UsageError("missing argument after " + args[i - 1]);
        return args[i++];
    };
    // Operations are applied in command-line order, and the first failure stops the run without
    // saving.
    while (i < args.size()) {
        const std::string op = args[i++];
        bool ok;
        if (op == "gray") {
            ok = image.GrayScale();
        } else if (op == "reduce") {
            ok = Reduce(image, vctool::ToInt(next()));
        } else if (op == "rotate") {
            ok = image.Rotate(float(vctool::ToDouble(next())));
        } else if (op == "resample") {
            // Declarators are initialised left to right, so the three values are read as W, then
            // H, then MODE.
            int w = vctool::ToInt(next()), h = vctool::ToInt(next()), mode = vctool::ToInt(next());
            ok = image.Resample(w, h, mode);
        } else if (op == "shift") {
            // The three values are read as R, then G, then B.
            int r = vctool::ToInt(next()), g = vctool::ToInt(next()), b = vctool::ToInt(next());
            ok = image.ShiftRGB(r, g, b);
        } else {
            vctool::UsageError("unknown operation " + op);
        }
        if (!ok) {
            std::fprintf(stderr, "kit-op: %s failed: %s\n", op.c_str(), image.GetLastError());
            return 1;
        }
    }
    // Saved only after every operation has succeeded; with no operations, the loaded image is
    // saved back unchanged.
    if (!image.Save(args[1].c_str(), CXIMAGE_FORMAT_BMP)) {
        std::fprintf(stderr, "kit-op: %s\n", image.GetLastError());
        return 1;
    }
    return 0;
}

vctool::Command kitLoad("kit-load", "IN OUT.ppm", RunKitLoad);
vctool::Command kitOp(
    "kit-op", "IN.bmp OUT.bmp OP [ARGS]...  (gray | reduce BITS | rotate DEG | resample W H MODE | shift R G B)",
    RunKitOp);

}  // namespace
