// Plays 1,000 frames of 10 ms in the real program on Xvfb and watches, as a
// second X client, one row of pixels of the play area: frame i shows lines of
// 1 + i % 8 full blocks with spaces between them, so each change of the row is a frame reaching the
// screen, and a frame the watcher missed on a busy machine is known as one.
// Reports the time from the first frame to the
// last over the sum of the delays between them, and how far each frame's time
// on screen was from its delay.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FindWindow.h"
#include "XServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using quibbet::bench::findWindow;

constexpr int kFrames = 1000;
constexpr int kDelayMs = 10;
// The play area is the window's right 216 pixels; the frame's text starts at
// its top-left corner, below the group box's caption.
constexpr int kPlayAreaWidth = 216;
constexpr int kRowX = 4;
constexpr int kRowWidth = 200;
constexpr int kRowY = 60;
constexpr int kCycle = 8;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string writeAnimation() {
    std::string text;
    for (int i = 0; i < kFrames; ++i) {
        std::string line;
        for (int column = 0; column <= i % kCycle; ++column) line += "\xe2\x96\x88 ";  // U+2588
        for (int row = 0; row < 8; ++row) text += line + "\r\n";
        text += "<" + std::to_string(kDelayMs) + ">\r\n";
    }
    char path[] = "/tmp/quibbet-timeline-XXXXXX.txt";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

pid_t spawn(const char* program, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool run(const char* program, std::vector<std::string> args) {
    const pid_t pid = spawn(program, std::move(args));
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// How many runs of dark pixels the row holds, and the time half way through
// the round trip that read them; -1 when the row could not be read.
int readRow(xcb_connection_t* connection, xcb_window_t window, int x, int y,
            Clock::time_point& at) {
    const Clock::time_point sent = Clock::now();
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x),
                                          int16_t(y), kRowWidth, 1, ~0u),
                            nullptr);
    const Clock::time_point received = Clock::now();
    at = sent + (received - sent) / 2;
    if (image == nullptr) return -1;
    int dark = -1;
    if (xcb_get_image_data_length(image) >= 4 * kRowWidth) {
        const std::uint8_t* data = xcb_get_image_data(image);
        dark = 0;
        bool inRun = false;
        for (int i = 0; i < kRowWidth; ++i) {
            const bool isDark = data[4 * i + 1] < 128;
            if (isDark && !inRun) ++dark;
            inRun = isDark;
        }
    }
    free(image);
    return dark;
}

}  // namespace

// The program to watch is the one built beside the benchmark, or the one named.
int main(int argc, char** argv) {
    const char* program = argc > 1 ? argv[1] : QUIBBET_PROGRAM;
    quibbet::bench::XServer server;
    if (server.display().empty()) {
        std::printf("BENCH timeline ratio 0.00 (not measured: Xvfb did not start)\n");
        return 0;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        std::printf("BENCH timeline ratio 0.00 (not measured: no connection to Xvfb)\n");
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::string file = writeAnimation();
    const pid_t app = spawn(program, {program, file});

    xcb_window_t window = 0;
    for (int i = 0; i < 600 && window == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = findWindow(connection, root);
    }
    // Each frame seen, as its number and when it reached the screen.
    std::vector<std::pair<int, Clock::time_point>> shown;
    if (window != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const int width = geometry != nullptr ? geometry->width : 0;
        free(geometry);
        const int x = width - kPlayAreaWidth + kRowX;
        const std::string id = std::to_string(window);
        run("xdotool", {"xdotool", "windowfocus", "--sync", id});
        Clock::time_point at;
        int last = readRow(connection, window, x, kRowY, at);
        // Poll as often as the server answers, with a short sleep so that the
        // program and the server keep the processor they need. On a busy
        // machine the watcher would see frames late: it runs ahead of the
        // other processes when it may.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        sched_param realtime{};
        realtime.sched_priority = 10;
        const bool ahead = sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
        std::printf("the watcher runs with %s priority\n", ahead ? "real-time" : "normal");
        run("xdotool", {"xdotool", "key", "--window", id, "F5"});
        const Clock::time_point limit =
            Clock::now() + std::chrono::milliseconds(kFrames * kDelayMs * 3 + 10000);
        while ((shown.empty() || shown.back().first < kFrames - 1) && Clock::now() < limit) {
            const int dark = readRow(connection, window, x, kRowY, at);
            if (dark < 0) break;
            if (dark != last && dark > 0) {
                const int blocks = dark;
                const int previous = shown.empty() ? -1 : shown.back().first;
                const int step = ((blocks - 1 - previous) % kCycle + kCycle) % kCycle;
                if (step > 0) shown.emplace_back(previous + step, at);
                last = dark;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (app > 0) {
        kill(app, SIGKILL);
        waitpid(app, nullptr, 0);
    }
    xcb_disconnect(connection);
    std::remove(file.c_str());

    if (shown.empty() || shown.front().first != 0 || shown.back().first != kFrames - 1) {
        std::printf("BENCH timeline ratio 0.00 (not measured: the frames were not all seen)\n");
        return 0;
    }
    // A frame's time on screen is known when the watcher saw it and the next one.
    std::vector<double> errors;
    double sum = 0, sumAbs = 0;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i + 1].first != shown[i].first + 1) continue;
        const double error = ms(shown[i + 1].second - shown[i].second) - kDelayMs;
        errors.push_back(std::fabs(error));
        sum += error;
        sumAbs += std::fabs(error);
    }
    std::sort(errors.begin(), errors.end());
    const double n = double(errors.size());
    const double delays = double(kFrames - 1) * kDelayMs;
    const double total = ms(shown.back().second - shown.front().second);
    const double ratio = total / delays;
    std::printf(
        "%d frames of %d ms: first to last frame on screen %.1f ms for %.0f ms of delays; error of "
        "a frame's time on screen (%zu frames seen with the next): mean %+.3f ms, mean absolute "
        "%.3f ms, 95th percentile absolute %.3f ms, largest %.3f ms\n",
        kFrames, kDelayMs, total, delays, errors.size(), sum / n, sumAbs / n,
        errors[std::size_t(n * 0.95)], errors.back());
    std::printf(
        "BENCH timeline ratio %.3f (time from the first frame on screen to the last over the sum "
        "of the delays between them, on Xvfb)\n",
        ratio);
    return 0;
}
