// One open PDF document with its output folder, base name and conversion options: what a
// converter handle stands for. Converting a page renders it, lowers the resolution while the
// raster would reach kPageRasterLimit (256 MiB), names the output file and hands the page to
// a page writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "conv.h"
#include "folderturn.h"

class CPageRasterizer;
class CPageImageWriter;
struct PageOutputSettings;

class CConvertContext {
public:
    CConvertContext();
    ~CConvertContext();  // the rasteriser goes first, then the multipage writer
    CConvertContext(const CConvertContext&) = delete;
    CConvertContext& operator=(const CConvertContext&) = delete;

    // CONV_OK, CONV_ERR_NO_FILE, CONV_ERR_OPEN_FAILED, CONV_ERR_PASSWORD or
    // CONV_ERR_UNEXPECTED. Fills an empty output folder and base name from the PDF's path.
    int Open(const char* path, const char* ownerPassword, const char* userPassword);
    // Closes the document and finishes the multipage file: CONV_OK, or CONV_ERR_WRITE when
    // the file had pages and could not be put in place (nothing is left of it then).
    [[nodiscard]] int Close();
    int GetPageCount() const;
    // CONV_OK, CONV_ERR_PAGE, CONV_ERR_WRITE or CONV_ERR_ABORTED.
    [[nodiscard]] int ConvertPage(int page) { return ConvertPageAs(page, nullptr); }
    [[nodiscard]] int ConvertPageAs(int page, const char* fileName);

    // Option setters, with the bounds of the option table in conv.h.
    void SetOutputFolder(const char* folder);
    void SetBaseName(const char* name);
    void SetZoom(int percent);
    void SetBackgroundColor(uint32_t color) { backgroundColor = color; }
    void SetImageType(int type);
    void SetBitsPerPixel(int bits) { bitsPerPixel = bits; }
    void SetXDpi(int dpi);
    void SetYDpi(int dpi);
    void SetQuality(int value) { quality = value; }
    void SetCompression(int index) { compression = index; }
    void SetMultipage(int on) { multipage = on ? 1 : 0; }
    void SetGrayscale(int on) { grayscale = on ? 1 : 0; }
    void SetWidth(int pixels);
    void SetHeight(int pixels);
    void SetRotation(int degrees) { rotation = degrees; }
    void SetDrawText(int value) { drawText = value; }
    void SetCmykPlate(int on) { cmykPlate = on ? 1 : 0; }
    void SetKeepExisting(bool on) { keepExisting = on; }
    void SetFlush(bool on) { flush = on; }
    void SetPlacedFile(CONVPLACEDFILE* record) { placedFile = record; }
    void SetReservedData(int value, void* data);
    void SetAbortNotify(CONVNOTIFYPROC proc);
    void SetAbortQuery(CONVQUERYPROC proc);
    void SetReservedFlag(int on) { reservedFlag = on ? 1 : 0; }
    void SetRgbShift(int red, int green, int blue);

    // Read access for tests and tools.
    const std::string& GetOutputFolder() const { return outputFolder; }
    const std::string& GetBaseName() const { return baseName; }
    int GetZoom() const { return zoom; }
    int GetImageType() const { return imageType; }
    int GetXDpi() const { return xDpi; }
    int GetYDpi() const { return yDpi; }
    int GetCustomWidth() const { return customWidth; }
    int GetCustomHeight() const { return customHeight; }
    // The resolution the last page was rendered at, after the memory guard.
    int GetRenderedXDpi() const { return renderedXDpi; }
    int GetRenderedYDpi() const { return renderedYDpi; }
    // The output path of the last page call that got as far as naming its file.
    const std::string& GetLastOutputPath() const { return lastOutputPath; }
    // The owner of the turns that the document's calls take (folderturn.h).
    vc::fs::TurnOwner& Turns() { return turns; }

private:
    // Lowers the rendering resolution from the configured one in steps of 10 while the page's
    // raster would take 256 MiB or more. False when even the last step of 1 DPI or more
    // leaves it too large.
    bool ApplyMemoryGuard(int page);
    std::string OutputPath(int page, const char* fileName) const;
    // The page writer's settings for the next page.
    PageOutputSettings PageSettings() const;
    // Tells the caller's record (CONV_OPT_PLACED_FILE) of a file that took its name.
    void Placed(const struct stat& status);

    // The document is one owner of folders' turns (folderturn.h): its files share them, and a
    // folder whose turn it could not have is not waited for again. Goes last.
    vc::fs::TurnOwner turns;
    std::string baseName;
    std::string outputFolder;
    int zoom = 100;
    int imageType = CONV_TYPE_TIF;
    uint32_t backgroundColor = 0xFFFFFF;
    int quality = 75;
    int xDpi = 120;
    int yDpi = 120;
    int bitsPerPixel = 24;
    int grayscale = 0;
    int reservedFlag = 0;
    int compression = CONV_COMP_AUTO;
    int multipage = 0;
    void* reservedData = reinterpret_cast<void*>(intptr_t{-1});
    int cmykPlate = 0;
    bool keepExisting = false;
    bool flush = false;
    CONVPLACEDFILE* placedFile = nullptr;
    int rotation = 0;
    int customWidth = 0;
    int customHeight = 0;
    std::unique_ptr<CPageRasterizer> rasterizer;
    std::unique_ptr<CPageImageWriter> tiffWriter;
    int reservedValue = 0;
    CONVQUERYPROC abortQuery = nullptr;
    CONVNOTIFYPROC abortNotify = nullptr;
    int drawText = 1;
    int shiftRed = 0;
    int shiftGreen = 0;
    int shiftBlue = 0;

    int renderedXDpi = 0;
    int renderedYDpi = 0;
    std::string lastOutputPath;
};
