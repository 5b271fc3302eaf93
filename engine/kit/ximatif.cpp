/*
 * Writes kit images as TIFF through libtiff, either as one finished page per call or as pages
 * appended to a stream that stays open across calls. EncodeFrom picks EncodeSingle or
 * EncodeAppended, and both open libtiff over the caller's FILE through StreamIo. EncodeBody sets
 * the page's tags, then writes the pixels one of three ways: CvtRaster for JPEG in YCbCr,
 * WriteGroup4 for 1-bit Group 4, or WriteScanlines for everything else. The appended stream's
 * state (stream_, io_, tif_, pageCount_, broken_) lasts across calls until CloseStream clears it.
 * When an appended page fails, DropFailedPage cuts the file back to its size before that page.
 */
#include "ximatif.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <tiffio.h>

#include "ximaenc.h"
#include "ximag4.h"
#include "ximawrite.h"

static_assert(TIFF_CODEC_NONE == COMPRESSION_NONE && TIFF_CODEC_CCITT_RLE == COMPRESSION_CCITTRLE &&
              TIFF_CODEC_CCITT_G3 == COMPRESSION_CCITTFAX3 && TIFF_CODEC_CCITT_G4 == COMPRESSION_CCITTFAX4 &&
              TIFF_CODEC_LZW == COMPRESSION_LZW && TIFF_CODEC_JPEG == COMPRESSION_JPEG &&
              TIFF_CODEC_PACKBITS == COMPRESSION_PACKBITS);

