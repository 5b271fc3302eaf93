// The autostart entry: the Exec quoting as a table, and entries for awkward program paths
// started by a real desktop-entry launcher (GLib's gio).
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "autostart.h"
#include "files.h"
#include "shell.h"

namespace {

// Each row maps a program path to its Exec argument. Reserved characters such as a space or a
// quote bring quotes; inside quotes '"', '$', '`' and '\' get a backslash, which the file's string
// escaping then doubles. '%' is doubled everywhere, and an empty path becomes "".
TEST(AutostartExec, QuotesByTheDesktopEntryRules) {
    struct Case {
        const char* argument;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vellumcast", "/usr/bin/vellumcast"},
        {"/opt/my apps/vellumcast", "\"/opt/my apps/vellumcast\""},
        {"/a\"b", "\"/a\\\\\"b\""},  // file text "/a\\"b": the string gives "/a\"b"
        {"/a$b", "\"/a\\\\$b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},  // four backslashes for one
        {"/a%b", "/a%%b"},
        {"/a b%c", "\"/a b%%c\""},
        {"/a'b", "\"/a'b\""},
        {"/a;b&c|d", "\"/a;b&c|d\""},
        {"/a\tb", "\"/a\\tb\""},
        {"/a\nb", "\"/a\\nb\""},
        {"/a=b", "/a=b"},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(vc::fs::DesktopExecArgument(c.argument), c.exec) << c.argument;
    // A path holding '%' is started through /usr/bin/env, while a quoted path without '%' is
    // started as it is.
    EXPECT_EQ(vc::fs::DesktopExecLine("/a%b"), "/usr/bin/env /a%%b");
    EXPECT_EQ(vc::fs::DesktopExecLine("/a b"), "\"/a b\"");
}

class AutostartEntry : public vctest::ScratchTest {};

TEST_F(AutostartEntry, AwkwardProgramPathsStart) {
    // AutostartEntryPath follows XDG_CONFIG_HOME, so pointing it into the scratch folder keeps the
    // entry there.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1), 0);
    const std::string entry = Path("config/autostart/Vellumcast.desktop");
    EXPECT_EQ(vc::fs::AutostartEntryPath(), entry);
    ASSERT_FALSE(vctest::Shell("command -v gio").empty()) << "gio (libglib2.0-bin) is not installed";
    // Each folder name needs a different quoting rule: space, quote, dollar, percent, backslash
    // with backtick, and apostrophe with semicolon.
    for (const std::string folder :
         {"plain", "with space", "q\"uote", "dollar$HOME", "per%cent", "back\\slash`tick", "a'b;c"}) {
        const std::string program = Path(folder + "/vellumcast");
        const std::string marker = Path("started");
        std::filesystem::create_directories(Path(folder));
        // The program only touches the marker, so the marker's existence proves the entry's Exec
        // line started it.
        vctest::WriteText(program, "#!/bin/sh\ntouch " + vctest::Quote(marker) + "\n");
        ::chmod(program.c_str(), 0755);
        ASSERT_TRUE(vc::fs::WriteAutostartEntry(program));
        int status = -1;
        // No bus, and the launcher's own files in the scratch folder.
        const std::string out = vctest::Shell(
            "env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: HOME=" + vctest::Quote(Path("home")) +
                " XDG_DATA_HOME=" + vctest::Quote(Path("data")) + " XDG_CACHE_HOME=" + vctest::Quote(Path("cache")) +
                " gio launch " + vctest::Quote(entry) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << folder << ": " << out << vctest::ReadText(entry);
        bool started = false;
        // The launch can return before the program runs. Polling up to 250 times 20 ms gives it 5
        // seconds.
        for (int i = 0; i < 250 && !started; ++i) {
            started = std::filesystem::exists(marker);
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(started) << folder << "\n" << vctest::ReadText(entry);
        // Removing the marker makes the next folder's start prove itself afresh.
        std::filesystem::remove(marker);
    }
    EXPECT_TRUE(vc::fs::RemoveAutostartEntry());
    EXPECT_FALSE(std::filesystem::exists(entry));
    // A second removal still returns true, so removing an absent entry counts as success.
    EXPECT_TRUE(vc::fs::RemoveAutostartEntry());
}

}  // namespace
