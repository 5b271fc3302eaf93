// JPEG 2000 with OpenJPEG: JP2 (file format) and JPC (bare codestream). One quality layer
// at rate quality / 100 of the raw size (100: lossless), reversible 5/3 wavelet; one grey
// component for grey palette images, three sRGB components otherwise. Large images are
// written in tiles so that the codec never holds the whole page. Nothing is printed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

constexpr uint32_t kTile = 1024;           // about the tile edge of large images
constexpr uint32_t kSingleTileMax = 2048;  // up to this edge, one tile spans the image

struct Sink {
    FILE* file;
    off_t base;
    bool failed = false;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (std::fwrite(buffer, 1, size, s->file) != size) {
        s->failed = true;
        return OPJ_SIZE_T(-1);
    }
    return size;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Sink*>(user);
    return fseeko(s->file, n, SEEK_CUR) == 0 ? n : -1;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T pos, void* user) {
    auto* s = static_cast<Sink*>(user);
    return fseeko(s->file, s->base + pos, SEEK_SET) == 0;
}

void Quiet(const char*, void*) {}

void KeepError(const char* message, void* user) {
    auto* image = static_cast<CxImage*>(user);
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    image->SetLastError(text.c_str());
}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

using ImageHandle = std::unique_ptr<opj_image_t, ImageDeleter>;
using CodecHandle = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamHandle = std::unique_ptr<opj_stream_t, StreamDeleter>;

// Tiles of about kTile pixels, spread evenly so that the last ones are not slivers.
uint32_t TileEdge(uint32_t size) {
    if (size <= kSingleTileMax) return size;
    uint32_t n = (size + kTile - 1) / kTile;
    return (size + n - 1) / n;
}

// One quality layer at rate quality / 100, reversible wavelet, tiles of tw x th, as many
// resolution levels as the smallest tile keeps a sample at.
opj_cparameters_t EncoderParameters(const CxImage& image, uint32_t tw, uint32_t th) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    const int q = std::clamp<int>(image.GetJpegQuality(), 1, 100);
    params.tcp_rates[0] = q >= 100 ? 0.0f : 100.0f / float(q);
    params.cp_disto_alloc = 1;
    params.irreversible = 0;
    if (tw != w || th != h) {
        params.tile_size_on = OPJ_TRUE;
        params.cp_tx0 = 0;
        params.cp_ty0 = 0;
        params.cp_tdx = int(tw);
        params.cp_tdy = int(th);
    }
    const uint32_t smallest = std::min({tw, th, w % tw ? w % tw : tw, h % th ? h % th : th});
    int levels = 1;
    while (levels < 6 && (smallest >> levels) >= 1) ++levels;
    params.numresolution = levels;
    return params;
}

// The codec's image: comps planes of 8 bits, grey or sRGB, filled tile by tile later.
ImageHandle TileImage(uint32_t w, uint32_t h, uint32_t comps, bool gray) {
    opj_image_cmptparm_t cp[3] = {};
    for (uint32_t c = 0; c < comps; ++c) {
        cp[c].dx = cp[c].dy = 1;
        cp[c].w = w;
        cp[c].h = h;
        cp[c].prec = 8;
        cp[c].sgnd = 0;
    }
    ImageHandle img(opj_image_tile_create(comps, cp, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (img) {
        img->x0 = 0;
        img->y0 = 0;
        img->x1 = w;
        img->y1 = h;
    }
    return img;
}

// An encoder that prints nothing and keeps its last error in the image.
CodecHandle Encoder(OPJ_CODEC_FORMAT format, CxImage& image) {
    CodecHandle codec(opj_create_compress(format));
    if (!codec) return codec;
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), KeepError, &image);
    return codec;
}

StreamHandle SinkStream(Sink& sink) {
    StreamHandle stream(opj_stream_create(1 << 20, OPJ_FALSE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), SinkWrite);
    opj_stream_set_skip_function(stream.get(), SinkSkip);
    opj_stream_set_seek_function(stream.get(), SinkSeek);
    return stream;
}

