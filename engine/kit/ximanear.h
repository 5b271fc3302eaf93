// Nearest palette entry of a colour: squared RGB distance, ties to the lowest index.
// Misses look only at the entries that can be nearest somewhere in the colour's cell of the
// RGB cube (32 levels a side): those no farther from the cell than the entry whose farthest
// point of the cell is nearest, listed in index order when the cell is first met. A
// direct-mapped cache of recent colours, colour and index in one word, makes a page's
// repeated colours one lookup each.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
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

    uint8_t Search(uint8_t r, uint8_t g, uint8_t b) {
        uint32_t best = UINT32_MAX;
        uint8_t bestIndex = 0;
        for (const Entry& e : Candidates(r >> kCellShift, g >> kCellShift, b >> kCellShift)) {
            const int dr = int(e.r) - r, dg = int(e.g) - g, db = int(e.b) - b;
            const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                bestIndex = e.index;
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

    static constexpr int kCellShift = 5;
    static constexpr int kCellSide = 256 >> kCellShift;

    // The entries that can be nearest to a colour of the cell, in index order. A nearest
    // entry E of a colour p in the cell is no farther from p than the entry M whose farthest
    // point of the cell is nearest, so E's distance to the cell is at most M's farthest one:
    // every tie of E is on the list too.
    const std::vector<Entry>& Candidates(int cr, int cg, int cb) {
        std::vector<Entry>& list = cells_[size_t((cr * kCellSide + cg) * kCellSide + cb)];
        if (!list.empty()) return list;
        auto span = [](int c, int value, int& nearest, int& farthest) {
            const int lo = c << kCellShift, hi = lo + (1 << kCellShift) - 1;
            const int n = value < lo ? lo - value : value > hi ? value - hi : 0;
            const int f = std::max(std::abs(value - lo), std::abs(value - hi));
            nearest += n * n;
            farthest += f * f;
        };
        std::vector<int> nearest(entries_.size(), 0);
        int bound = INT32_MAX;
        for (size_t i = 0; i < entries_.size(); ++i) {
            int farthest = 0;
            span(cr, entries_[i].r, nearest[i], farthest);
            span(cg, entries_[i].g, nearest[i], farthest);
            span(cb, entries_[i].b, nearest[i], farthest);
            bound = std::min(bound, farthest);
        }
        for (size_t i = 0; i < entries_.size(); ++i)
            if (nearest[i] <= bound) list.push_back(entries_[i]);
        return list;
    }

    std::vector<Entry> entries_;  // in index order
    std::vector<Entry> cells_[kCellSide * kCellSide * kCellSide];
    static constexpr uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> (32 - kBits); }
    static_assert((2654435761u >> (32 - kBits)) != 0, "black and the colour 1 share a slot");

    std::unique_ptr<uint32_t[]> slots_;  // colour << 8 | index
    uint32_t lastKey_ = UINT32_MAX;
    uint8_t lastIndex_ = 0;
};
