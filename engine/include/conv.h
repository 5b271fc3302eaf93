/*
 * Vellumcast conversion engine: the one public header.
 *
 * A handle stands for one open PDF document and its conversion settings.
 *
 *   1. ConvOpen(path, owner, user)   -> handle (1 or more) or a result code below 1.
 *      CONV_ERR_PASSWORD alone means that a password is wanted; nothing is left to close
 *      after any failed open.
 *   2. ConvSetOption(h, code, text, value, data) for each setting (codes below).
 *   3. ConvGetPageCount(h)           -> number of pages; fixed for the handle's life.
 *   4. ConvConvertPage(h, page) / ConvConvertPageAs(h, page, name), pages 1-based, in any
 *      order, as often as wanted; in colour-plate mode ConvSetRgbShift before each plate.
 *   5. ConvClose(h)                  -> CONV_OK, or CONV_ERR_WRITE when the multipage TIFF
 *      could not be finished or put in place (no space, a folder at its name...): then none
 *      of its pages is on the disk and nothing is left of it. The handle is invalid
 *      afterwards either way.
 *
 * Every function returns an int; callers treat any result below 1 as a failure. Each page
 * file is complete when its call returns, except a multipage TIFF, which is complete after
 * ConvClose returned CONV_OK (a multipage file to which no page was written is removed, and
 * that is no failure). The engine prints, shows and logs nothing: it reports through its
 * results.
 *
 * Memory: the first ConvOpen raises glibc's mmap threshold to 32 MiB and its trim threshold to
 * 128 MiB for the process, so that the large buffers of one page are reused by the next.
 *
 * Threads: a handle is used by one thread at a time. Handles must not be created or
 * destroyed on two threads at once. ConvLoadExternal and ConvUnloadExternal run once,
 * before and after all conversions.
 */
#ifndef VELLUMCAST_CONV_H
#define VELLUMCAST_CONV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The tables below are laid out by hand. */
/* clang-format off */

/* Result codes. */
#define CONV_OK                1
#define CONV_ERR_NO_FILE      (-2)   /* no path, or the full path cannot be opened for reading */
#define CONV_ERR_OPEN_FAILED  (-3)   /* not a PDF the engine can open (but for encryption) */
#define CONV_ERR_PASSWORD     (-4)   /* encrypted: password missing or wrong */
#define CONV_ERR_PAGE         (-5)   /* page outside 1..count, zero crop box, or rendering failed */
#define CONV_ERR_ABORTED      (-6)   /* the page was written, then the abort query answered 2 */
#define CONV_ERR_WRITE        (-7)   /* the page was rendered but its file was not written */
#define CONV_ERR_NULL_HANDLE  (-10)  /* null, unknown or closed handle */
#define CONV_ERR_BAD_OPTION   (-11)  /* option code not in the table below */
#define CONV_ERR_UNEXPECTED   (-99)  /* the rasteriser's open gave an unknown result */

/* Option codes of ConvSetOption; defaults are those of a new handle. */
#define CONV_OPT_OUTPUT_FOLDER     1   /* text; default: the PDF's folder */
#define CONV_OPT_BASE_NAME         2   /* text; default: the PDF's name without extension */
#define CONV_OPT_ZOOM              3   /* percent, clamped to 10..200; default 100 */
#define CONV_OPT_BACKGROUND_COLOR  4   /* COLORREF (red in the low byte); default 0xFFFFFF */
#define CONV_OPT_IMAGE_TYPE        5   /* CONV_TYPE_*, other values mean BMP; default TIF */
#define CONV_OPT_BITS_PER_PIXEL    6   /* 1, 4, 8 palette; anything else true colour; default 24 */
#define CONV_OPT_XDPI              7   /* clamped to 72..1200; default 120 */
#define CONV_OPT_YDPI              8   /* clamped to 72..1200; default 120 */
#define CONV_OPT_QUALITY           9   /* JPEG, JPEG 2000, JPEG in TIFF, external; default 75 */
#define CONV_OPT_COMPRESSION      10   /* CONV_COMP_*; default CONV_COMP_AUTO */
#define CONV_OPT_MULTIPAGE        11   /* 0/1: TIFF pages into one file until ConvClose */
#define CONV_OPT_GRAYSCALE        12   /* 0/1 */
#define CONV_OPT_WIDTH            13   /* output width in pixels; values below 1 are ignored */
#define CONV_OPT_HEIGHT           14   /* output height in pixels; values below 1 are ignored */
#define CONV_OPT_ROTATION         15   /* degrees clockwise */
#define CONV_OPT_DRAW_TEXT        16   /* 0: characters of ordinary fonts are not painted; default 1 */
#define CONV_OPT_CMYK_PLATE       20   /* 0/1: TIFF colour plates shifted by ConvSetRgbShift */
#define CONV_OPT_KEEP_EXISTING    30   /* 0/1: 1 = a page file never replaces anything at its name:
                                          a taken name gives the first free "<name>(NEW001).<ext>",
                                          "(NEW002)"... (a multipage TIFF: when ConvClose puts it
                                          in place); default 0, the file replaces what is there */
#define CONV_OPT_FLUSH            31   /* 0/1: 1 = each page file and its folder entry are on the
                                          disk when its call returns (a multipage TIFF: when
                                          ConvClose returns); default 0 */
#define CONV_OPT_PLACED_FILE      32   /* data: a CONVPLACEDFILE that each page call and ConvClose
                                          fill with the file they put in place; null: none;
                                          default null. It must stay valid until ConvClose
                                          returns, or until the option is set anew */
