// Writers that other parts of the engine provide; each block goes when its real one lands.
#include "pagewriter.h"

// TIFF output and colour plates: pagewriter_tif.cpp.
bool CPageImageWriter::WriteTif(const char*) { return false; }
bool CPageImageWriter::WriteCmykPlate(const char*) { return false; }
void CPageImageWriter::CloseTiffFile() {}

// Metafiles: pagewriter_meta.cpp.
bool CPageImageWriter::WriteEmf(const char*) { return false; }
bool CPageImageWriter::WriteWmf(const char*) { return false; }

// External converter library: pagewriter_external.cpp.
bool CPageImageWriter::WriteExternal(const char*) { return false; }