namespace {

enum IoOp { kNone, kRead, kWrite };

// Discards the messages of handles opened by OpenTiff; the nonzero result tells libtiff the
// message was handled.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff reports some errors before a handle exists; those go to the global handlers.
void SilenceGlobalHandlers() {
    // call_once clears the global handlers a single time, even when several threads encode at
    // once.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Flushes first so that buffered writes count in st_size; returns -1 when the flush or fstat
// fails.
int64_t StreamSize(FILE* f) {
    if (std::fflush(f) != 0) return -1;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    return st.st_size;
}

// False on a failed seek or a short read, so callers never use a partly filled buffer.
bool ReadAt(FILE* f, int64_t pos, void* buf, size_t n) {
    return fseeko(f, pos, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

}  // namespace

// The caller's FILE as a libtiff stream. The FILE stays the caller's: closing the TIFF leaves
// it open. C streams need a seek between a write and a read; the last operation is tracked
// for that.
struct CxImageTIF::StreamIo {
    // Not owned; Close leaves it open.
    FILE* file = nullptr;
    IoOp last = kNone;
    // Set by a failed or short write and never cleared by the callbacks; EncodeSingle,
    // EncodeAppended and CloseStream check it.
    bool failed = false;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
        auto* io = static_cast<StreamIo*>(h);
        // A read that follows a write needs a seek in between; a seek of 0 from the current
        // position meets that without moving.
        if (io->last == kWrite && fseeko(io->file, 0, SEEK_CUR) != 0) return -1;
        io->last = kRead;
        return tmsize_t(std::fread(buf, 1, size_t(size), io->file));
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t size) {
        auto* io = static_cast<StreamIo*>(h);
        // The same rule applies to a write after a read; a failure here is also recorded in
        // failed.
        if (io->last == kRead && fseeko(io->file, 0, SEEK_CUR) != 0) {
            io->failed = true;
            return -1;
        }
        io->last = kWrite;
        size_t done = std::fwrite(buf, 1, size_t(size), io->file);
        if (done != size_t(size)) io->failed = true;
        return tmsize_t(done);
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        auto* io = static_cast<StreamIo*>(h);
        // After an explicit seek either direction is allowed, so nothing needs to be remembered.
        io->last = kNone;
        if (fseeko(io->file, off_t(off), whence) != 0) return toff_t(-1);
        return toff_t(ftello(io->file));
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) {
        int64_t size = StreamSize(static_cast<StreamIo*>(h)->file);
        // When the size can't be found, 0 is reported instead of a negative value.
        return size < 0 ? 0 : toff_t(size);
    }
    // Mapping is always declined, so libtiff reads through Read.
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

CxImageTIF::CxImageTIF() : CxImage(CXIMAGE_FORMAT_TIF) {}

// An owner that wants to know whether the stream was finished calls CloseStream first.
CxImageTIF::~CxImageTIF() { static_cast<void>(CloseStream()); }

// TIFFClose also calls StreamIo::Close, which leaves the FILE open.
void CxImageTIF::TiffCloser::operator()(TIFF* tif) const { TIFFClose(tif); }

CxImageTIF::TiffHandle CxImageTIF::OpenTiff(StreamIo* io, bool append) {
    SilenceGlobalHandlers();
    // libtiff expects the stream at the header's offset 0; the rewind also counts as the seek
    // between a write and a read.
    if (fseeko(io->file, 0, SEEK_SET) != 0) return nullptr;
    io->last = kNone;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, SilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, SilentHandler, nullptr);
    // "a" makes libtiff take up the directories already in the file, so a reopened stream adds
    // pages after them. A failed open yields an empty TiffHandle, which callers test.
    TIFF* tif = TIFFClientOpenExt("stream", append ? "a" : "w", io, StreamIo::Read, StreamIo::Write, StreamIo::Seek,
                                  StreamIo::Close, StreamIo::Size, StreamIo::Map, StreamIo::Unmap, opts);
    TIFFOpenOptionsFree(opts);
    return TiffHandle(tif);
}

bool CxImageTIF::Encode(FILE* file, bool append) { return EncodeFrom(*this, file, append); }

bool CxImageTIF::EncodeImage(CxImage& src, FILE* file) {
    // A CxImageTIF source encodes itself, so a page for the stream it has open becomes that
    // stream's last page. Any other image goes through a fresh encoder that has no stream and
    // writes a single page.
    if (auto* tif = dynamic_cast<CxImageTIF*>(&src)) return tif->Encode(file, false);
    CxImageTIF encoder;
    return encoder.EncodeFrom(src, file, false);
}

bool CxImageTIF::EncodeFrom(CxImage& src, FILE* file, bool append) {
    if (!file) {
        src.SetLastError("null file handler");
        return false;
    }
    if (!src.IsValid()) {
        src.SetLastError("invalid image");
        return false;
    }
    // Without append, a file other than the open stream gets a page of its own. Every other case
    // goes to the appended stream, where append false writes the last page and closes it.
    if (!append && file != stream_) return EncodeSingle(src, file);
    return EncodeAppended(src, file, append);
}

// A single page of its own: a TIFF opened and closed here, the appended stream untouched.
bool CxImageTIF::EncodeSingle(CxImage& src, FILE* file) {
    StreamIo io;
    io.file = file;
    TiffHandle tif = OpenTiff(&io, false);
    if (!tif) {
        src.SetLastError("Error saving TIFF file");
        return false;
    }
    // Page 1 of 1 with multipage false, so no page tags are written.
    bool ok = EncodeBody(src, tif.get(), false, 1, 1);
    // TIFFFlush runs even after a failed body. Closing comes next, and io.failed then catches
    // write failures from the flush or the close.
    ok = TIFFFlush(tif.get()) && ok;
    tif.reset();
    ok = ok && !io.failed && std::fflush(file) == 0;
    if (!ok) src.SetLastError("Error saving TIFF file");
    return ok;
}

// A page of the appended stream; without append it is the stream's last page.
bool CxImageTIF::EncodeAppended(CxImage& src, FILE* file, bool append) {
    // The check stops a page for a second file while one stream is open.
    if (stream_ && file != stream_) {
        // The open stream's result would be lost: it is finished by CloseStream first.
        src.SetLastError("another TIFF stream is open");
        return false;
    }
    if (broken_) {
        src.SetLastError("Error saving TIFF file");
        return false;
    }
    // On the first page the StreamIo is kept in io_ for the stream's whole life, because libtiff
    // holds a pointer to it.
    if (!stream_) {
        io_.reset(new (std::nothrow) StreamIo);
        if (!io_) {
            src.SetLastError("Error saving TIFF file");
            return false;
        }
        io_->file = file;
        stream_ = file;
        pageCount_ = 0;
    }
    if (!tif_) tif_ = OpenTiff(io_.get(), true);
    // keepSize is the file size before this page, which DropFailedPage restores if the page fails.
    const int64_t keepSize = tif_ ? StreamSize(stream_) : -1;
    if (keepSize < 0) {
        tif_.reset();
        src.SetLastError("Error saving TIFF file");
        return false;
    }

    const int page = pageCount_ + 1;
    // The page count given is the page itself, so each page's TIFFTAG_PAGENUMBER reads (page,
    // page).
    bool ok = EncodeBody(src, tif_.get(), true, page, page);
    const char* error = ok ? nullptr : "Error saving TIFF file";
    // TIFFWriteDirectory writes this page's directory and links it into the chain, which must
    // happen before the next page can start.
    if (ok && !TIFFWriteDirectory(tif_.get())) {
        ok = false;
        error = "Error saving TIFF directory";
    }
    // Catches write failures that libtiff passed over without returning an error.
    if (ok && io_->failed) {
        ok = false;
        error = "Error saving TIFF directory";
    }
    if (!ok) {
        // libtiff finishes the broken directory as it closes; cut it off again.
        tif_.reset();
        // Cleared so the next page and CloseStream don't see this page's failure; when the cut
        // failed, broken_ keeps it instead.
        io_->failed = false;
        // A file that cannot be restored takes no further page and is not finished well.
        if (!DropFailedPage(keepSize)) broken_ = true;
        src.SetLastError(error);
        // Without append the stream ends here; CloseStream's result is dropped because this call
        // already returns false.
        if (!append) static_cast<void>(CloseStream());  // this page has failed already
        return false;
    }
    // Incremented only after success, so a failed page does not use up a page number.
    pageCount_ = page;
    if (!append) return CloseStream();
    return true;
}

// Restores the file to keepSize bytes: the directory chain loses the link into the cut part.
bool CxImageTIF::DropFailedPage(int64_t keepSize) {
    FILE* f = stream_;
    if (std::fflush(f) != 0) return false;
    uint8_t header[8];
    // A classic header needs 8 bytes: byte order, 42, and the offset of the first directory. Any
    // other file skips the chain walk but is still truncated.
    if (keepSize >= 8 && ReadAt(f, 0, header, 8)) {
        bool little = header[0] == 'I' && header[1] == 'I';
        bool big = header[0] == 'M' && header[1] == 'M';
        auto u16 = [&](const uint8_t* p) { return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]); };
        auto u32 = [&](const uint8_t* p) {
            return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                          : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
        };
        if ((little || big) && u16(header + 2) == 42) {
            // linkPos is the file position of the 4-byte offset that points at next, starting with
            // the header's offset at 4.
            int64_t linkPos = 4;
            uint32_t next = u32(header + 4);
            // The step limit ends the walk on a chain that loops.
            for (int steps = 0; next != 0 && steps < 65536; ++steps) {
                // The first directory at or past keepSize belongs to the failed page. Zeroing the
                // link to it ends the chain at the last kept directory. With keepSize 1000 and
                // next 1200, the 4 bytes at linkPos become 0.
                if (int64_t(next) >= keepSize) {
                    static const uint8_t zero[4] = {};
                    if (fseeko(f, linkPos, SEEK_SET) != 0 || std::fwrite(zero, 1, 4, f) != 4) return false;
                    break;
                }
                uint8_t buf[4];
                if (!ReadAt(f, next, buf, 2)) return false;
                // A directory is a 2-byte entry count, then 12 bytes per entry, then the 4-byte
                // next offset. With next 8 and 10 entries, pos = 8 + 2 + 120 = 130.
                int64_t pos = int64_t(next) + 2 + 12 * int64_t(u16(buf));
                // The next-offset field has to lie inside the kept bytes; otherwise the chain
                // can't be repaired and the cut fails.
                if (pos + 4 > keepSize || !ReadAt(f, pos, buf, 4)) return false;
                linkPos = pos;
                next = u32(buf);
            }
        }
    }
    // ftruncate works on the descriptor, so the zeroed link and any other buffered bytes have to
    // reach the file first.
    if (std::fflush(f) != 0) return false;
    if (ftruncate(fileno(f), off_t(keepSize)) != 0) return false;
    // Writing resumes at the new end, where the next page is appended.
    return fseeko(f, keepSize, SEEK_SET) == 0;
}

