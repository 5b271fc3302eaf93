/*
 * Loads the external converter library from the program folder with dlopen and publishes its entry
 * through an atomic pointer, which GetExternalEntry reads. Loading while a library is held does
 * nothing and returns 0. Unloading clears the entry before dlclose.
 */
#include "extbridge.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "conv.h"
#include "convpaths.h"

namespace {

// Written only by ConvLoadExternal and ConvUnloadExternal, before and after all conversions.
void* gModule = nullptr;
std::atomic<EXTCONVERTPROC> gEntry{nullptr};

}  // namespace

EXTCONVERTPROC GetExternalEntry() { return gEntry.load(); }

extern "C" int ConvLoadExternal(void) {
    if (gModule != nullptr) return 0;
    const std::string folder = GetAppFolder();
    if (folder.empty()) return 0;
    std::string path = folder + kExternalLibraryName;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ::dlerror();  // clear the error text
        return 0;
    }
    gModule = module;
    // Returns 1 even when the entry is missing; gEntry is then null.
    gEntry = reinterpret_cast<EXTCONVERTPROC>(::dlsym(module, kExternalEntryName));
    return 1;
}

extern "C" void ConvUnloadExternal(void) {
    if (gModule == nullptr) return;
    gEntry = nullptr;
    ::dlclose(gModule);
    gModule = nullptr;
}
