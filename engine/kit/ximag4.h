// CCITT Group 4 (T.6) coding of bilevel rows into TIFF strips, bit for bit as libtiff's own
// coder writes them: each strip starts from a white reference line and ends with two EOL codes
// and zero bits up to the byte. Changes along a row are found 64 pixels at a time and kept for
// the next row, so a page costs what its runs cost rather than what its pixels do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CxGroup4Coder {
public:
    explicit CxGroup4Coder(uint32_t width);

    // Starts a strip: a white reference line, no bytes.
    void BeginStrip();
    // Codes the next row of the strip: width pixels, eight to a byte, the first in the high
    // bit, 1 black (invert: 0 black). Bits past the width are not read as pixels.
    void Row(const uint8_t* bits, bool invert);
    // Ends the strip and returns its bytes, valid until the next BeginStrip.
    const std::vector<uint8_t>& EndStrip();

private:
    void Put(uint32_t code, uint32_t length);
    void PutRun(uint32_t run, bool black);
    void Flush();
    // The positions where a row changes colour, from white at its start, then width three times.
    void Changes(const uint8_t* bits, bool invert, std::vector<uint32_t>& changes) const;

    uint32_t width_;
    size_t rowBytes_;
    std::vector<uint32_t> reference_;  // the previous row's changes
    std::vector<uint32_t> coding_;     // the current row's
    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;  // bits not yet in out_, the first in the high end
    uint32_t used_ = 0;
};