bool CxImageTIF::CloseStream() {
    // With no stream open there is nothing to finish, and the result is true.
    if (!stream_) return true;
    bool ok = true;
    if (tif_) {
        ok = TIFFFlush(tif_.get()) != 0;
        tif_.reset();
    }
    // Any recorded write failure or a page that could not be cut out makes the result false.
    // ResetStream runs in every case, so the stream is closed even on failure.
    ok = ok && !io_->failed && !broken_ && std::fflush(stream_) == 0;
    ResetStream();
    return ok;
}

void CxImageTIF::ResetStream() {
    io_.reset();
    tif_.reset();
    stream_ = nullptr;
    pageCount_ = 0;
    // Clearing broken_ lets the next Encode start a fresh stream.
    broken_ = false;
}

namespace {

// The photometric interpretation of a page. 1 bit is always min-is-white: a page whose entry 0
// is the darker is written with its bits inverted.
uint16_t PhotometricOf(const CxImage& img, bool& invert) {
    invert = false;
    switch (img.GetBpp()) {
        case 1:
            // If entry 0 is darker, a 0 bit is dark in the kit but white in min-is-white. With
            // entry 0 black and entry 1 white, invert is true and every bit is flipped.
            invert = cx::Luma(img.GetPaletteColor(0)) < cx::Luma(img.GetPaletteColor(1));
            return PHOTOMETRIC_MINISWHITE;
        case 4:
        case 8:
            // Grey is chosen only when each entry i is exactly (i, i, i); any other entry makes
            // the page palette.
            for (uint32_t i = 0; i < img.GetNumColors(); ++i) {
                RGBQUAD c = img.GetPaletteColor(uint8_t(i));
                if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i) return PHOTOMETRIC_PALETTE;
            }
            return PHOTOMETRIC_MINISBLACK;
        default: return PHOTOMETRIC_RGB;
    }
}

