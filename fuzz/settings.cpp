// The settings file: the two job loaders in every edition, single keys, and a write that must
// keep every other line.
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzzinput.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EmptyScratchFolder();
    const std::string path = fuzz::ScratchFolder() + "Settings.ini";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const vc::Settings settings(path, vc::PasswordProtector(fuzz::ScratchFolder() + "key"));
    for (int edition : {vc::kEditionJpeg, vc::kEditionTiff, vc::kEditionAll})
        for (vc::JobLoader loader : {vc::JobLoader::FileList, vc::JobLoader::WatchFolder})
            vc::LoadJobDefaults(settings, edition, loader);
    for (const char* key : {"output", "log", "exists", "second", "设置"}) settings.GetText(key);
    settings.GetOutMode();
    settings.File().GetString("OTHER", "pattern", "");
    // A write changes its key's line and keeps the rest; the value reads back.
    settings.SetText("pattern", "$F_###");
    if (settings.File().ReadSection(vc::kSettingsSection).Find("pattern") && settings.GetText("pattern") != "$F_###")
        __builtin_trap();
    return 0;
}
