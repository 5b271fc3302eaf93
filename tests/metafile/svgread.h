// Reading metafiles back: emf2svg-conv's listing and the raster an SVG carries.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders.h"

namespace testsupport {

// emf2svg-conv's verbose listing of an EMF; the SVG goes beside it.
inline std::string EmfDump(const std::string& path) {
    return Shell("emf2svg-conv -v -i " + Quote(path) + " -o " + Quote(path + ".svg") + " 2>&1");
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image an SVG carries inline as a base64 PNG, decoded to RGB.
inline bool SvgImageRgb(const std::string& svg, const std::string& png, uint32_t w, uint32_t h,
                        std::vector<uint8_t>& rgb) {
    std::string text = ReadText(svg);
    size_t start = text.find("base64,");
    size_t end = start == std::string::npos ? start : text.find('"', start);
    if (end == std::string::npos) return false;
    std::string encoded;
    for (char c : text.substr(start + 7, end - start - 7))
        if (!std::isspace(static_cast<unsigned char>(c))) encoded += c;
    std::ofstream(png + ".b64") << encoded;
    int status = 0;
    Shell("base64 -d " + Quote(png + ".b64") + " > " + Quote(png), &status);
    return status == 0 && DecodeRgb(png, w, h, rgb);
}

}  // namespace testsupport
