// Nearest palette entry of a colour: squared RGB distance, ties to the lowest index, with a
// lazily filled colour-to-index table so that each distinct colour is searched once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ximage.h"

class NearestColor {
public:
    NearestColor(const RGBQUAD* palette, uint32_t count) : palette_(palette), count_(count ? count : 1) {}

    uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        if (key == lastKey_) return lastIndex_;
        if (!table_ && !tableFailed_) {
            // calloc maps zero pages lazily: only the parts a page's colours touch cost memory.
            table_.reset(static_cast<uint16_t*>(std::calloc(size_t(1) << 24, sizeof(uint16_t))));
            tableFailed_ = !table_;
        }
        lastKey_ = key;
        if (!table_) return lastIndex_ = Search(r, g, b);
        uint16_t& slot = table_.get()[key];
        if (!slot) slot = uint16_t(Search(r, g, b) + 1);
        return lastIndex_ = uint8_t(slot - 1);
    }

    uint8_t Search(uint8_t r, uint8_t g, uint8_t b) const {
        uint32_t best = 0;
        uint32_t bestDistance = UINT32_MAX;
        for (uint32_t i = 0; i < count_; ++i) {
            int dr = int(palette_[i].rgbRed) - r;
            int dg = int(palette_[i].rgbGreen) - g;
            int db = int(palette_[i].rgbBlue) - b;
            uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                if (!d) break;
            }
        }
        return uint8_t(best);
    }

private:
    struct Free {
        void operator()(uint16_t* p) const { std::free(p); }
    };
    const RGBQUAD* palette_;
    uint32_t count_;
    std::unique_ptr<uint16_t, Free> table_;
    bool tableFailed_ = false;
    uint32_t lastKey_ = UINT32_MAX;
    uint8_t lastIndex_ = 0;
};
