// Compiles: the core's own headers, the handle interface and the platform.
#include "conv.h"
#include "fsutil.h"
#include "naming.h"
