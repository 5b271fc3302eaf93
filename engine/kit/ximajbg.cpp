// JBIG (JBG) with jbigkit: a 1-bit image as one bi-level plane, rows from the top, most
// significant bit first, 1 = black.
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

struct Sink {
    FILE* file;
    bool failed;
};

// jbigkit hands each chunk of encoded output to this callback; after the first short write it
// stops writing, and the failure is checked only once encoding ends.
void JbgOut(unsigned char* start, size_t len, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (!s->failed && std::fwrite(start, 1, len, s->file) != len) s->failed = true;
}

}  // namespace

bool EncodeJbg(CxImage& image, FILE* file) {
    if (image.GetBpp() != 1) {
        image.SetLastError("JBG Images must be 1 bit");
        return false;
    }
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    bool white[2];
    cx::BilevelWhite(image, white);
    // Each plane row packs eight pixels a byte, rounded up: a width of 10 takes 2 bytes.
    const size_t rowBytes = (size_t(w) + 7) / 8;
    std::vector<uint8_t> plane(rowBytes * h);
    for (uint32_t y = 0; y < h; ++y) cx::BilevelRow(image, white, y, false, plane.data() + size_t(y) * rowBytes);

    Sink sink{file, false};
    unsigned char* planes[1] = {plane.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, w, h, 1, planes, JbgOut, &sink);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    // Write errors surface here, after jbg_enc_free, since the callback has no way to stop the
    // encoder.
    if (sink.failed) {
        image.SetLastError("can't write JBG file");
        return false;
    }
    return true;
}
