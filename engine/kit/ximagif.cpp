// GIF89a with a global colour table and one image, in one of three code streams chosen by
// the codec option: CXIMAGE_GIF_LZW, CXIMAGE_GIF_NONE (literal codes only, a clear code before
// the code width would grow), CXIMAGE_GIF_RLE (runs of one colour sent as codes of the
// decoder's own table). All three are ordinary GIF LZW streams that any decoder reads.
#include <algorithm>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

constexpr int kMaxCode = 4095;

// Packs codes least significant bit first into 255-byte data sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(cx::Out& out) : out_(out) {}
    void Put(uint32_t code, int bits) {
        acc_ |= uint64_t(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            Byte(uint8_t(acc_));
            acc_ >>= 8;
            nbits_ -= 8;
        }
    }
    void Finish() {
        if (nbits_ > 0) Byte(uint8_t(acc_));
        acc_ = 0;
        nbits_ = 0;
        FlushBlock();
        out_.U8(0);  // block terminator
    }

private:
    void Byte(uint8_t b) {
        block_[used_++] = b;
        if (used_ == 255) FlushBlock();
    }
    void FlushBlock() {
        if (used_ == 0) return;
        out_.U8(used_);
        out_.Bytes(block_, used_);
        used_ = 0;
    }
    cx::Out& out_;
    uint64_t acc_ = 0;
    int nbits_ = 0;
    uint8_t block_[255];
    uint32_t used_ = 0;
};

// The code width and table size as every decoder follows them: `running` is the next free
// code plus one once a code has been sent after a clear; the width grows when it reaches
// 1 << bits.
class LzwStream {
public:
    LzwStream(CodeWriter& writer, int minCodeSize)
        : w_(writer),
          min_(minCodeSize),
          clear_(1u << minCodeSize),
          eoi_(clear_ + 1),
          bits_(minCodeSize + 1),
          running_(eoi_ + 1) {}

    uint32_t ClearCode() const { return clear_; }
    uint32_t Running() const { return running_; }
    int Bits() const { return bits_; }

    void Clear() {
        Emit(clear_);
        bits_ = min_ + 1;
        running_ = eoi_ + 1;
    }
    // Sends a data code; false when the table is full and a clear code followed.
    bool Data(uint32_t code) {
        Emit(code);
        if (running_ >= uint32_t(kMaxCode)) {
            Clear();
            return false;
        }
        ++running_;
        return true;
    }
    void End() { Emit(eoi_); }

private:
    void Emit(uint32_t code) {
        w_.Put(code, bits_);
        if (running_ >= (1u << bits_) && bits_ < 12) ++bits_;
    }
    CodeWriter& w_;
    int min_;
    uint32_t clear_, eoi_;
    int bits_;
    uint32_t running_;
};

// Feeds the image's pixel indices, top row first, to a callback.
template <typename F>
void ForEachRow(const CxImage& image, F&& f) {
    std::vector<uint8_t> row(image.GetWidth());
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        cx::RowIndices(image, y, row.data());
        f(row.data(), row.size());
    }
}

void EncodeLzw(const CxImage& image, CodeWriter& cw, int minCodeSize) {
    LzwStream s(cw, minCodeSize);
    // Open addressing over 20-bit (prefix << 8 | pixel) keys, each slot key << 12 | code. A
    // table at most a quarter full; codes stay below 4095, so no entry is all ones.
    constexpr uint32_t kHashBits = 14;
    constexpr uint32_t kMask = (1u << kHashBits) - 1;
    constexpr uint32_t kEmpty = 0xFFFFFFFF;
    std::vector<uint32_t> slots(size_t(1) << kHashBits);
    auto reset = [&] { std::fill(slots.begin(), slots.end(), kEmpty); };
    reset();
    s.Clear();
    bool first = true;
    uint32_t cur = 0;
    ForEachRow(image, [&](const uint8_t* px, size_t n) {
        size_t i = 0;
        if (first && n > 0) {
            cur = px[i++];
            first = false;
        }
        for (; i < n; ++i) {
            const uint32_t p = px[i];
            const uint32_t key = (cur << 8) | p;
            uint32_t h = (key * 2654435761u) >> (32 - kHashBits);
            while (slots[h] != kEmpty && slots[h] >> 12 != key) h = (h + 1) & kMask;
            if (slots[h] != kEmpty) {
                cur = slots[h] & 0xFFF;
                continue;
            }
            const uint32_t code = s.Running();
            if (s.Data(cur)) slots[h] = key << 12 | code;
            else reset();
            cur = p;
        }
    });
    s.Data(cur);
    s.End();
}

void EncodeNone(const CxImage& image, CodeWriter& cw, int minCodeSize) {
    LzwStream s(cw, minCodeSize);
    const uint32_t perClear = (1u << minCodeSize) - 2;  // keeps the width at min + 1
    uint32_t sent = 0;
    s.Clear();
    ForEachRow(image, [&](const uint8_t* px, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (sent == perClear) {
                s.Clear();
                sent = 0;
            }
            s.Data(px[i]);
            ++sent;
        }
    });
    s.End();
}

