// Recordings of vim, less, top, a shell with colours and a resize, made with
// asciinema, ttyrec and script(1) (recordings/record.sh makes them again):
// after each event, our terminal shows the screen that libvterm shows for
// the same bytes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <QString>
#include <string>
#include <vector>

#include "Recording.h"
#include "Terminal.h"

namespace quibbet::terminal {
namespace {

// libvterm's screen, read as Terminal::appendRowText() reads ours.
class ReferenceTerminal {
public:
    // screen_ is obtained from vterm_, so vterm_ has to stay declared first: members are
    // initialised in the order of declaration, not of this list.
    ReferenceTerminal(int columns, int rows)
        : vterm_(vterm_new(rows, columns)), screen_(vterm_obtain_screen(vterm_)) {
        vterm_set_utf8(vterm_, 1);
        // Replies to queries found in a recording are thrown away here, as nobody reads them.
        vterm_output_set_callback(
            vterm_, [](const char*, size_t, void*) {}, nullptr);
        // libvterm ignores switches to the alternate screen unless this is enabled, and
        // full-screen programs such as vim draw there.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~ReferenceTerminal() { vterm_free(vterm_); }
    // The destructor frees the handle, so a copy would free it a second time.
    ReferenceTerminal(const ReferenceTerminal&) = delete;
    ReferenceTerminal& operator=(const ReferenceTerminal&) = delete;

    void write(const QByteArray& bytes) {
        vterm_input_write(vterm_, bytes.data(), std::size_t(bytes.size()));
    }
    void resize(int columns, int rows) { vterm_set_size(vterm_, rows, columns); }

    // Rows are joined by line feeds and lose their trailing spaces, while empty rows stay, even at
    // the end. The comparison is by plain string equality, so any change to this layout must match
    // Terminal::text().
    std::string text() const {
        int rows = 0;
        int columns = 0;
        vterm_get_size(vterm_, &rows, &columns);
        std::string text;
        // Room for a row in which every cell holds its full number of combining characters.
        std::vector<uint32_t> chars(std::size_t(columns) * VTERM_MAX_CHARS_PER_CELL);
        for (int row = 0; row < rows; ++row) {
            if (row > 0) text += '\n';
            // The rectangle's ends are exclusive, so this covers exactly one row over its whole
            // width.
            const std::size_t count = vterm_screen_get_chars(screen_, chars.data(), chars.size(),
                                                             VTermRect{row, row + 1, 0, columns});
            // Each row is built and trimmed on its own, so trimming cannot reach into the row
            // above.
            std::string line;
            for (std::size_t i = 0; i < count; ++i) appendUtf8(line, chars[i]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line;
        }
        return text;
    }

private:
    // Encodes one code point as UTF-8. U+65E5 takes the three-byte branch: 0xE0 | 6, 0x80 | 0x17
    // and 0x80 | 0x25 give E6 97 A5.
    static void appendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    VTerm* vterm_;
    VTermScreen* screen_;
};

// timing is null for the formats that have no separate timing file; the test then passes an empty
// path to the reader.
struct RecordingCase {
    const char* name;
    importing::RecordingFormat format;
    const char* file;
    const char* timing;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class Recordings : public testing::TestWithParam<RecordingCase> {};

TEST_P(Recordings, EveryScreenAsLibvtermShowsIt) {
    const RecordingCase& c = GetParam();
    // RECORDINGS has to be defined as a string literal, since it is joined to the slash at compile
    // time.
    const QString folder = QStringLiteral(RECORDINGS "/");
    const auto reader = importing::openRecording(c.format, folder + c.file,
                                                 c.timing ? folder + c.timing : QString());
    const importing::RecordingHeader& header = reader->header();
    Terminal ours(header.columns, header.rows);
    ReferenceTerminal reference(header.columns, header.rows);
    importing::RecordingEvent event;
    int outputs = 0;
    int resizes = 0;
    // The index counts every event from 1, including those that are skipped, so a failure message
    // gives the position in the recording itself.
    for (int index = 1; reader->next(event); ++index) {
        if (event.kind == importing::RecordingEvent::Kind::Output) {
            ours.write(event.data.data(), std::size_t(event.data.size()));
            reference.write(event.data);
            ++outputs;
        } else if (event.kind == importing::RecordingEvent::Kind::Resize) {
            // Has to be read before the resize, after which ours.rows() is already the new number.
            const bool fewerRows = event.rows < ours.rows();
            ours.resize(event.columns, event.rows);
            reference.resize(event.columns, event.rows);
            ++resizes;
            // Fewer rows on the alternate screen: libvterm keeps the top
            // ones, xterm (and so ours) the cursor's row. The program draws
            // its screen again at once, and from there both agree again.
            if (fewerRows) continue;
        } else {
            continue;
        }
        // Stops at the first disagreement, since a wrong screen tends to carry over into the
        // events that follow.
        ASSERT_EQ(ours.text(), reference.text()) << "after event " << index;
    }
    // A recording that yields no or hardly any events would otherwise pass without comparing much.
    EXPECT_GT(outputs, 10);
    if (std::string(c.name) == "ScriptVimResized") {
        EXPECT_GE(resizes, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Made, Recordings,
    testing::Values(
        RecordingCase{"AsciinemaVim", importing::RecordingFormat::Cast, "vim.cast", nullptr},
        RecordingCase{"AsciinemaShellWithColours", importing::RecordingFormat::Cast, "shell.cast",
                      nullptr},
        RecordingCase{"TtyrecLess", importing::RecordingFormat::Ttyrec, "less.ttyrec", nullptr},
        RecordingCase{"ScriptTop", importing::RecordingFormat::Script, "top.typescript",
                      "top.timing"},
        RecordingCase{"ScriptVimResized", importing::RecordingFormat::Script, "resize.typescript",
                      "resize.timing"}),
    [](const testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quibbet::terminal
