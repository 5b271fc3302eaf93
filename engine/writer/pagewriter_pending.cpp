// Writers that other parts of the engine provide; each block goes when its real one lands.
#include "pagewriter.h"

// External converter library: pagewriter_external.cpp.
bool CPageImageWriter::WriteExternal(const char*) { return false; }
