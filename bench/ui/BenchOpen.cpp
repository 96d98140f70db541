// Time from starting the program on a file to its main window painted on an X
// server, in alternating runs: 1 MB of short lines mixing CJK, Hangul, emoji,
// tabs and "&" over 1 MB of ASCII lines, and a 20 MB line with no break
// opportunity over 20 MB of short lines.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FirstPaint.h"
#include "XServer.h"

namespace {

using quibbet::bench::medianStarts;
using quibbet::bench::Random;

// In bytes, and a lower bound: makeText ends with the first whole line that reaches it, so a text
// may run over by less than one line.
constexpr std::size_t kSize = 1000 * 1000;
// Both texts of the second comparison have exactly this many bytes, 20,971,520.
constexpr std::size_t kLongSize = 20 * 1024 * 1024;
// Starts of each text, in turns.
constexpr int kRuns = 15;
constexpr int kLongRuns = 7;

// Lines of up to 30 characters, CR LF between them; `pieces` in UTF-8.
std::string makeText(const std::vector<std::string>& pieces) {
    Random random;
    std::string text;
    while (text.size() < kSize) {
        // The length is drawn once per line and may be 0, which gives an empty line. It counts
        // pieces, not bytes: 30 emoji of four bytes each take 120 bytes.
        for (int n = int(random.below(31)); n > 0; --n) text += pieces[random.below(pieces.size())];
        text += "\r\n";
    }
    return text;
}

// A piece's share of the text is the number of times it stands in the list. Of the 1,340 entries
// 160 are emoji and 80 are tabs, so about 12% and 6% of the draws; a change to one loop shifts all
// the shares.
std::vector<std::string> scriptPieces() {
    std::vector<std::string> out;
    // Encodes one code point, with the lead byte giving the length and six bits in each byte after
    // it. U+4E00 takes the three-byte branch and becomes E4 B8 80; U+1F600 takes the last and
    // becomes F0 9F 98 80. Surrogates are not checked for, and the ranges below contain none.
    auto utf8 = [](char32_t c) {
        std::string s;
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | c >> 6);
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | c >> 12);
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | c >> 18);
            s += char(0x80 | (c >> 12 & 0x3F));
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
        return s;
    };
    // Some hundreds of ideographs and syllables, as a page of prose has.
    for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) out.push_back(utf8(c));
    for (char32_t c = 0xAC00; c < 0xAC00 + 400; ++c) out.push_back(utf8(c));
    for (char32_t c : {0x1F600, 0x1F389, 0x1F680, 0x2764, 0x2728, 0x1F431, 0x1F44D, 0x1F31F}) {
        for (int i = 0; i < 20; ++i) out.push_back(utf8(c));
    }
    for (int i = 0; i < 80; ++i) out.push_back("\t");
    for (int i = 0; i < 60; ++i) out.push_back(" ");
    for (int i = 0; i < 40; ++i) out.push_back("&");
    return out;
}

std::vector<std::string> asciiPieces() {
    std::vector<std::string> out;
    // Runs over the printable characters after the space, up to 0x7E. The angle brackets are left
    // out because together with a number they would form a delay marker, such as <50>.
    for (char c = 0x21; c < 0x7F; ++c) {
        if (c != '<' && c != '>') out.push_back(std::string(1, c));
    }
    // 20 spaces beside 92 other characters make about 18% of the draws.
    for (int i = 0; i < 20; ++i) out.push_back(" ");
    return out;
}

bool write(const std::string& path, const std::string& text) {
    // If the file can't be opened the stream is already in a failed state, so the write below
    // yields false as well.
    std::ofstream file(path, std::ios::binary);
    return bool(file.write(text.data(), std::streamsize(text.size())));
}

}  // namespace

int main() {
    // A writable array, since mkdtemp puts the name it chose in place of the X's.
    char folder[] = "/tmp/quibbet-bench-open-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("BENCH open scripts ratio 0.00 (not measured: no temporary folder)\n");
        return 0;
    }
    const std::string scripts = std::string(folder) + "/scripts.txt";
    const std::string ascii = std::string(folder) + "/ascii.txt";
    const bool written =
        write(scripts, makeText(scriptPieces())) && write(ascii, makeText(asciiPieces()));
    quibbet::bench::XServer server;
    xcb_connection_t* connection = nullptr;
    if (written && !server.display().empty()) {
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        connection = xcb_connect(server.display().c_str(), nullptr);
    }
    // Null means that no connection was tried. xcb_connect reports its own failures through a
    // non-null connection in an error state, so both tests are needed, null first.
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        // A ratio of 0.00 marks a comparison that was not measured; the second one below is still
        // tried.
        std::printf("BENCH open scripts ratio 0.00 (not measured: no files or no Xvfb)\n");
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::pair<std::size_t, std::size_t> counted;
        // The scripts go first because the ratio is reported as theirs over ASCII.
        const quibbet::bench::Starts starts =
            medianStarts(connection, root, {QUIBBET_PROGRAM, "Quibbet", scripts.c_str()},
                         {QUIBBET_PROGRAM, "Quibbet", ascii.c_str()}, kRuns, counted);
        const double m = starts.first, p = starts.second;
        xcb_disconnect(connection);
        std::printf(
            "start-up to the first painted window on 1 MB of text: CJK, Hangul, emoji and tabs "
            "%.0f ms, ASCII %.0f ms (medians of %zu and %zu runs)\n",
            m, p, counted.first, counted.second);
        std::printf(
            "BENCH open scripts ratio %.2f (opening 1 MB of CJK, Hangul, emoji and tabs, %.0f ms, "
            "over 1 MB of ASCII, %.0f ms, start to first paint on Xvfb)\n",
            starts.ratio, m, p);
    }
    std::remove(scripts.c_str());
    std::remove(ascii.c_str());

    const std::string line = std::string(folder) + "/line.txt";
    const std::string lines = std::string(folder) + "/lines.txt";
    std::string shortLines;
    while (shortLines.size() < kLongSize) shortLines += std::string(62, 'x') + "\r\n";
    // Each line is 64 bytes with its CR LF, so 327,680 of them fill the size exactly; the cut
    // matters only if the line length changes.
    shortLines.resize(kLongSize);
    const bool longWritten = write(line, std::string(kLongSize, 'x')) && write(lines, shortLines);
    // The earlier connection may have been closed above, so its pointer must not reach the test
    // below when no new one is made.
    connection = nullptr;
    if (longWritten && !server.display().empty())
        connection = xcb_connect(server.display().c_str(), nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        std::printf("BENCH open long line ratio 0.00 (not measured: no files or no Xvfb)\n");
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::pair<std::size_t, std::size_t> counted;
        const quibbet::bench::Starts starts =
            medianStarts(connection, root, {QUIBBET_PROGRAM, "Quibbet", line.c_str()},
                         {QUIBBET_PROGRAM, "Quibbet", lines.c_str()}, kLongRuns, counted);
        const double o = starts.first, m = starts.second;
        xcb_disconnect(connection);
        std::printf(
            "start-up to the first painted window on 20 MB: one line %.0f ms, lines of 62 "
            "characters %.0f ms (medians of %zu and %zu runs)\n",
            o, m, counted.first, counted.second);
        std::printf(
            "BENCH open long line ratio %.2f (opening a 20 MB line, %.0f ms, over 20 MB of short "
            "lines, %.0f ms, start to first paint on Xvfb)\n",
            starts.ratio, o, m);
    }
    std::remove(line.c_str());
    std::remove(lines.c_str());
    // Removes a directory only when it is empty, so it comes after the four files.
    std::remove(folder);
    return 0;
}