// Size, layout, resolution and the page's place in the file.
void SetPageFields(TIFF* tif, const CxImage& img, bool multipage, int page, int pagecount) {
    const uint32_t bpp = img.GetBpp();
    // At 24 bits this gives 3 samples of 8 bits each; 1, 4 and 8 bits are one sample of that many
    // bits.
    const uint16_t samplesperpixel = (bpp == 24 || bpp == 32) ? 3 : 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.GetWidth());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.GetHeight());
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesperpixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp / samplesperpixel));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.GetXDPI()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.GetYDPI()));
    if (multipage) {
        char pagename[32];
        // A 32-byte buffer holds "Page " followed by any int.
        std::snprintf(pagename, sizeof pagename, "Page %d", page);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pagecount));
        TIFFSetField(tif, TIFFTAG_PAGENAME, pagename);
    } else {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    }
}

void SetColorMap(TIFF* tif, const CxImage& img) {
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (uint32_t i = 0; i < img.GetNumColors() && i < 256; ++i) {
        RGBQUAD c = img.GetPaletteColor(uint8_t(i));
        // Multiplying by 257 scales 8-bit values to 16 bits: 255 becomes 65535 and 128 becomes
        // 32896. Entries past the palette stay 0.
        red[i] = uint16_t(c.rgbRed * 257);
        green[i] = uint16_t(c.rgbGreen * 257);
        blue[i] = uint16_t(c.rgbBlue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

// The codec option, or the choice by depth.
uint32_t CompressionOf(const CxImage& img) {
    const uint32_t option = img.GetCodecOption(CXIMAGE_FORMAT_TIF);
    // Any option other than by depth is used as given, whatever the depth.
    if (option != TIFF_CODEC_BY_DEPTH) return option;
    switch (img.GetBpp()) {
        case 1: return TIFF_CODEC_CCITT_G4;
        case 4:
        case 8: return TIFF_CODEC_LZW;
        case 24:
        case 32: return TIFF_CODEC_JPEG_YCBCR;
        default: return TIFF_CODEC_NONE;
    }
}

// Rows from the top down; libtiff may alter the buffer it is given (predictor), so each row
// goes through a copy.
bool WriteScanlines(TIFF* tif, const CxImage& img, bool invert) {
    const uint32_t width = img.GetWidth(), height = img.GetHeight(), bpp = img.GetBpp();
    // Packed row size: 10 pixels take 2 bytes at 1 bit and 5 bytes at 4 bits.
    const size_t rowBytes = (size_t(width) * bpp + 7) / 8;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[rowBytes]);
    if (!buffer) return false;
    for (uint32_t y = 0; y < height; ++y) {
        // GetBits counts rows from the bottom, so height - 1 - y is the y-th row from the top.
        const uint8_t* row = img.GetBits(height - 1 - y);
        uint8_t* out = buffer.get();
        if (bpp == 24) {
            for (uint32_t x = 0; x < width; ++x) {
                // The kit stores blue-green-red; TIFF RGB wants red first.
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        } else if (invert) {
            // Whole bytes are inverted, including the padding bits of the last byte.
            for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(~row[i]);
        } else {
            std::memcpy(out, row, rowBytes);
        }
        if (TIFFWriteScanline(tif, out, y, 0) < 0) return false;
    }
    return true;
}

// Group 4 strips coded here rather than by libtiff, to the same bytes: rowsperstrip rows
// each, from the top.
bool WriteGroup4(TIFF* tif, const CxImage& img, bool invert, uint32_t rowsperstrip) {
    const uint32_t height = img.GetHeight();
    // A rows-per-strip of 0, or more than the height, puts the whole page in one strip.
    if (rowsperstrip == 0 || rowsperstrip > height) rowsperstrip = height;
    CxGroup4Coder coder(img.GetWidth());
    uint32_t top = 0;
    for (tstrip_t s = 0; top < height; ++s) {
        coder.BeginStrip();
        const uint32_t end = std::min(height, top + rowsperstrip);
        for (; top < end; ++top) coder.Row(img.GetBits(height - 1 - top), invert);
        const std::vector<uint8_t>& bytes = coder.EndStrip();
        // TIFFWriteRawStrip stores the bytes as already compressed. The const_cast is needed only
        // because libtiff's parameter is not const.
        if (TIFFWriteRawStrip(tif, s, const_cast<uint8_t*>(bytes.data()), tmsize_t(bytes.size())) < 0) return false;
    }
    return true;
}

}  // namespace

bool CxImageTIF::EncodeBody(const CxImage& src, TIFF* tif, bool multipage, int page, int pagecount) {
    bool invert = false;
    uint16_t photometric = PhotometricOf(src, invert);
    SetPageFields(tif, src, multipage, page, pagecount);
    if (photometric == PHOTOMETRIC_PALETTE) SetColorMap(tif, src);

    const uint32_t compression = CompressionOf(src);
    // TIFF_CODEC_JPEG_YCBCR is not a libtiff value; its tag is plain JPEG.
    const uint32_t tag = compression == TIFF_CODEC_JPEG_YCBCR ? COMPRESSION_JPEG : compression;
    // Rejects options that can't fit the 16-bit tag, and codecs that libtiff refuses.
    if (tag > 0xFFFF || !TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(tag))) return false;
    const bool ycbcr = SetCodecFields(src, tif, compression, photometric);

    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    // Passing 0 lets libtiff choose its default strip size.
    const uint32_t rowsperstrip = TIFFDefaultStripSize(tif, 0);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsperstrip);
    if (ycbcr) return CvtRaster(src, tif, rowsperstrip);
    // Group 4 is coded here only at 1 bit; any other depth with that tag goes through libtiff's
    // scanline path.
    if (tag == COMPRESSION_CCITTFAX4 && src.GetBpp() == 1) return WriteGroup4(tif, src, invert, rowsperstrip);
    return WriteScanlines(tif, src, invert);
}

