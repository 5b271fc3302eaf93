// main() of the test programs that reach the settings, logs or other files under the home
// folder: the whole run gets a scratch home of its own.
#include <gtest/gtest.h>

#include "files.h"

// Under LeakSanitizer: fontconfig keeps its configuration for the life of the process (Poppler
// looks fonts up through it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    vctest::ScratchHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
