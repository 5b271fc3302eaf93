// Start-up to the first painted window, measured from outside in a running X server: the time
// from fork to the moment a mapped top-level window of 773 x 530 shows painted pixels (an
// unpainted window shows the black root). Then the idle program's peak resident memory.
//   bench_startup VELLUMCAST PLAINWINDOW RUNS
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_connection_t* g_conn = nullptr;
xcb_window_t g_root = 0;

// The pixel at (x, y) of a window, 0 for black or when it cannot be read.
uint32_t Pixel(xcb_window_t window, int x, int y) {
    auto cookie = xcb_get_image(g_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(g_conn, cookie, nullptr);
    if (!reply) return 0;
    uint32_t value = 0;
    const int len = xcb_get_image_data_length(reply);
    const uint8_t* data = xcb_get_image_data(reply);
    for (int i = 0; i < len && i < 4; ++i) value |= uint32_t(data[i]) << (8 * i);
    free(reply);
    return value & 0xFFFFFF;
}

// A viewable top-level window of 773 x 530 whose middle and (8, 8) are painted.
bool PaintedWindowShown() {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_conn, xcb_query_tree(g_conn, g_root), nullptr);
    if (!tree) return false;
    bool found = false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attr = xcb_get_window_attributes_reply(g_conn, xcb_get_window_attributes(g_conn, children[i]), nullptr);
        const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attr);
        if (!viewable) continue;
        auto* geo = xcb_get_geometry_reply(g_conn, xcb_get_geometry(g_conn, children[i]), nullptr);
        const bool size = geo && geo->width == 773 && geo->height == 530;
        free(geo);
        if (size && Pixel(children[i], 386, 265) != 0 && Pixel(children[i], 8, 8) != 0) found = true;
    }
    free(tree);
    return found;
}

pid_t Start(const std::string& exe) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Milliseconds from the start to the painted window; -1 when none appeared within 20 s.
double TimeToPaint(const std::string& exe, pid_t* keep = nullptr) {
    const auto t0 = Clock::now();
    pid_t pid = Start(exe);
    double ms = -1;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (PaintedWindowShown()) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (keep) {
        *keep = pid;
        return ms;
    }
    Stop(pid);
    // Let the server forget the window before the next run.
    const auto t1 = Clock::now();
    while (PaintedWindowShown() && Clock::now() - t1 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_startup VELLUMCAST PLAINWINDOW RUNS\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::string plain = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    g_conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_conn)) {
        std::fprintf(stderr, "bench_startup: no X server (run under xvfb-run)\n");
        return 2;
    }
    g_root = xcb_setup_roots_iterator(xcb_get_setup(g_conn)).data->root;

    // The program in a folder of its own, with fresh user folders: each run is a first start.
    const std::string base = std::filesystem::temp_directory_path() / ("vc-startup-" + std::to_string(getpid()));
    for (const char* sub : {"/app", "/home", "/config", "/data", "/runtime"})
        std::filesystem::create_directories(base + sub);
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(program, base + "/app/vellumcast");
    std::filesystem::permissions(base + "/app/vellumcast", std::filesystem::perms::owner_all);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + base + "/no-bus").c_str(), 1);

    // One warm-up of each fills the page cache.
    TimeToPaint(plain);
    TimeToPaint(base + "/app/vellumcast");
    std::vector<double> plainMs, programMs;
    for (int i = 0; i < runs; ++i) {
        plainMs.push_back(TimeToPaint(plain));
        programMs.push_back(TimeToPaint(base + "/app/vellumcast"));
    }
    const double p = Median(plainMs), v = Median(programMs);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf(
        "start-up to the first painted window (median of %d, ms): plain Qt window %.1f, vellumcast %.1f, ratio %.2f\n",
        runs, p, v, p > 0 ? v / p : 0.0);

    pid_t pid = 0;
    TimeToPaint(base + "/app/vellumcast", &pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("idle vellumcast: peak RSS %ld KiB, RSS %ld KiB\n", StatusKb(pid, "VmHWM:"), StatusKb(pid, "VmRSS:"));
    pid_t plainPid = 0;
    Stop(pid);
    TimeToPaint(plain, &plainPid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("idle plain Qt window: peak RSS %ld KiB\n", StatusKb(plainPid, "VmHWM:"));
    Stop(plainPid);
    xcb_disconnect(g_conn);
    std::filesystem::remove_all(base);
    return 0;
}
