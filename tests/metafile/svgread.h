// Reading metafiles back: emf2svg-conv's listing and the raster an SVG carries.
#pragma once

#include <cctype>
#include <string>

#include "files.h"
#include "images.h"
#include "shell.h"

namespace vctest {

// emf2svg-conv's verbose listing of an EMF; the SVG goes beside it.
inline std::string EmfDump(const std::string& path) {
    return Shell("emf2svg-conv -v -i " + Quote(path) + " -o " + Quote(path + ".svg") + " 2>&1");
}

// The image an SVG carries inline as a base64 PNG, decoded through png; invalid when there is
// none.
inline Rgb SvgImage(const std::string& svg, const std::string& png) {
    std::string text = ReadText(svg);
    size_t start = text.find("base64,");
    size_t end = start == std::string::npos ? start : text.find('"', start);
    if (end == std::string::npos) return Rgb{};
    std::string encoded;
    for (char c : text.substr(start + 7, end - start - 7))
        if (!std::isspace(static_cast<unsigned char>(c))) encoded += c;
    WriteText(png + ".b64", encoded);
    int status = 0;
    Shell("base64 -d " + Quote(png + ".b64") + " > " + Quote(png), &status);
    return status == 0 ? DecodeFile(png) : Rgb{};
}

}  // namespace vctest
