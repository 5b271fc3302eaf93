// Every GUI test process runs in folders of its own: a fresh HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR, no proxy, no reachable D-Bus bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Builds base/name and any missing parents, then sets its permissions to owner read, write and
// execute only, which XDG_RUNTIME_DIR needs; returns the path for setenv.
std::string MakeFolder(const std::string& base, const char* name) {
    std::string path = base + "/" + name;
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the six X's in place, so the name must sit in a writable array; if it
    // fails, the process ends with code 2 before any test runs.
    char base[] = "/tmp/vcgui-XXXXXX";
    if (!mkdtemp(base)) return 2;
    setenv("HOME", MakeFolder(base, "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", MakeFolder(base, "config").c_str(), 1);
    setenv("XDG_DATA_HOME", MakeFolder(base, "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", MakeFolder(base, "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", MakeFolder(base, "runtime").c_str(), 1);
    setenv("TMPDIR", MakeFolder(base, "tmp").c_str(), 1);
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(proxy);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // Both buses point at a socket path inside base that is never created, so any D-Bus connection
    // attempt fails.
    const std::string noBus = "unix:path=" + std::string(base) + "/no-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the X11 tests set xcb
    setenv("QT_QPA_PLATFORMTHEME", "", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);

    ::testing::InitGoogleTest(&argc, argv);
    // Qt sees only argv[0]. QApplication keeps a reference to its argc, so qtArgc must outlive
    // app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const int rc = RUN_ALL_TESTS();
    // The error_code overload keeps a failed cleanup from throwing; the tests' result is returned
    // either way.
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return rc;
}
