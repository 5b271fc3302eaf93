// Octree colour quantiser. Deterministic: pixels enter in row order, each from its most
// significant bit down, and whenever the leaves exceed the maximum the most recently created
// reducible node of the deepest level is merged into a leaf.
#pragma once

#include <cstdint>
#include <vector>

#include "ximage.h"

class CQuantizer {
public:
    // maxColors 1..256 leaves; colorBits 1..8 levels (7 merges colours that differ only in
    // the lowest bit of each channel).
    CQuantizer(uint32_t maxColors, uint32_t colorBits);

    // Adds every pixel of the image (24 bits, or the palette colours of its indices).
    bool ProcessImage(const CxImage& image);
    // Adds one colour.
    void AddColor(uint8_t r, uint8_t g, uint8_t b);
    uint32_t GetColorCount() const { return leafCount_; }
    // Writes the leaves' average colours in child order 0..7, then black up to maxColors.
    void SetColorTable(RGBQUAD* table) const;

private:
    struct Node {
        uint64_t red = 0, green = 0, blue = 0;
        uint32_t pixels = 0;
        int32_t child[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int32_t nextReducible = -1;
        bool leaf = false;
    };

    int32_t NewNode(uint32_t level);
    void Reduce();
    void Collect(int32_t node, RGBQUAD* table, uint32_t& index) const;

    uint32_t maxColors_;
    uint32_t colorBits_;
    uint32_t leafCount_ = 0;
    std::vector<Node> nodes_;         // nodes_[0] is the root; merged nodes are left unused
    std::vector<int32_t> reducible_;  // per level: the most recently created inner node
    int32_t lastLeaf_ = -1;           // leaf of the previous colour while no merge happened
    uint32_t lastColor_ = 0;
    // Colours met since the last merge and their leaves: a merge changes which leaf a colour
    // reaches, so an entry holds only while merges_ is what it was.
    struct Remembered {
        uint32_t color = 0;
        int32_t leaf = -1;
        uint32_t merges = UINT32_MAX;
    };
    static constexpr uint32_t kSeenBits = 12;
    uint32_t merges_ = 0;
    std::vector<Remembered> seen_;
};