bool CxImageTIF::SetCodecFields(const CxImage& src, TIFF* tif, uint32_t compression, uint16_t& photometric) {
    switch (compression) {
        case COMPRESSION_LZW:
            // The horizontal predictor is set at 8 bits and above only; 1-bit and 4-bit LZW pages
            // go without it.
            if (src.GetBpp() >= 8) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            return false;
        // Plain JPEG keeps the RGB, grey or palette photometric chosen earlier.
        case COMPRESSION_JPEG: TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(src.GetJpegQuality())); return false;
        case TIFF_CODEC_JPEG_YCBCR:
            // A grey or palette page with this option falls back to plain JPEG with the image's
            // quality.
            if (photometric != PHOTOMETRIC_RGB) {
                TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(src.GetJpegQuality()));
                return false;
            }
            SetupYCbCr();
            // Raw mode makes libtiff take the Y, Cb, Cr bytes exactly as CvtStrip lays them out,
            // with no conversion of its own.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RAW);
            TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite_);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(horizSubSampling_), uint16_t(vertSubSampling_));
            TIFFSetField(tif, TIFFTAG_YCBCRPOSITIONING, YCBCRPOSITION_CENTERED);
            TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, ycbcrCoeffs_);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(src.GetJpegQuality()));
            photometric = PHOTOMETRIC_YCBCR;
            return true;
        default: return false;
    }
}

