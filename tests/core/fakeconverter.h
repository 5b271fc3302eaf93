// A stand-in for the engine's handle functions that records every call as text and can write
// the files that the named calls ask for (and a multipage file at the close), telling the
// caller's CONV_OPT_PLACED_FILE record of each.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "fsutil.h"
#include "jobengine.h"

namespace vctest {

class FakeConverter : public vc::IConverter {
public:
    std::vector<std::string> calls;
    std::vector<int> openResults = {1};  // one result per open call, the last repeating
    std::string folder;                  // where ConvertPageAs "writes" (when not empty)
    int pageResult = 1;
    std::map<int, int> option;  // last value per option code
    std::string baseName;       // CONV_OPT_BASE_NAME
    // Another writer, right after a file took its name (after the caller's record was filled).
    std::function<void(const std::string& path)> afterPlaced;

    int Open(const char* path, const char* owner, const char* user) override {
        calls.push_back(std::string("open ") + path + " " + Text(owner) + " " + Text(user));
        size_t i = std::min(opens_++, openResults.size() - 1);
        return openResults[i];
    }
    int SetOption(HCONVERTER, int code, const char* text, intptr_t value, void* data) override {
        calls.push_back("option " + std::to_string(code) + " " + (text ? std::string(text) : std::to_string(value)) +
                        (data ? " data" : ""));
        option[code] = static_cast<int>(value);
        if (code == CONV_OPT_PLACED_FILE) placed_ = static_cast<CONVPLACEDFILE*>(data);
        if (code == CONV_OPT_BASE_NAME && text) baseName = text;
        return 1;
    }
    int GetPageCount(HCONVERTER) override { return 0; }
    int ConvertPage(HCONVERTER, int page) override {
        calls.push_back("page " + std::to_string(page));
        return pageResult;
    }
    int ConvertPageAs(HCONVERTER, int page, const char* name) override {
        calls.push_back("page " + std::to_string(page) + " as " + name);
        if (placed_) placed_->placed = 0;
        if (!folder.empty() && pageResult >= 1) {
            // With CONV_OPT_KEEP_EXISTING a taken name gives the first free "(NEW%03d)" one.
            std::string path = folder + name;
            for (long long n = 1; option[CONV_OPT_KEEP_EXISTING] == 1 && Exists(path); ++n)
                path = vc::fs::NewNameVariant(folder + name, n);
            Place(path, "page " + std::to_string(page));
        }
        return pageResult;
    }
    int SetRgbShift(HCONVERTER, int r, int g, int b) override {
        calls.push_back("shift " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
        return 1;
    }
    int Close(HCONVERTER) override {
        calls.push_back("close");
        if (placed_) placed_->placed = 0;
        // A multipage file is put in place now (replacing what is there: the tests name it free
        // when they keep).
        if (!folder.empty() && option[CONV_OPT_MULTIPAGE] == 1 && !baseName.empty())
            Place(folder + baseName + ".tif", "multipage");
        return 1;
    }

private:
    void Place(const std::string& path, const std::string& text) {
        WriteText(path, text);
        struct stat st {};
        if (placed_ && ::stat(path.c_str(), &st) == 0)
            *placed_ = CONVPLACEDFILE{1,
                                      uint64_t(st.st_dev),
                                      uint64_t(st.st_ino),
                                      int64_t(st.st_size),
                                      int64_t(st.st_mtim.tv_sec),
                                      int64_t(st.st_mtim.tv_nsec),
                                      int64_t(st.st_ctim.tv_sec),
                                      int64_t(st.st_ctim.tv_nsec)};
        if (afterPlaced) afterPlaced(path);
    }
    CONVPLACEDFILE* placed_ = nullptr;
    static std::string Text(const char* s) { return s ? "'" + std::string(s) + "'" : "null"; }
    size_t opens_ = 0;
};

}  // namespace vctest
