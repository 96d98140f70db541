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
#include "FirstPaint.h"
#include "XServer.h"

namespace {

using quibbet::bench::medianStarts;

// Starts of each program: one takes some tens of milliseconds, in which a
// neighbour's work at the wrong moment counts whole.
constexpr int kRuns = 31;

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

    std::pair<std::size_t, std::size_t> counted;
    const quibbet::bench::Starts starts = medianStarts(
        connection, root, {QUIBBET_PROGRAM, "Quibbet"}, {BARE_PROGRAM, "Bare"}, kRuns, counted);
    const double p = starts.first, b = starts.second;
    xcb_disconnect(connection);
    std::printf(
        "start-up to the first painted window: Quibbet %.1f ms, bare main window %.1f ms (medians "
        "of %zu and %zu runs)\n",
        p, b, counted.first, counted.second);
    std::printf(
        "BENCH startup ratio %.2f (Quibbet's start-up over a bare QMainWindow program's, on "
        "Xvfb)\n",
        starts.ratio);
    return 0;
}
