// The time from a key press to the typed character on screen, in the real
// program on Xvfb, watched from outside as a second X client: a 20 MB text of
// one line, of letters, of ideographs and of words that must be laid out, over
// 20 MB of short lines. The keys go in through the
// XTEST extension, a character and a Backspace in turn at the start of the text, and the watcher
// reads a stretch of the editor's first row until it changes. The text is the alphabet over and
// over, so that a character typed before it moves every glyph of the row; the cursor stays left of
// the stretch watched.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "FindWindow.h"
#include "XServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quibbet::bench::findWindow;
using quibbet::bench::median;

constexpr std::size_t kSize = 20 * 1024 * 1024;
// Keys per start of the program, the first two of which warm up and are not
// counted, and starts of each text.
constexpr int kKeys = 22;
constexpr int kRounds = 5;
// The stretch watched, in the window: below the menu bar, on the editor's
// first row, right of where the cursor stands.
constexpr int kStretchX = 40;
constexpr int kStretchY = 24;
constexpr int kStretchWidth = 200;
constexpr int kStretchHeight = 10;
// X keysyms.
constexpr xcb_keysym_t kPeriod = 0x2e;
constexpr xcb_keysym_t kBackSpace = 0xff08;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    return bool(file.write(text.data(), std::streamsize(text.size())));
}

std::string alphabet(std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += char('a' + text.size() % 26);
    return text;
}

void appendUtf8(std::string& text, char32_t c) {
    if (c < 0x800) {
        text += char(0xC0 | c >> 6);
    } else if (c < 0x10000) {
        text += char(0xE0 | c >> 12);
        text += char(0x80 | (c >> 6 & 0x3F));
    } else {
        text += char(0xF0 | c >> 18);
        text += char(0x80 | (c >> 12 & 0x3F));
        text += char(0x80 | (c >> 6 & 0x3F));
    }
    text += char(0x80 | (c & 0x3F));
}

// Ideographs, with now and then a kana, a Hangul syllable or an emoji: about
// 7 million characters in `size` bytes of UTF-8.
std::string ideographs(std::size_t size) {
    std::string text;
    text.reserve(size + 4);
    for (std::size_t i = 0; text.size() < size; ++i) {
        const char32_t c = i % 997 == 500   ? U'\U0001F600'
                           : i % 211 == 100 ? U'\uD55C'
                           : i % 97 == 50   ? U'\u304B'
                                            : char32_t(0x4E00 + i * 7 % 20000);
        appendUtf8(text, c);
    }
    return text;
}

// Words of the alphabet with a control character now and then, which has the
// line laid out rather than measured: a binary file's text.
std::string laidOutWords(std::size_t size) {
    std::string text = alphabet(size);
    for (std::size_t i = 7; i < size; i += 9) text[i] = i % 999 < 9 ? '\x01' : ' ';
    return text;
}

pid_t spawn(const char* program, const std::string& file) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(file.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The pixels of the stretch watched, empty when they could not be read.
std::vector<std::uint8_t> readStretch(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, kStretchX,
                                          kStretchY, kStretchWidth, kStretchHeight, ~0u),
                            nullptr);
    std::vector<std::uint8_t> pixels;
    if (image != nullptr) {
        const std::uint8_t* data = xcb_get_image_data(image);
        pixels.assign(data, data + xcb_get_image_data_length(image));
    }
    free(image);
    return pixels;
}

bool hasText(const std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 1; i < pixels.size(); i += 4) {
        if (pixels[i] < 128) return true;
    }
    return false;
}

xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)),
        nullptr);
    if (mapping == nullptr) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && found == 0; ++k) {
        if (perKeycode > 0 && keysyms[k * perKeycode] == keysym) {
            found = xcb_keycode_t(setup->min_keycode + k);
        }
    }
    free(mapping);
    return found;
}

// The times from each key press to the stretch's change, typed keys and
// Backspaces apart, after the warm-up keys; empty when the window or a change
// was not seen.
struct Times {
    std::vector<double> typed;
    std::vector<double> deleted;
};

