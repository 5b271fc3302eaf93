/*
 * Turns a job's settings into engine options. It opens a document with the same password retry the
 * file list uses, maps a row's type through the edition, and looks up the colour depth that the
 * colour text names. ApplyJobSettings sends the options to an open handle; ConvertRow calls it
 * after a successful open and before counting and converting pages.
 */
#include "jobengine.h"

#include "textutil.h"

namespace vc {
namespace {

struct DepthText {
    const char* text;
    ColourDepth depth;
};

// Each entry pairs a colour text, as the settings store it, with its bits per pixel and grey flag;
// a match must cover the whole text, ignoring ASCII case.
const DepthText kDepths[] = {
    {"高彩 (24位)", {24, false}}, {"256色 (8位)", {8, false}}, {"256灰度 (8位)", {8, true}},
    {"16色 (4位)", {4, false}},   {"16灰度 (4位)", {4, true}}, {"2黑/白 (1位)", {1, false}},
};

void Send(IConverter& engine, HCONVERTER handle, int code, intptr_t value) {
    engine.SetOption(handle, code, nullptr, value, nullptr);
}

}  // namespace

int OpenJobDocument(IConverter& engine, const std::string& path, const std::string& password) {
    int result = engine.Open(path.c_str(), nullptr, nullptr);
    if (result == CONV_ERR_PASSWORD) result = engine.Open(path.c_str(), password.c_str(), nullptr);
    if (result == CONV_ERR_PASSWORD) result = engine.Open(path.c_str(), nullptr, password.c_str());
    return result;
}

// Type indexes are zero-based while the engine's type codes are one higher, so a fixed edition
// returns its code minus one, and an unknown edition falls back to BMP.
int MapEditionType(int edition, int typeIndex) {
    switch (edition) {
        case kEditionAll: return typeIndex;
        case kEditionTiff: return CONV_TYPE_TIF - 1;
        case kEditionJpeg: return CONV_TYPE_JPG - 1;
        default: return CONV_TYPE_BMP - 1;
    }
}

ColourDepth ColourDepthOf(const std::string& scolor) {
    for (const DepthText& entry : kDepths)
        if (EqualsAsciiNoCase(scolor, entry.text)) return entry.depth;
    // An unmatched text gives a default-constructed ColourDepth.
    return {};
}

void ApplyJobSettings(IConverter& engine, HCONVERTER handle, const JobSettings& job) {
    // Width and height are sent only when sizecustom is exactly 1; otherwise the engine keeps its
    // own size.
    if (job.sizecustom == 1) {
        Send(engine, handle, CONV_OPT_WIDTH, job.width);
        Send(engine, handle, CONV_OPT_HEIGHT, job.height);
    }
    Send(engine, handle, CONV_OPT_XDPI, job.xdpi);
    Send(engine, handle, CONV_OPT_YDPI, job.ydpi);
    // Only a positive rotation is sent; zero or a negative value leaves the engine's setting.
    if (job.rotate > 0) Send(engine, handle, CONV_OPT_ROTATION, job.rotate);
    ColourDepth depth = ColourDepthOf(job.scolor);
    // Grey is only ever switched on here, never sent as 0.
    if (depth.grey) Send(engine, handle, CONV_OPT_GRAYSCALE, 1);
    Send(engine, handle, CONV_OPT_BITS_PER_PIXEL, depth.bits);
    Send(engine, handle, CONV_OPT_COMPRESSION, job.compression);
    // The zero-based type index becomes the engine's one-based type code.
    Send(engine, handle, CONV_OPT_IMAGE_TYPE, static_cast<intptr_t>(job.type) + 1);
    // JPEG takes jpg_pos as its quality; every other type takes tif_pos.
    Send(engine, handle, CONV_OPT_QUALITY, job.type == CONV_TYPE_JPG - 1 ? job.jpg_pos : job.tif_pos);
}

}  // namespace vc