#define CONV_OPT_RESERVED_DATA    40   /* number and data pointer, stored when the number is non-zero */
#define CONV_OPT_ABORT_NOTIFY     91   /* a CONVNOTIFYPROC; 0 is ignored */
#define CONV_OPT_ABORT_QUERY      92   /* a CONVQUERYPROC; 0 is ignored */
#define CONV_OPT_RESERVED_FLAG    93   /* 0/1, stored */

/* The file a call put in place (option CONV_OPT_PLACED_FILE), as the descriptor that wrote it
 * saw it once the file had taken its name: which file it is (device, inode number) and its size
 * and times then, so that a caller knows it by what it wrote rather than by what its name leads
 * to later. placed is 0 from the start of each page call and of ConvClose, and 1 once the call
 * put a file in place (a multipage TIFF: at ConvClose). */
typedef struct CONVPLACEDFILE {
    int32_t placed;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeSec, mtimeNsec;
    int64_t ctimeSec, ctimeNsec;
} CONVPLACEDFILE;

/* Asked after each written page when both callbacks are set; 2 means abort. */
typedef int (*CONVQUERYPROC)(void);
/* Called with 0 when a page call ends in CONV_ERR_ABORTED. */
typedef void (*CONVNOTIFYPROC)(int);

/* Image types (option 5); GetConvTypeExtension gives each one's file extension. */
enum {
    CONV_TYPE_BMP = 1, CONV_TYPE_GIF, CONV_TYPE_JPG, CONV_TYPE_PNG, CONV_TYPE_ICO,
    CONV_TYPE_TIF, CONV_TYPE_TGA, CONV_TYPE_PCX, CONV_TYPE_WBMP, CONV_TYPE_WMF,
    CONV_TYPE_JP2, CONV_TYPE_JPC, CONV_TYPE_PGX, CONV_TYPE_PNM, CONV_TYPE_RAS,
    CONV_TYPE_JBG, CONV_TYPE_MNG, CONV_TYPE_SKA, CONV_TYPE_DCX, CONV_TYPE_EMF,
    CONV_TYPE_PSD, CONV_TYPE_FITS, CONV_TYPE_XPM, CONV_TYPE_XBM, CONV_TYPE_VIFF,
    CONV_TYPE_PCL, CONV_TYPE_PS, CONV_TYPE_EPS, CONV_TYPE_PS2, CONV_TYPE_EPS2,
    CONV_TYPE_PS3, CONV_TYPE_EPS3, CONV_TYPE_PDB, CONV_TYPE_ART, CONV_TYPE_JNG,
    CONV_TYPE_PALM, CONV_TYPE_SGI, CONV_TYPE_VICAR, CONV_TYPE_SUN, CONV_TYPE_PTIF,
    CONV_TYPE_PPM, CONV_TYPE_PGM, CONV_TYPE_PBM, CONV_TYPE_PAM, CONV_TYPE_PICT,
    CONV_TYPE_PCD, CONV_TYPE_EPSF, CONV_TYPE_MAT, CONV_TYPE_FAX, CONV_TYPE_DPX,
    CONV_TYPE_DIB, CONV_TYPE_AVS
};
#define CONV_TYPE_COUNT 52

/* Compression index (option 10). */
#define CONV_COMP_NONE      0
#define CONV_COMP_LZW       1
#define CONV_COMP_JPEG      2
#define CONV_COMP_PACKBITS  3
#define CONV_COMP_CCITT_G4  4
#define CONV_COMP_CCITT_G3  5
#define CONV_COMP_RLE       6
#define CONV_COMP_ZIP       7
#define CONV_COMP_AUTO      19999

/* Colour-plate shifts for ConvSetRgbShift: red, green, blue. Black is NONE with greyscale. */
#define CONV_SHIFT_CYAN     0, 255, 255
#define CONV_SHIFT_MAGENTA  207, 0, 112
#define CONV_SHIFT_YELLOW   255, 255, 0
#define CONV_SHIFT_NONE     -1, -1, -1
/* clang-format on */

/* An open document: 1 or more. */
typedef int HCONVERTER;

int ConvOpen(const char* pdfPath, const char* ownerPassword, const char* userPassword);
/* text for codes 1 and 2; data for codes 32 and 40; value for all other codes. */
int ConvSetOption(HCONVERTER handle, int code, const char* text, intptr_t value, void* data);
int ConvGetPageCount(HCONVERTER handle);
/* Writes "<folder><base><page, 5 digits>.<ext>", or appends to "<folder><base>.tif". */
int ConvConvertPage(HCONVERTER handle, int page);
/* As ConvConvertPage, named "<folder><fileName>" plus ".<ext>" unless fileName ends in it. */
int ConvConvertPageAs(HCONVERTER handle, int page, const char* fileName);
/* Result carries no meaning beyond CONV_ERR_NULL_HANDLE. */
int ConvSetRgbShift(HCONVERTER handle, int red, int green, int blue);
int ConvClose(HCONVERTER handle);

/* Loads the external converter library from the program's folder:
 * 1 when this call loaded it, 0 when it was loaded already or is missing. */
int ConvLoadExternal(void);
void ConvUnloadExternal(void);

/* The extension of an image type, without a dot ("VICAR" upper case); ids outside
 * 1..52 give "bmp". The text is static. */
const char* GetConvTypeExtension(int type);

#ifdef __cplusplus
}
#endif

#endif /* VELLUMCAST_CONV_H */
