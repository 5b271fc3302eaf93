// A job handed to the conversion engine: opening with the password retry, the edition's
// output type, and the job's settings as engine options.
#pragma once

#include <cstdint>
#include <string>

#include "conv.h"
#include "settings.h"

namespace vc {

// The engine's handle functions, as the application calls them. The real form forwards to
// ConvOpen and its fellows; tests use a fake that records the calls.
class IConverter {
public:
    virtual ~IConverter() = default;
    virtual int Open(const char* path, const char* ownerPassword, const char* userPassword) = 0;
    virtual int SetOption(HCONVERTER handle, int code, const char* text, intptr_t value, void* data) = 0;
    virtual int GetPageCount(HCONVERTER handle) = 0;
    [[nodiscard]] virtual int ConvertPage(HCONVERTER handle, int page) = 0;
    [[nodiscard]] virtual int ConvertPageAs(HCONVERTER handle, int page, const char* fileName) = 0;
    virtual int SetRgbShift(HCONVERTER handle, int red, int green, int blue) = 0;
    [[nodiscard]] virtual int Close(HCONVERTER handle) = 0;
};

// Opens a job's document: without a password, then with the password as owner password,
// then as user password, each retry only after CONV_ERR_PASSWORD. A handle, or a result
// code below 1.
int OpenJobDocument(IConverter& engine, const std::string& path, const std::string& password);

// A job's document opened by OpenJobDocument and closed when this ends.
class JobDocument {
public:
    JobDocument(IConverter& engine, const std::string& path, const std::string& password)
        : engine_(engine), handle_(OpenJobDocument(engine, path, password)) {}
    ~JobDocument() { static_cast<void>(Close()); }  // a caller that must know closes first
    JobDocument(const JobDocument&) = delete;
    JobDocument& operator=(const JobDocument&) = delete;
    // The handle, or the open's result code below 1.
    HCONVERTER Handle() const { return handle_; }
    // Closes now (a multipage file is finished), before the source is moved or deleted.
    // False when the engine reports that a file it finishes on close did not take its place.
    [[nodiscard]] bool Close() {
        const bool closed = handle_ < 1 || engine_.Close(handle_) >= 1;
        handle_ = 0;
        return closed;
    }

private:
    IConverter& engine_;
    HCONVERTER handle_;
};

// The type index that the edition writes: 99 keeps it, 5 gives TIF, 2 JPG, any other BMP.
int MapEditionType(int edition, int typeIndex);

// Bits per pixel and greyscale of a colour-depth text (24 bits, colour when unknown).
struct ColourDepth {
    int bits = 24;
    bool grey = false;
};
ColourDepth ColourDepthOf(const std::string& scolor);

// Sends the job's options, one call each, in the engine's expected order.
void ApplyJobSettings(IConverter& engine, HCONVERTER handle, const JobSettings& job);

}  // namespace vc