// The image's samples, one band of tiles at a time; each tile's planes lie together in the band.
bool WriteTiles(const CxImage& image, opj_codec_t* codec, opj_stream_t* stream, uint32_t comps, uint32_t tw,
                uint32_t th) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const bool gray = comps == 1;
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);
    std::vector<uint8_t> band(size_t(w) * th * comps);
    std::vector<uint8_t> row(size_t(w) * 3);
    const uint32_t tilesX = (w + tw - 1) / tw, tilesY = (h + th - 1) / th;
    for (uint32_t ty = 0; ty < tilesY; ++ty) {
        const uint32_t y0 = ty * th, rows = std::min(th, h - y0);
        for (uint32_t y = 0; y < rows; ++y) {
            if (gray) cx::RowIndices(image, y0 + y, row.data());
            else cx::RowRgb(image, y0 + y, row.data());
            for (uint32_t tx = 0; tx < tilesX; ++tx) {
                const uint32_t x0 = tx * tw, cols = std::min(tw, w - x0);
                const size_t plane = size_t(cols) * rows;
                uint8_t* dst = band.data() + size_t(x0) * rows * comps + size_t(y) * cols;
                if (gray) {
                    for (uint32_t x = 0; x < cols; ++x) dst[x] = pal[row[x0 + x]].rgbRed;
                } else {
                    for (uint32_t x = 0; x < cols; ++x) {
                        const uint8_t* p = row.data() + 3 * size_t(x0 + x);
                        dst[x] = p[0];
                        dst[plane + x] = p[1];
                        dst[2 * plane + x] = p[2];
                    }
                }
            }
        }
        for (uint32_t tx = 0; tx < tilesX; ++tx) {
            const uint32_t x0 = tx * tw, cols = std::min(tw, w - x0);
            const size_t bytes = size_t(cols) * rows * comps;
            if (!opj_write_tile(codec, ty * tilesX + tx, band.data() + size_t(x0) * rows * comps, OPJ_UINT32(bytes),
                                stream))
                return false;
        }
    }
    return true;
}

bool EncodeJ2k(CxImage& image, FILE* file, OPJ_CODEC_FORMAT format) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const bool gray = cx::IsGrayPalette(image);
    const uint32_t comps = gray ? 1 : 3;
    const uint32_t tw = TileEdge(w), th = TileEdge(h);
    opj_cparameters_t params = EncoderParameters(image, tw, th);

    ImageHandle img = TileImage(w, h, comps, gray);
    if (!img) {
        image.SetLastError("JPEG 2000: not enough memory");
        return false;
    }
    CodecHandle codec = Encoder(format, image);
    if (!codec) {
        image.SetLastError("JPEG 2000: can't create the encoder");
        return false;
    }
    if (!opj_setup_encoder(codec.get(), &params, img.get())) return false;
    opj_codec_set_threads(codec.get(), std::clamp(opj_get_num_cpus(), 1, 8));  // code blocks in parallel

    Sink sink{file, ftello(file)};
    if (sink.base < 0) sink.base = 0;
    StreamHandle stream = SinkStream(sink);
    if (!stream) {
        image.SetLastError("JPEG 2000: not enough memory");
        return false;
    }
    if (!opj_start_compress(codec.get(), img.get(), stream.get())) return false;
    if (!WriteTiles(image, codec.get(), stream.get(), comps, tw, th)) return false;
    if (!opj_end_compress(codec.get(), stream.get()) || sink.failed) {
        if (!*image.GetLastError()) image.SetLastError("can't write JPEG 2000 file");
        return false;
    }
    return true;
}

}  // namespace

bool EncodeJp2(CxImage& image, FILE* file) { return EncodeJ2k(image, file, OPJ_CODEC_JP2); }
bool EncodeJpc(CxImage& image, FILE* file) { return EncodeJ2k(image, file, OPJ_CODEC_J2K); }
