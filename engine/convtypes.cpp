/*
 * Maps an image-type id to its file extension through a table indexed directly by the id.
 */
#include "conv.h"

namespace {

// Entry 0 is never returned: ids outside 1..52 are looked up as 1.
const char* const kExtensions[CONV_TYPE_COUNT + 1] = {
    "   ", "bmp", "gif",  "jpg",  "png",  "ico",  "tif", "tga", "pcx",  "wbmp", "wmf",   "jp2",  "jpc",  "pgx",
    "pnm", "ras", "jbg",  "mng",  "ska",  "dcx",  "emf", "psd", "fits", "xpm",  "xbm",   "viff", "pcl",  "ps",
    "eps", "ps2", "eps2", "ps3",  "eps3", "pdb",  "art", "jng", "palm", "sgi",  "VICAR", "sun",  "ptif", "ppm",
    "pgm", "pbm", "pam",  "pict", "pcd",  "epsf", "mat", "fax", "dpx",  "dib",  "avs",
};

}  // namespace

extern "C" const char* GetConvTypeExtension(int type) {
    // Any id outside 1..CONV_TYPE_COUNT, including 0 and negatives, falls back to BMP, so entry 0
    // is never read; 53 gives "bmp".
    if (type < 1 || type > CONV_TYPE_COUNT) type = CONV_TYPE_BMP;
    return kExtensions[type];
}
