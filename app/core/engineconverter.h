// The engine's handle functions behind IConverter, for the program and for tests that drive
// the real engine.
#pragma once

#include "conv.h"
#include "jobengine.h"

namespace vc {

class EngineConverter final : public IConverter {
public:
    int Open(const char* path, const char* owner, const char* user) override { return ConvOpen(path, owner, user); }
    int SetOption(HCONVERTER h, int code, const char* text, intptr_t value, void* data) override {
        return ConvSetOption(h, code, text, value, data);
    }
    int GetPageCount(HCONVERTER h) override { return ConvGetPageCount(h); }
    int ConvertPage(HCONVERTER h, int page) override { return ConvConvertPage(h, page); }
    int ConvertPageAs(HCONVERTER h, int page, const char* name) override { return ConvConvertPageAs(h, page, name); }
    int SetRgbShift(HCONVERTER h, int r, int g, int b) override { return ConvSetRgbShift(h, r, g, b); }
    int Close(HCONVERTER h) override { return ConvClose(h); }
};

}  // namespace vc
