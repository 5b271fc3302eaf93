#include "ximag4.h"

#include <cstring>

namespace {

struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

// A code written as its bits, "0011" for 0011.
constexpr Code C(const char* text) {
    Code c;
    for (; *text; ++text, ++c.length) c.bits = uint16_t(c.bits << 1 | (*text == '1'));
    return c;
}

// T.4 run-length codes: terminating codes of runs 0 to 63, then make-up codes of 64 to 1728
// (index 63 + run / 64), then the make-up codes of 1792 to 2560 that both colours share.
// clang-format off
constexpr Code kWhite[104] = {
    C("00110101"), C("000111"), C("0111"), C("1000"), C("1011"), C("1100"), C("1110"), C("1111"),
    C("10011"), C("10100"), C("00111"), C("01000"), C("001000"), C("000011"), C("110100"), C("110101"),
    C("101010"), C("101011"), C("0100111"), C("0001100"), C("0001000"), C("0010111"), C("0000011"), C("0000100"),
    C("0101000"), C("0101011"), C("0010011"), C("0100100"), C("0011000"), C("00000010"), C("00000011"),
    C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"), C("00010101"), C("00010110"),
    C("00010111"), C("00101000"), C("00101001"), C("00101010"), C("00101011"), C("00101100"), C("00101101"),
    C("00000100"), C("00000101"), C("00001010"), C("00001011"), C("01010010"), C("01010011"), C("01010100"),
    C("01010101"), C("00100100"), C("00100101"), C("01011000"), C("01011001"), C("01011010"), C("01011011"),
    C("01001010"), C("01001011"), C("00110010"), C("00110011"), C("00110100"),
    // 64 ... 1728
    C("11011"), C("10010"), C("010111"), C("0110111"), C("00110110"), C("00110111"), C("01100100"),
    C("01100101"), C("01101000"), C("01100111"), C("011001100"), C("011001101"), C("011010010"),
    C("011010011"), C("011010100"), C("011010101"), C("011010110"), C("011010111"), C("011011000"),
    C("011011001"), C("011011010"), C("011011011"), C("010011000"), C("010011001"), C("010011010"),
    C("011000"), C("010011011"),
    // 1792 ... 2560
    C("00000001000"), C("00000001100"), C("00000001101"), C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};

constexpr Code kBlack[104] = {
    C("0000110111"), C("010"), C("11"), C("10"), C("011"), C("0011"), C("0010"), C("00011"),
    C("000101"), C("000100"), C("0000100"), C("0000101"), C("0000111"), C("00000100"), C("00000111"),
    C("000011000"), C("0000010111"), C("0000011000"), C("0000001000"), C("00001100111"), C("00001101000"),
    C("00001101100"), C("00000110111"), C("00000101000"), C("00000010111"), C("00000011000"),
    C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"), C("000001101000"),
    C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"), C("000011010011"),
    C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"), C("000001101100"),
    C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"), C("000001010101"),
    C("000001010110"), C("000001010111"), C("000001100100"), C("000001100101"), C("000001010010"),
    C("000001010011"), C("000000100100"), C("000000110111"), C("000000111000"), C("000000100111"),
    C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"), C("000000101100"),
    C("000001011010"), C("000001100110"), C("000001100111"),
    // 64 ... 1728
    C("0000001111"), C("000011001000"), C("000011001001"), C("000001011011"), C("000000110011"),
    C("000000110100"), C("000000110101"), C("0000001101100"), C("0000001101101"), C("0000001001010"),
    C("0000001001011"), C("0000001001100"), C("0000001001101"), C("0000001110010"), C("0000001110011"),
    C("0000001110100"), C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"), C("0000001011011"),
    C("0000001100100"), C("0000001100101"),
    // 1792 ... 2560
    C("00000001000"), C("00000001100"), C("00000001101"), C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};
// clang-format on

constexpr Code kPass = C("0001");
constexpr Code kHorizontal = C("001");
constexpr Code kEol = C("000000000001");
// Vertical codes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVertical[7] = {C("0000011"), C("000011"), C("011"), C("1"), C("010"), C("000010"), C("0000010")};

// A line's pixels in raw bits; flip 1 for inverted rows, so that 1 is always black.
struct Line {
    const uint8_t* bits;
    size_t bytes;
    uint32_t flip;

