#pragma once

// The time from starting a program to its main window painted on an X server.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace quibbet::bench {

using Clock = std::chrono::steady_clock;

// Whether a viewable top-level window of that title shows something other
// than the black root at its top-left corner.
inline bool painted(xcb_connection_t* connection, xcb_window_t root, const std::string& title) {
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

// Milliseconds from spawning the program, with an argument if one is given,
// to its painted window, or -1.
inline double startOnce(xcb_connection_t* connection, xcb_window_t root, const char* program,
                        const std::string& title, const char* argument = nullptr) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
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

// A start of a program on a file, as startOnce() takes it.
struct Start {
    const char* program;
    std::string title;
    const char* argument = nullptr;
};

// What medianStarts() found: the median start of each side, in
// milliseconds, and the median of the ratios of a start of `a` over the start
// of `b` beside it.
struct Starts {
    double first = 0;
    double second = 0;
    double ratio = 0;
};

// Starts of `a` and `b` in turns, the order changed every other run so that
// each ratio is taken between neighbours that saw the same machine, after one
// start of each that warms the file cache and is not counted; `counted` gets
// how many runs of each painted their window.
inline Starts medianStarts(xcb_connection_t* connection, xcb_window_t root, const Start& a,
                           const Start& b, int runs, std::pair<std::size_t, std::size_t>& counted) {
    startOnce(connection, root, a.program, a.title, a.argument);
    startOnce(connection, root, b.program, b.title, b.argument);
    std::vector<double> first, second, ratios;
    for (int run = 0; run < runs; ++run) {
        double x = 0, y = 0;
        if (run % 2 == 0) {
            x = startOnce(connection, root, a.program, a.title, a.argument);
            y = startOnce(connection, root, b.program, b.title, b.argument);
        } else {
            y = startOnce(connection, root, b.program, b.title, b.argument);
            x = startOnce(connection, root, a.program, a.title, a.argument);
        }
        if (x > 0) first.push_back(x);
        if (y > 0) second.push_back(y);
        if (x > 0 && y > 0) ratios.push_back(x / y);
    }
    counted = {first.size(), second.size()};
    return {median(first), median(second), median(ratios)};
}

}  // namespace quibbet::bench
