// JPEG with libjpeg-turbo. Codec option bits: CXIMAGE_JPG_PROGRESSIVE, CXIMAGE_JPG_OPTIMIZE.
// Colour images are YCbCr with 2 x 2 chroma; grey palette images are one component. The
// JFIF density is the image's resolution in dots per inch. libjpeg's errors come back here
// through longjmp: nothing is printed and the process never exits.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void Silent(j_common_ptr) {}

// Only plain data lives in this frame across setjmp; the row buffer is the caller's.
bool Compress(CxImage& image, FILE* file, jpeg_compress_struct* cinfo, ErrorManager* err, bool gray, uint8_t* row) {
    if (setjmp(err->jump)) {
        image.SetLastError(err->message);
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    cinfo->image_width = w;
    cinfo->image_height = h;
    if (gray) {
        cinfo->input_components = 1;
        cinfo->in_color_space = JCS_GRAYSCALE;
    } else {
        cinfo->input_components = 3;
        cinfo->in_color_space = image.GetBpp() == 24 ? JCS_EXT_BGR : JCS_RGB;
    }
    jpeg_set_defaults(cinfo);
    int q = image.GetJpegQuality();
    jpeg_set_quality(cinfo, q < 1 ? 1 : q > 100 ? 100 : q, TRUE);
    if (!gray) {
        cinfo->comp_info[0].h_samp_factor = 2;
        cinfo->comp_info[0].v_samp_factor = 2;
    }
    const uint32_t option = image.GetCodecOption(CXIMAGE_FORMAT_JPG);
    if (option & CXIMAGE_JPG_OPTIMIZE) cinfo->optimize_coding = TRUE;
    if (option & CXIMAGE_JPG_PROGRESSIVE) jpeg_simple_progression(cinfo);
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = 1;  // dots per inch
    cinfo->X_density = uint16_t(std::min(image.GetXDPI(), 65535));
    cinfo->Y_density = uint16_t(std::min(image.GetYDPI(), 65535));

    jpeg_start_compress(cinfo, TRUE);
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);
    for (uint32_t y = 0; y < h; ++y) {
        JSAMPROW rows[1];
        if (image.GetBpp() == 24) {
            rows[0] = const_cast<JSAMPROW>(cx::RowFromTop(image, y));
        } else if (gray) {
            cx::RowIndices(image, y, row);
            for (uint32_t x = 0; x < w; ++x) row[x] = pal[row[x]].rgbRed;
            rows[0] = row;
        } else {
            cx::RowRgb(image, y, row);
            rows[0] = row;
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool EncodeJpg(CxImage& image, FILE* file) {
    const bool gray = cx::IsGrayPalette(image);
    std::vector<uint8_t> row;
    if (image.GetBpp() <= 8) row.resize(size_t(image.GetWidth()) * 3);

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = Silent;
    bool ok = Compress(image, file, &cinfo, &err, gray, row.data());
    jpeg_destroy_compress(&cinfo);
    return ok;
}