void CxImageTIF::SetupYCbCr() {
    // With 1 × 1 subsampling, every pixel gets its own Cb and Cr.
    horizSubSampling_ = 1;
    vertSubSampling_ = 1;
    ycbcrCoeffs_[0] = 0.299f;
    ycbcrCoeffs_[1] = 0.587f;
    ycbcrCoeffs_[2] = 0.114f;
    // Y spans 0 to 255; Cb and Cr are centred on 128.
    const float refbw[6] = {0, 255, 128, 255, 128, 255};
    std::memcpy(refBlackWhite_, refbw, sizeof refbw);
    // Lookup tables let CvtClump get Y from three additions per pixel.
    for (int i = 0; i < 256; ++i) {
        lumaRed_[i] = float(i) * ycbcrCoeffs_[0];
        lumaGreen_[i] = float(i) * ycbcrCoeffs_[1];
        lumaBlue_[i] = float(i) * ycbcrCoeffs_[2];
    }
    // Cb = (B - Y) / 1.772 and Cr = (R - Y) / 1.402, each within about ±127.5.
    d1_ = 1.f / (2 - 2 * ycbcrCoeffs_[2]);
    d2_ = 1.f / (2 - 2 * ycbcrCoeffs_[0]);
    // V2Code(0, 0, 255, 255) = int(0.5) = 0, the Y byte used to pad clumps.
    yZero_ = V2Code(0, 0, 255, 255);
}

int CxImageTIF::V2Code(float f, float RB, float RW, int CR) {
    // Maps f from 0..CR onto RB..RW, rounding by +0.5 and truncation; only results above 255 are
    // clamped. For a chroma value of 0: (255 - 128) × 0 / 127 + 128.5 gives 128.
    int c = int((RW - RB) * f / float(CR) + RB + 0.5);
    return c > 255 ? 255 : c;
}

