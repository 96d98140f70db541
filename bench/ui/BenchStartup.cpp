// Time from starting the program to its main window painted on an X server,
// over the same for a bare main window program, in alternating runs.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "XServer.h"

namespace {

using quibbet::bench::median;

using Clock = std::chrono::steady_clock;

// Whether a viewable top-level window of that title shows something other
// than the black root at its top-left corner.
bool painted(xcb_connection_t* connection, xcb_window_t root, const std::string& title) {
    bool found = false;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr) return false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t* name =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr);
        const bool titled = name != nullptr &&
                            std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                        std::size_t(xcb_get_property_value_length(name))) == title;
        free(name);
        if (!titled) continue;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable =
            attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable) continue;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, children[i], 4, 4, 1, 1, ~0u),
            nullptr);
        if (image != nullptr && xcb_get_image_data_length(image) >= 3) {
            const uint8_t* pixel = xcb_get_image_data(image);
            found = pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
        }
        free(image);
    }
    free(tree);
    return found;
}

// Milliseconds from spawning the program to its painted window, or -1.
double startOnce(xcb_connection_t* connection, xcb_window_t root, const char* program,
                 const std::string& title) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (painted(connection, root, title)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Let the server forget the window before the next run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ms;
}

}  // namespace

int main() {
    quibbet::bench::XServer server;
    if (server.display().empty()) {
        std::printf("BENCH startup ratio 0.00 (not measured: Xvfb did not start)\n");
        return 0;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        std::printf("BENCH startup ratio 0.00 (not measured: no connection to Xvfb)\n");
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // A first run of each warms the file cache and is not counted.
    startOnce(connection, root, QUIBBET_PROGRAM, "Quibbet");
    startOnce(connection, root, BARE_PROGRAM, "Bare");
    std::vector<double> program, bare;
    for (int run = 0; run < 15; ++run) {
        const double a = startOnce(connection, root, QUIBBET_PROGRAM, "Quibbet");
        const double b = startOnce(connection, root, BARE_PROGRAM, "Bare");
        if (a > 0) program.push_back(a);
        if (b > 0) bare.push_back(b);
    }
    xcb_disconnect(connection);
    const double p = median(program), b = median(bare);
    std::printf(
        "start-up to the first painted window: Quibbet %.1f ms, bare main window %.1f ms (medians "
        "of %zu and %zu runs)\n",
        p, b, program.size(), bare.size());
    std::printf(
        "BENCH startup ratio %.2f (Quibbet's start-up over a bare QMainWindow program's, on "
        "Xvfb)\n",
        b > 0 ? p / b : 0.0);
    return 0;
}
