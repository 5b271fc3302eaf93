// Does not compile: the core sees no header below the handle interface.
#include "raster/pagebmp.h"
