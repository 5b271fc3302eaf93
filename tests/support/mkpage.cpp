// vctest_mkpage OUT.bmp W H [flat]: writes the page BMP image of a test page (the colour bands
// and ramps, or flat colours only) as the rasteriser makes it, without the spare block.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files.h"
#include "images.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vctest_mkpage OUT.bmp W H [flat]\n");
        return 2;
    }
    const uint32_t w = uint32_t(std::atoi(argv[2])), h = uint32_t(std::atoi(argv[3]));
    if (w == 0 || h == 0) return 2;
    const bool flat = argc > 4 && std::string(argv[4]) == "flat";
    std::vector<uint8_t> bmp = vctest::PageBmp(flat ? vctest::FlatPage(w, h) : vctest::BandsPage(w, h));
    bmp.resize(vctest::BmpFileSize(bmp));
    vctest::WriteFile(argv[1], bmp);
    return 0;
}
