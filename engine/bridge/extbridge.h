// The optional external converter library: loaded once from the program's folder, its
// entry called by the page writer for the external image types.
#pragma once

// The library's entry: a "convert" command line of argc words; 0 when the output was written.
using EXTCONVERTPROC = int (*)(int argc, char** argv);

// File name of the library in the program's folder, and its entry's name.
inline constexpr const char* kExternalLibraryName = "libquenmark5.so";
inline constexpr const char* kExternalEntryName = "quenmark5";

// The loaded library's entry; null when the library or its entry is missing.
EXTCONVERTPROC GetExternalEntry();
