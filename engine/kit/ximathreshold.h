// Black and white from true colour: the kit's 1-bit reduction without a palette.
#pragma once

#include <cstdint>

namespace cx {

// One row of width blue-green-red pixels into (width + 7) / 8 bytes of bits, eight pixels to
// a byte with the first in the high bit: 1 (white) when B + G + R >= 383, else 0; the unused
// low bits of the last byte are 0. Takes 16 pixels at a time where the processor allows.
void ThresholdRow(const uint8_t* bgr, uint32_t width, uint8_t* out);

// The same bits, a pixel at a time.
void ThresholdRowByPixel(const uint8_t* bgr, uint32_t width, uint8_t* out);

}  // namespace cx
