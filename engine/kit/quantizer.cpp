/*
 * Octree quantiser whose nodes live in one vector and refer to each other by index. AddColor walks
 * from the root one bit per channel per level, creating nodes on the way, and merges nodes while
 * the leaves outnumber maxColors_. Reduce folds the newest inner node of the deepest level into a
 * leaf. Two caches let AddColor skip the walk: the previous colour's leaf and a hashed table of
 * recent colours, both dropped when a merge happens. Colours are added first, then SetColorTable
 * averages the leaves.
 */
#include "quantizer.h"

#include <algorithm>

// Clamping turns 0 colours into 1 and 9 bits into 8; reducible_ holds one list head per level
// 0..colorBits_.
CQuantizer::CQuantizer(uint32_t maxColors, uint32_t colorBits)
    : maxColors_(std::clamp<uint32_t>(maxColors, 1, 256)),
      colorBits_(std::clamp<uint32_t>(colorBits, 1, 8)),
      reducible_(colorBits_ + 1, -1),
      seen_(size_t(1) << kSeenBits) {
    nodes_.reserve(4096);
    // The root is index 0, where Collect starts; it is never a leaf when created because
    // colorBits_ is at least 1, so it joins reducible_[0].
    NewNode(0);
}

// Nodes at depth colorBits_ are counted leaves; every other node goes on the front of its level's
// list, so Reduce takes the newest first.
int32_t CQuantizer::NewNode(uint32_t level) {
    int32_t id = int32_t(nodes_.size());
    nodes_.emplace_back();
    Node& node = nodes_.back();
    if (level == colorBits_) {
        node.leaf = true;
        ++leafCount_;
    } else {
        node.nextReducible = reducible_[level];
        reducible_[level] = id;
    }
    return id;
}

void CQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    // lastLeaf_ is -1 after any merge, so a run of one colour never adds to a leaf that a merge
    // has absorbed.
    if (lastLeaf_ >= 0 && color == lastColor_) {
        Node& leaf = nodes_[size_t(lastLeaf_)];
        leaf.red += r;
        leaf.green += g;
        leaf.blue += b;
        ++leaf.pixels;
        return;
    }
    // Multiplicative hash keeping the top 12 bits of the product; a colliding colour just
    // overwrites the slot.
    Remembered& seen = seen_[(color * 2654435761u) >> (32 - kSeenBits)];
    if (seen.merges == merges_ && seen.color == color) {
        Node& leaf = nodes_[size_t(seen.leaf)];
        leaf.red += r;
        leaf.green += g;
        leaf.blue += b;
        ++leaf.pixels;
        lastLeaf_ = seen.leaf;
        lastColor_ = color;
        return;
    }
    int32_t id = 0;
    for (uint32_t level = 0;; ++level) {
        if (nodes_[size_t(id)].leaf) break;
        int shift = 7 - int(level);
        // One bit of each channel forms the child index; at level 0 with r=0x80, g=0x00, b=0xFF it
        // is 4|0|1 = 5.
        int index = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
        int32_t next = nodes_[size_t(id)].child[index];
        if (next < 0) {
            next = NewNode(level + 1);  // may move nodes_
            nodes_[size_t(id)].child[index] = next;
        }
        id = next;
    }
    // Taken after the last NewNode of the walk, so no later growth of nodes_ invalidates this
    // reference.
    Node& leaf = nodes_[size_t(id)];
    leaf.red += r;
    leaf.green += g;
    leaf.blue += b;
    ++leaf.pixels;
    lastLeaf_ = id;
    lastColor_ = color;
    while (leafCount_ > maxColors_) Reduce();
    // Skipped when a merge ran, because the leaf just filled may then be a child that no longer
    // belongs to the tree.
    if (lastLeaf_ >= 0) seen = Remembered{color, id, merges_};
}

// Merging a node with k children lowers the leaf count by k-1, so 10 leaves and a 3-child merge
// leave 8. A single-child merge changes nothing and AddColor's loop merges again. The chosen
// node's children are all leaves, because every deeper inner node has already been merged.
void CQuantizer::Reduce() {
    // The deepest level below the leaves that has a reducible node; the root is never merged
    // while a deeper node exists.
    int level = int(colorBits_) - 1;
    while (level > 0 && reducible_[size_t(level)] < 0) --level;
    int32_t id = reducible_[size_t(level)];
    if (id < 0) return;
    Node& node = nodes_[size_t(id)];
    reducible_[size_t(level)] = node.nextReducible;
    uint32_t children = 0;
    for (int32_t& c : node.child) {
        if (c < 0) continue;
        const Node& child = nodes_[size_t(c)];
        node.red += child.red;
        node.green += child.green;
        node.blue += child.blue;
        node.pixels += child.pixels;
        ++children;
        c = -1;
    }
    node.leaf = true;
    leafCount_ = leafCount_ - children + 1;
    // Clears the last-leaf cache; the increment of merges_ invalidates every seen_ entry at once.
    lastLeaf_ = -1;
    ++merges_;
}

bool CQuantizer::ProcessImage(const CxImage& image) {
    if (!image.IsValid()) return false;
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    // 24-bit rows hold blue, green, red, hence the reversed bytes; other depths go through the
    // palette pixel by pixel.
    if (image.GetBpp() == 24) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* p = image.GetBits(y);
            for (uint32_t x = 0; x < w; ++x, p += 3) AddColor(p[2], p[1], p[0]);
        }
    } else {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                RGBQUAD c = image.GetPaletteColor(image.GetPixelIndex(x, y));
                AddColor(c.rgbRed, c.rgbGreen, c.rgbBlue);
            }
    }
    return true;
}

// Depth-first in child order 0..7. Leaves with no pixels are skipped, and averages truncate, so a
// red sum of 511 over 2 pixels gives 255.
void CQuantizer::Collect(int32_t id, RGBQUAD* table, uint32_t& index) const {
    const Node& node = nodes_[size_t(id)];
    if (node.leaf) {
        if (index < maxColors_ && node.pixels) {
            table[index] = RGBQUAD{uint8_t(node.blue / node.pixels), uint8_t(node.green / node.pixels),
                                   uint8_t(node.red / node.pixels), 0};
            ++index;
        }
        return;
    }
    for (int32_t c : node.child)
        if (c >= 0) Collect(c, table, index);
}

void CQuantizer::SetColorTable(RGBQUAD* table) const {
    if (!table) return;
    // The table needs maxColors_ entries; slots with no leaf stay black.
    for (uint32_t i = 0; i < maxColors_; ++i) table[i] = RGBQUAD{0, 0, 0, 0};
    uint32_t index = 0;
    Collect(0, table, index);
}
