// The run tests never see the real home folder: HOME and the XDG folders point into a scratch
// folder for the whole run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Under LeakSanitizer: fontconfig keeps its configuration for the life of the process (Poppler
// looks fonts up through it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    char pattern[] = "/tmp/vc-runs-home-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (!home) return 2;
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (std::string(home) + "/run").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return rc;
}
