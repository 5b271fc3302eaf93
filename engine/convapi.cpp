// The handle interface: flat functions over a table of conversion contexts. A handle is a
// small positive id; ids are not reused while the process has fresh ones, so a closed
// handle stays invalid.
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "conv.h"
#include "convcontext.h"
#include "folderturn.h"
#include "fsutil.h"

namespace {

constexpr size_t kMaxPasswordChars = 127;

std::mutex gTableLock;
std::map<int, std::unique_ptr<CConvertContext>> gTable;
int gNextHandle = 1;

// Runs fn; any exception becomes the failure code, so nothing escapes the engine.
template <typename Fn>
int Trap(int failure, Fn&& fn) {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}

CConvertContext* Find(HCONVERTER handle) {
    std::lock_guard<std::mutex> hold(gTableLock);
    auto it = gTable.find(handle);
    return it == gTable.end() ? nullptr : it->second.get();
}

int Register(std::unique_ptr<CConvertContext> context) {
    std::lock_guard<std::mutex> hold(gTableLock);
    int handle = gNextHandle;
    while (gTable.count(handle)) handle = handle == INT_MAX ? 1 : handle + 1;
    gNextHandle = handle == INT_MAX ? 1 : handle + 1;
    gTable.emplace(handle, std::move(context));
    return handle;
}

std::unique_ptr<CConvertContext> Remove(HCONVERTER handle) {
    std::lock_guard<std::mutex> hold(gTableLock);
    auto it = gTable.find(handle);
    if (it == gTable.end()) return nullptr;
    std::unique_ptr<CConvertContext> context = std::move(it->second);
    gTable.erase(it);
    return context;
}

// Every page allocates and frees the same few large buffers (raster, page image, kit image,
// encoder state). By default glibc maps each one anew and unmaps it on free, so every page
// pays for faulting in fresh zeroed memory, which doubled the time of a page. Buffers up to
// 32 MiB now come from the heap, and up to 128 MiB of free heap is kept for the next page.
void TuneAllocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

int ToInt(intptr_t value) { return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value); }

int SetOption(CConvertContext& c, int code, const char* text, intptr_t value, void* data) {
    const int number = ToInt(value);
    switch (code) {
        case CONV_OPT_OUTPUT_FOLDER: c.SetOutputFolder(text); break;
        case CONV_OPT_BASE_NAME: c.SetBaseName(text); break;
        case CONV_OPT_ZOOM: c.SetZoom(number); break;
        case CONV_OPT_BACKGROUND_COLOR: c.SetBackgroundColor(static_cast<uint32_t>(value)); break;
        case CONV_OPT_IMAGE_TYPE: c.SetImageType(number); break;
        case CONV_OPT_BITS_PER_PIXEL: c.SetBitsPerPixel(number); break;
        case CONV_OPT_XDPI: c.SetXDpi(number); break;
        case CONV_OPT_YDPI: c.SetYDpi(number); break;
        case CONV_OPT_QUALITY: c.SetQuality(number); break;
        case CONV_OPT_COMPRESSION: c.SetCompression(number); break;
        case CONV_OPT_MULTIPAGE: c.SetMultipage(value != 0); break;
        case CONV_OPT_GRAYSCALE: c.SetGrayscale(value != 0); break;
        case CONV_OPT_WIDTH: c.SetWidth(number); break;
        case CONV_OPT_HEIGHT: c.SetHeight(number); break;
        case CONV_OPT_ROTATION: c.SetRotation(number); break;
        case CONV_OPT_DRAW_TEXT: c.SetDrawText(number); break;
        case CONV_OPT_CMYK_PLATE: c.SetCmykPlate(value != 0); break;
        case CONV_OPT_KEEP_EXISTING: c.SetKeepExisting(value != 0); break;
        case CONV_OPT_FLUSH: c.SetFlush(value != 0); break;
        case CONV_OPT_PLACED_FILE: c.SetPlacedFile(static_cast<CONVPLACEDFILE*>(data)); break;
        case CONV_OPT_RESERVED_DATA: c.SetReservedData(number, data); break;  // saturated: non-zero stays non-zero
        case CONV_OPT_ABORT_NOTIFY: c.SetAbortNotify(reinterpret_cast<CONVNOTIFYPROC>(value)); break;
        case CONV_OPT_ABORT_QUERY: c.SetAbortQuery(reinterpret_cast<CONVQUERYPROC>(value)); break;
        case CONV_OPT_RESERVED_FLAG: c.SetReservedFlag(value != 0); break;
        default: return CONV_ERR_BAD_OPTION;
    }
    return CONV_OK;
}

}  // namespace

extern "C" {

int ConvOpen(const char* pdfPath, const char* ownerPassword, const char* userPassword) {
    return Trap(CONV_ERR_UNEXPECTED, [&] {
        TuneAllocator();
        std::string owner = vc::fs::CutChars(ownerPassword ? ownerPassword : "", kMaxPasswordChars);
        std::string user = vc::fs::CutChars(userPassword ? userPassword : "", kMaxPasswordChars);
        auto context = std::make_unique<CConvertContext>();
        int result = context->Open(pdfPath, owner.c_str(), user.c_str());
        if (result != CONV_OK) return result;  // the context goes with its document
        return Register(std::move(context));
    });
}

int ConvSetOption(HCONVERTER handle, int code, const char* text, intptr_t value, void* data) {
    CConvertContext* context = Find(handle);
    if (context == nullptr) return CONV_ERR_NULL_HANDLE;
    return Trap(CONV_ERR_UNEXPECTED, [&] { return SetOption(*context, code, text, value, data); });
}

int ConvGetPageCount(HCONVERTER handle) {
    CConvertContext* context = Find(handle);
    if (context == nullptr) return CONV_ERR_NULL_HANDLE;
    return context->GetPageCount();
}

int ConvConvertPage(HCONVERTER handle, int page) { return ConvConvertPageAs(handle, page, nullptr); }

int ConvConvertPageAs(HCONVERTER handle, int page, const char* fileName) {
    CConvertContext* context = Find(handle);
    if (context == nullptr) return CONV_ERR_NULL_HANDLE;
    const vc::fs::TurnScope turns(context->Turns());
    return Trap(CONV_ERR_PAGE, [&] { return context->ConvertPageAs(page, fileName); });
}

int ConvSetRgbShift(HCONVERTER handle, int red, int green, int blue) {
    CConvertContext* context = Find(handle);
    if (context == nullptr) return CONV_ERR_NULL_HANDLE;
    context->SetRgbShift(red, green, blue);
    return CONV_OK;
}

int ConvClose(HCONVERTER handle) {
    std::unique_ptr<CConvertContext> context = Remove(handle);
    if (context == nullptr) return CONV_ERR_NULL_HANDLE;
    // Whatever the close reports, the context goes with the handle.
    const vc::fs::TurnScope turns(context->Turns());
    return Trap(CONV_ERR_WRITE, [&] {
        const int result = context->Close();
        context.reset();
        return result;
    });
}

}  // extern "C"