Times typeInto(xcb_connection_t* connection, xcb_window_t root, const char* program,
               const std::string& file, xcb_keycode_t character, xcb_keycode_t backspace) {
    Times times;
    const pid_t app = spawn(program, file);
    if (app <= 0) return times;
    xcb_window_t window = 0;
    std::vector<std::uint8_t> before;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit && !hasText(before)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (window == 0) window = findWindow(connection, root);
        if (window != 0) before = readStretch(connection, window);
    }
    if (hasText(before)) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int key = 0; key < kKeys; ++key) {
            before = readStretch(connection, window);
            const xcb_keycode_t code = key % 2 == 0 ? character : backspace;
            const Clock::time_point pressed = Clock::now();
            xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_flush(connection);
            double seen = -1;
            while (Clock::now() - pressed < std::chrono::seconds(30)) {
                const std::vector<std::uint8_t> now = readStretch(connection, window);
                if (now.empty()) break;
                if (now != before) {
                    seen = ms(Clock::now() - pressed);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (seen < 0) {
                times = {};
                break;
            }
            if (key >= 2) (key % 2 == 0 ? times.typed : times.deleted).push_back(seen);
            // A user's next key, some time after the last one showed.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 1 ? argv[1] : QUIBBET_PROGRAM;
    char folder[] = "/tmp/quibbet-bench-typing-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("BENCH type long line ratio 0.00 (not measured: no temporary folder)\n");
        std::printf("BENCH type long CJK line ratio 0.00 (not measured: no temporary folder)\n");
        std::printf(
            "BENCH type long laid-out line ratio 0.00 (not measured: no temporary folder)\n");
        return 0;
    }
    const std::string line = std::string(folder) + "/line.txt";
    const std::string cjkLine = std::string(folder) + "/cjk.txt";
    const std::string laidOutLine = std::string(folder) + "/laid-out.txt";
    const std::string lines = std::string(folder) + "/lines.txt";
    std::string shortLines;
    const std::string row = alphabet(62) + "\r\n";
    while (shortLines.size() < kSize) shortLines += row;
    shortLines.resize(kSize);
    const bool written = write(line, alphabet(kSize)) && write(cjkLine, ideographs(kSize)) &&
                         write(laidOutLine, laidOutWords(kSize)) && write(lines, shortLines);
    shortLines = {};

    quibbet::bench::XServer server;
    xcb_connection_t* connection = nullptr;
    if (written && !server.display().empty()) {
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        connection = xcb_connect(server.display().c_str(), nullptr);
    }
    const xcb_query_extension_reply_t* xtest =
        connection != nullptr && !xcb_connection_has_error(connection)
            ? xcb_get_extension_data(connection, &xcb_test_id)
            : nullptr;
    if (xtest == nullptr || !xtest->present) {
        std::printf("BENCH type long line ratio 0.00 (not measured: no Xvfb with XTEST)\n");
        std::printf("BENCH type long CJK line ratio 0.00 (not measured: no Xvfb with XTEST)\n");
        std::printf(
            "BENCH type long laid-out line ratio 0.00 (not measured: no Xvfb with XTEST)\n");
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_keycode_t character = keycodeOf(connection, kPeriod);
        const xcb_keycode_t backspace = keycodeOf(connection, kBackSpace);
        // The watcher runs ahead of the other processes when it may, so that
        // it sees a change on a busy machine when it happens.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        sched_param realtime{};
        realtime.sched_priority = 10;
        const bool ahead = sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
        std::printf("the watcher runs with %s priority\n", ahead ? "real-time" : "normal");
        Times one, cjk, laidOut, many;
        // Each long line's ratio to the short lines within a round, whose
        // starts follow each other, the order turned round every other round
        // so that a slower stretch of the machine falls on both alike; the
        // median of those ratios.
        std::vector<double> oneRatios, cjkRatios, laidOutRatios;
        bool seen = character != 0 && backspace != 0;
        for (int round = 0; round < kRounds && seen; ++round) {
            std::vector<std::pair<const std::string*, Times*>> order = {
                {&line, &one}, {&cjkLine, &cjk}, {&laidOutLine, &laidOut}, {&lines, &many}};
            if (round % 2 == 1) std::reverse(order.begin(), order.end());
            std::map<const Times*, double> medians;
            for (auto [file, times] : order) {
                const Times got = typeInto(connection, root, program, *file, character, backspace);
                seen = seen && !got.typed.empty();
                times->typed.insert(times->typed.end(), got.typed.begin(), got.typed.end());
                times->deleted.insert(times->deleted.end(), got.deleted.begin(), got.deleted.end());
                std::vector<double> both = got.typed;
                both.insert(both.end(), got.deleted.begin(), got.deleted.end());
                medians[times] = median(both);
            }
            if (!seen || medians[&many] <= 0) continue;
            oneRatios.push_back(medians[&one] / medians[&many]);
            cjkRatios.push_back(medians[&cjk] / medians[&many]);
            laidOutRatios.push_back(medians[&laidOut] / medians[&many]);
        }
        if (!seen) {
            for (const char* name : {"long line", "long CJK line", "long laid-out line"}) {
                std::printf(
                    "BENCH type %s ratio 0.00 (not measured: a key's character was not "
                    "seen)\n",
                    name);
            }
        } else {
            auto all = [](const Times& t) {
                std::vector<double> both = t.typed;
                both.insert(both.end(), t.deleted.begin(), t.deleted.end());
                return both;
            };
            const std::vector<double> oneAll = all(one), cjkAll = all(cjk),
                                      laidOutAll = all(laidOut), manyAll = all(many);
            const double o = median(oneAll), c = median(cjkAll), l = median(laidOutAll),
                         m = median(manyAll);
            std::printf(
                "key press to the editor's row changed on screen, in 20 MB of text (medians of "
                "%zu keys each, from %d starts):\n",
                one.typed.size() + one.deleted.size(), kRounds);
            for (auto [name, times, both] : {std::tuple{"one line of letters", &one, &oneAll},
                                             std::tuple{"one line of ideographs", &cjk, &cjkAll},
                                             std::tuple{"one line laid out", &laidOut, &laidOutAll},
                                             std::tuple{"lines of 62 letters", &many, &manyAll}}) {
                std::printf("  %s: typed %.1f ms, Backspace %.1f ms, largest %.1f ms\n", name,
                            median(times->typed), median(times->deleted),
                            *std::max_element(both->begin(), both->end()));
            }
            std::printf(
                "BENCH type long line ratio %.2f (median ms per key in a 20 MB line, %.1f ms, over "
                "20 MB of short lines, %.1f ms: a character typed and deleted at the start of the "
                "text, from the key press to the row on screen, on Xvfb)\n",
                median(oneRatios), o, m);
            std::printf(
                "BENCH type long CJK line ratio %.2f (median ms per key in a 20 MB line of "
                "ideographs, %.1f ms, over 20 MB of short lines, %.1f ms, as above)\n",
                median(cjkRatios), c, m);
            std::printf(
                "BENCH type long laid-out line ratio %.2f (median ms per key in a 20 MB line of "
                "words with a control character now and then, %.1f ms, over 20 MB of short lines, "
                "%.1f ms)\n",
                median(laidOutRatios), l, m);
        }
    }
    if (connection != nullptr) xcb_disconnect(connection);
    std::remove(line.c_str());
    std::remove(cjkLine.c_str());
    std::remove(laidOutLine.c_str());
    std::remove(lines.c_str());
    std::remove(folder);
    return 0;
}
