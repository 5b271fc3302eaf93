// vctool render: renders one page through the page rasteriser and writes its page BMP image.
#include <cstdio>
#include <string>

#include "raster/pagerasterizer.h"
#include "vctool.h"

namespace {

int Run(const vctool::Args& args) {
    std::string pdf, out;
    int page = 0;
    int xDpi = 0, yDpi = 0, zoom = 0;
    int drawText = 1;
    const char* owner = nullptr;
    const char* user = nullptr;
    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after a and advances i past it; owner and user keep pointers into
        // args, which outlive this function.
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) vctool::UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--dpi") {
            xDpi = vctool::ToInt(next());
            yDpi = vctool::ToInt(next());
        } else if (a == "--zoom") {
            zoom = vctool::ToInt(next());
        } else if (a == "--owner") {
            owner = next().c_str();
        } else if (a == "--user") {
            user = next().c_str();
        } else if (a == "--no-text") {
            drawText = 0;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            vctool::UsageError("unknown option " + a);
        } else if (positional == 0) {
            pdf = a, ++positional;
        } else if (positional == 1) {
            page = vctool::ToInt(a), ++positional;
        } else if (positional == 2) {
            out = a, ++positional;
        } else {
            vctool::UsageError("too many arguments");
        }
    }
    // Exactly three positionals are needed: PDF, page number and output path.
    if (positional != 3) vctool::UsageError("PDF, PAGE and OUT.bmp are needed");

    CPageRasterizer rasterizer;
    const int opened = rasterizer.Open(pdf.c_str(), owner, user);
    std::printf("open=%d\n", opened);
    // Any open result other than RASTER_OPEN_OK ends the run after printing it.
    if (opened != RASTER_OPEN_OK) return 1;
    std::printf("pages=%d\n", rasterizer.GetPageCount());

    // A zoom or DPI of 0 leaves the rasteriser's setting as it is; both are set before the
    // predicted size is read, so it reflects them.
    if (zoom && !rasterizer.SetParam(RASTER_PARAM_ZOOM, zoom)) vctool::UsageError("zoom refused");
    if (xDpi && !rasterizer.SetParam(RASTER_PARAM_DPI, xDpi, yDpi)) vctool::UsageError("resolution refused");
    rasterizer.SetParam(RASTER_PARAM_DRAW_TEXT, drawText);
    // The predicted size is printed before rendering so it can be compared with the bitmap line
    // below.
    std::printf("predicted=%dx%d\n", rasterizer.GetPageWidth(page), rasterizer.GetPageHeight(page));

    const int rendered = rasterizer.RenderPage(page);
    std::printf("render=%d\n", rendered);
    // A render result of 0 counts as failure.
    if (!rendered) return 1;
    std::printf("bitmap=%dx%d\nclamped=%d\n", rasterizer.GetBitmapWidth(), rasterizer.GetBitmapHeight(),
                rasterizer.IsPageClamped());

    uint32_t size = 0;
    // GetBmp gives the page image and its length in size, and the whole buffer is written.
    const uint8_t* bmp = rasterizer.GetBmp(&size);
    if (!bmp) {
        std::fprintf(stderr, "vctool render: no page image\n");
        return 1;
    }
    std::printf("bytes=%u\n", size);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::perror(out.c_str());
        return 1;
    }
    const bool written = std::fwrite(bmp, 1, size, f) == size;
    // A short write or a failed close deletes the partial output.
    if (std::fclose(f) != 0 || !written) {
        std::perror(out.c_str());
        std::remove(out.c_str());
        return 1;
    }
    return 0;
}

// Registers the subcommand under the name "render".
vctool::Command cmd("render", "PDF PAGE OUT.bmp [--dpi X Y] [--zoom Z] [--owner PW] [--user PW] [--no-text]", Run);

}  // namespace