// Run-length: a run of colour c is sent as codes for c, cc, ccc, ... that the decoder has
// built itself. The decoder adds "previous string + first pixel of this string" for every
// code but the first after a clear; when the previous string was c^k and this one starts
// with c, that is c^(k+1).
class RunTable {
public:
    void Reset() {
        for (uint32_t c : touched_) byLength_[c].clear();
        touched_.clear();
    }
    void Add(uint32_t color, uint32_t length, uint32_t code) {
        auto& v = byLength_[color];
        if (v.empty()) touched_.push_back(color);
        if (v.size() <= length) v.resize(length + 1, 0);
        if (v[length] == 0) v[length] = uint16_t(code);
    }
    // The longest run of color not above limit that has a code; 1 (the literal) if none.
    uint32_t Longest(uint32_t color, uint32_t limit, uint32_t& code) const {
        const auto& v = byLength_[color];
        for (uint32_t len = std::min<uint32_t>(limit, uint32_t(v.size()) - (v.empty() ? 0 : 1)); len >= 2; --len)
            if (v[len] != 0) {
                code = v[len];
                return len;
            }
        code = color;
        return 1;
    }

private:
    std::vector<uint16_t> byLength_[256];
    std::vector<uint32_t> touched_;
};

void EncodeRle(const CxImage& image, CodeWriter& cw, int minCodeSize) {
    LzwStream s(cw, minCodeSize);
    RunTable table;
    bool havePrev = false;  // a code was sent since the last clear
    uint32_t prevColor = 0, prevLength = 0;
    bool prevPure = false;
    s.Clear();
    auto sendRun = [&](uint32_t color, uint64_t n) {
        while (n > 0) {
            uint32_t code;
            uint32_t len = table.Longest(color, uint32_t(std::min<uint64_t>(n, kMaxCode)), code);
            uint32_t newEntry = s.Running() - 1;  // the entry the decoder adds on this code
            if (!s.Data(code)) {
                table.Reset();
                havePrev = false;
            } else {
                if (havePrev && prevPure && prevColor == color && prevLength + 1 <= kMaxCode)
                    table.Add(color, prevLength + 1, newEntry);
                havePrev = true;
                prevPure = true;
                prevColor = color;
                prevLength = len;
            }
            n -= len;
        }
    };
    // A code of another colour after a run makes the decoder add a mixed string: it is
    // counted by the stream but never used.
    bool inRun = false;
    uint32_t runColor = 0;
    uint64_t runLength = 0;
    ForEachRow(image, [&](const uint8_t* px, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (inRun && px[i] == runColor) {
                ++runLength;
                continue;
            }
            if (inRun) sendRun(runColor, runLength);
            inRun = true;
            runColor = px[i];
            runLength = 1;
        }
    });
    if (inRun) sendRun(runColor, runLength);
    s.End();
}

}  // namespace

bool EncodeGif(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    if (bpp > 8) {
        image.SetLastError("GIF Images must be 8 bit or less");
        return false;
    }
    if (w > 0xFFFF || h > 0xFFFF) {
        image.SetLastError("GIF Images must be 65535 pixels or less in width and height");
        return false;
    }
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);
    const int tableBits = int(bpp);  // 1, 4 or 8: 2, 16 or 256 entries
    const int minCodeSize = std::max(2, tableBits);

    cx::Out out(file);
    out.Bytes("GIF89a", 6);
    out.LE16(w);
    out.LE16(h);
    out.U8(0x80 | ((tableBits - 1) << 4) | (tableBits - 1));  // global table
    out.U8(0);                                                // background colour
    out.U8(0);                                                // aspect ratio
    for (int i = 0; i < (1 << tableBits); ++i) {
        out.U8(pal[i].rgbRed);
        out.U8(pal[i].rgbGreen);
        out.U8(pal[i].rgbBlue);
    }
    out.U8(0x2C);  // image descriptor
    out.LE16(0);
    out.LE16(0);
    out.LE16(w);
    out.LE16(h);
    out.U8(0);  // no local table, not interlaced
    out.U8(minCodeSize);
    CodeWriter cw(out);
    switch (image.GetCodecOption(CXIMAGE_FORMAT_GIF)) {
        case CXIMAGE_GIF_NONE: EncodeNone(image, cw, minCodeSize); break;
        case CXIMAGE_GIF_RLE: EncodeRle(image, cw, minCodeSize); break;
        default: EncodeLzw(image, cw, minCodeSize); break;
    }
    cw.Finish();
    out.U8(0x3B);  // trailer
    if (!out.Flush()) {
        image.SetLastError("can't write GIF file");
        return false;
    }
    return true;
}
