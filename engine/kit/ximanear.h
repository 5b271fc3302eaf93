// Nearest palette entry of a colour: squared RGB distance, ties to the lowest index.
// Misses search the entries sorted by green outwards from the colour's green and stop when
// the green distance alone exceeds the best; a direct-mapped cache of recent colours, colour
// and index in one word, makes a page's repeated colours one lookup each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ximage.h"

class NearestColor {
public:
    NearestColor(const RGBQUAD* palette, uint32_t count) {
        if (!palette || !count) count = 1;
        entries_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            RGBQUAD c = palette ? palette[i] : RGBQUAD{0, 0, 0, 0};
            entries_.push_back(Entry{c.rgbRed, c.rgbGreen, c.rgbBlue, uint8_t(i)});
        }
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
        for (int g = 0, i = 0; g < 256; ++g) {
            while (i < int(entries_.size()) && entries_[size_t(i)].g < g) ++i;
            firstAtGreen_[g] = i;
        }
    }

    uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        if (key == lastKey_) return lastIndex_;
        if (!slots_) {
            // Each slot holds a colour and its index. A slot holds a colour whose slot it is
            // not, so that it matches nothing: black everywhere but in black's own slot.
            slots_.reset(new uint32_t[kSlots]());
            slots_[Slot(0)] = 1u << 8;
        }
        uint32_t& slot = slots_[Slot(key)];
        if (slot >> 8 != key) slot = key << 8 | Search(r, g, b);
        lastKey_ = key;
        return lastIndex_ = uint8_t(slot);
    }

    uint8_t Search(uint8_t r, uint8_t g, uint8_t b) const {
        uint32_t best = UINT32_MAX;
        uint8_t bestIndex = 0;
        auto consider = [&](const Entry& e) {
            const int dr = int(e.r) - r, dg = int(e.g) - g, db = int(e.b) - b;
            const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            if (d < best || (d == best && e.index < bestIndex)) {
                best = d;
                bestIndex = e.index;
            }
        };
        const int n = int(entries_.size());
        int up = firstAtGreen_[g], down = up - 1;
        while (up < n || down >= 0) {
            if (up < n) {
                const int dg = int(entries_[size_t(up)].g) - g;
                if (uint32_t(dg * dg) > best) up = n;
                else consider(entries_[size_t(up++)]);
            }
            if (down >= 0) {
                const int dg = g - int(entries_[size_t(down)].g);
                if (uint32_t(dg * dg) > best) down = -1;
                else consider(entries_[size_t(down--)]);
            }
        }
        return bestIndex;
    }

private:
    struct Entry {
        uint8_t r, g, b, index;
    };
    static constexpr uint32_t kBits = 18;
    static constexpr uint32_t kSlots = 1u << kBits;

    std::vector<Entry> entries_;
    int firstAtGreen_[256] = {};
    static constexpr uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> (32 - kBits); }
    static_assert((2654435761u >> (32 - kBits)) != 0, "black and the colour 1 share a slot");

    std::unique_ptr<uint32_t[]> slots_;  // colour << 8 | index
    uint32_t lastKey_ = UINT32_MAX;
    uint8_t lastIndex_ = 0;
};