    // 64 pixels from byte at, the first in the high bit; bytes past the line read as 0.
    uint64_t Word(size_t at) const {
        uint64_t word = 0;
        if (at + 8 <= bytes) {
            std::memcpy(&word, bits + at, 8);
            word = __builtin_bswap64(word);
        } else {
            for (size_t i = 0; i < 8; ++i) word = word << 8 | (at + i < bytes ? bits[at + i] : 0);
        }
        return flip ? ~word : word;
    }

    // The first pixel at or after x, before end, whose colour is not colour; end when there
    // is none, x when x >= end.
    uint32_t NextChange(uint32_t x, uint32_t end, uint32_t colour) const {
        if (x >= end) return x;
        const uint64_t other = colour ? ~uint64_t(0) : 0;
        for (;;) {
            const uint64_t word = (Word(x >> 3) ^ other) << (x & 7);
            if (word) {
                x += uint32_t(__builtin_clzll(word));
                return x < end ? x : end;
            }
            x = (x | 7) + 57;  // the pixel after the 64 just read
            if (x >= end) return end;
        }
    }
};

}  // namespace

CxGroup4Coder::CxGroup4Coder(uint32_t width) : width_(width), rowBytes_((size_t(width) + 7) / 8) { BeginStrip(); }

void CxGroup4Coder::BeginStrip() {
    reference_.assign(3, width_);  // a white line: no changes
    out_.clear();
    acc_ = 0;
    used_ = 0;
}

void CxGroup4Coder::Put(uint32_t code, uint32_t length) {
    if (used_ + length > 64) Flush();
    acc_ |= uint64_t(code) << (64 - used_ - length);
    used_ += length;
}

void CxGroup4Coder::Flush() {
    for (; used_ >= 8; used_ -= 8, acc_ <<= 8) out_.push_back(uint8_t(acc_ >> 56));
}

void CxGroup4Coder::PutRun(uint32_t run, bool black) {
    const Code* table = black ? kBlack : kWhite;
    for (; run >= 2624; run -= 2560) Put(table[103].bits, table[103].length);
    if (run >= 64) {
        const Code& makeup = table[63 + run / 64];
        Put(makeup.bits, makeup.length);
        run %= 64;
    }
    Put(table[run].bits, table[run].length);
}

void CxGroup4Coder::Changes(const uint8_t* bits, bool invert, std::vector<uint32_t>& changes) const {
    const Line line{bits, rowBytes_, invert ? 1u : 0u};
    changes.clear();
    for (uint32_t x = 0, colour = 0;; colour ^= 1) {
        x = line.NextChange(x, width_, colour);
        if (x >= width_) break;
        changes.push_back(x);
    }
    changes.insert(changes.end(), 3, width_);
}

void CxGroup4Coder::Row(const uint8_t* bits, bool invert) {
    // a0, a1, a2 on the coded line, b1, b2 on the reference line, as T.6 names them. Both
    // lines are lists of changing elements, then width three times; the colour after the
    // k-th change is black for even k. a0 starts on an imaginary white pixel before the line.
    Changes(bits, invert, coding_);
    const std::vector<uint32_t>& ref = reference_;
    const uint32_t n = width_;
    int64_t a0 = -1;
    size_t k = 0, i = 0;  // the first changes past a0 on either line
    for (;;) {
        const uint32_t colour = uint32_t(k & 1);  // of a0: 1 black
        const uint32_t a1 = coding_[k];
        while (ref[i] <= a0) ++i;
        const size_t j = i + ((i & 1) != colour);  // b1 turns to the colour a0 has not
        const uint32_t b1 = ref[j], b2 = ref[j + 1];
        if (b2 < a1) {
            Put(kPass.bits, kPass.length);
            a0 = b2;
        } else if (int64_t d = int64_t(b1) - a1; d >= -3 && d <= 3) {
            Put(kVertical[d + 3].bits, kVertical[d + 3].length);
            a0 = a1;
        } else {
            const uint32_t a2 = coding_[k + 1];
            Put(kHorizontal.bits, kHorizontal.length);
            PutRun(a1 - uint32_t(a0 < 0 ? 0 : a0), colour == 1);
            PutRun(a2 - a1, colour == 0);
            a0 = a2;
        }
        if (a0 >= n) break;
        while (coding_[k] <= a0) ++k;
    }
    reference_.swap(coding_);
}

const std::vector<uint8_t>& CxGroup4Coder::EndStrip() {
    Put(kEol.bits, kEol.length);
    Put(kEol.bits, kEol.length);
    Flush();
    if (used_ > 0) out_.push_back(uint8_t(acc_ >> 56));
    acc_ = 0;
    used_ = 0;
    return out_;
}