bool CxImageTIF::CvtRaster(const CxImage& img, TIFF* tif, uint32_t rowsperstrip) {
    const uint32_t width = img.GetWidth(), height = img.GetHeight();
    const uint32_t h = uint32_t(horizSubSampling_);
    const uint32_t v = uint32_t(vertSubSampling_);
    // Width rounded up to whole clumps: width 11 with h = 2 gives 12.
    const uint32_t rwidth = RoundUp(width, h);
    uint32_t nrows = rowsperstrip;
    if (nrows == 0 || nrows > RoundUp(height, v)) nrows = RoundUp(height, v);
    // Each h × v clump is h·v Y bytes followed by one Cb and one Cr. With h = v = 1, 16 rows of
    // 100 give 1600 + 3200 = 4800 bytes, 3 per pixel.
    auto stripBytes = [&](uint32_t n) {
        size_t luma = size_t(RoundUp(n, v)) * rwidth;
        return luma + 2 * (luma / (size_t(h) * v));
    };
    const size_t stride = size_t(width) * 3;
    std::unique_ptr<uint8_t[]> strip(new (std::nothrow) uint8_t[stripBytes(nrows)]);
    std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[stride * nrows]);
    if (!strip || !source) return false;

    uint32_t top = 0;  // next row to write, counted from the top
    for (tstrip_t s = 0; top < height; ++s) {
        // The last strip may hold fewer rows than nrows.
        uint32_t n = std::min(nrows, height - top);
        for (uint32_t r = 0; r < n; ++r) {
            const uint8_t* in = img.GetBits(height - 1 - (top + r));
            uint8_t* out = source.get() + stride * r;
            for (uint32_t x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        CvtStrip(strip.get(), source.get(), n, width, stride);
        // The byte count is worked out from this strip's own row count, so a short last strip is
        // not padded.
        if (TIFFWriteEncodedStrip(tif, s, strip.get(), tmsize_t(stripBytes(n))) < 0) return false;
        top += n;
    }
    return true;
}

// Walks the rows in bands of v and each band in clumps of h. A short band at the bottom and a
// short clump at the right edge are still converted. Returns the position just past the last byte
// written.
uint8_t* CxImageTIF::CvtStrip(uint8_t* op, const uint8_t* row, uint32_t rows, uint32_t width, size_t stride) {
    const uint32_t h = uint32_t(horizSubSampling_);
    const uint32_t v = uint32_t(vertSubSampling_);
    auto band = [&](const uint8_t* pp, uint32_t ch) {
        uint32_t x = width;
        // The lambda captures op by reference, so op advances across all clumps and bands.
        for (; x >= h; x -= h, pp += 3 * h) op = CvtClump(op, pp, ch, h, stride);
        if (x > 0) op = CvtClump(op, pp, ch, x, stride);
    };
    for (; rows >= v; rows -= v, row += stride * v) band(row, v);
    if (rows > 0) band(row, rows);
    return op;
}

uint8_t* CxImageTIF::CvtClump(uint8_t* op, const uint8_t* pixel, uint32_t ch, uint32_t cw, size_t stride) {
    const uint32_t h = uint32_t(horizSubSampling_);
    const uint32_t v = uint32_t(vertSubSampling_);
    float Cb = 0, Cr = 0;
    // Y goes out per real pixel, and each clump row is padded to h with yZero_. Cb and Cr are
    // summed over the real pixels only.
    for (uint32_t j = 0; j < ch; ++j, pixel += stride) {
        const uint8_t* pp = pixel;
        for (uint32_t i = 0; i < cw; ++i, pp += 3) {
            const int R = pp[0], G = pp[1], B = pp[2];
            const float Y = lumaRed_[R] + lumaGreen_[G] + lumaBlue_[B];
            Cb += (float(B) - Y) * d1_;
            Cr += (float(R) - Y) * d2_;
            *op++ = uint8_t(V2Code(Y, 0, 255, 255));
        }
        for (uint32_t i = cw; i < h; ++i) *op++ = uint8_t(yZero_);
    }
    // Rows missing from a short band are filled with yZero_, so every clump keeps the full h·v Y
    // bytes.
    for (uint32_t j = ch; j < v; ++j)
        for (uint32_t i = 0; i < h; ++i) *op++ = uint8_t(yZero_);
    // The average runs over the ch·cw real pixels only, so padding does not pull the chroma toward
    // zero.
    const float n = float(ch * cw);
    *op++ = uint8_t(V2Code(Cb / n, 128, 255, 127));
    *op++ = uint8_t(V2Code(Cr / n, 128, 255, 127));
    return op;
}

// Codec-table entry point: always writes one page.
bool EncodeTif(CxImage& image, FILE* file) { return CxImageTIF::EncodeImage(image, file); }
