#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "Error.h"

class QIODevice;

namespace quibbet::cli {

enum class ExportFormat { Gif, Webp, Cast, Html };

struct ExportOptions {
    QString input;
    QString output;
    ExportFormat format = ExportFormat::Gif;
    QFont font;
    QColor background;  // the face colour
    QColor text;        // the window-text colour
    // Empty: a play area that holds the largest frame without wrapping.
    QSize size;
    int scale = 1;
    bool loop = true;
    // Frames done, total and elapsed time on `err` while a long export runs.
    bool progress = false;
};

// A failure that leaves no output behind: the message says what went wrong.
class ExportError : public Error {
public:
    using Error::Error;
};

// One frame that Play shows, in the order it shows them.
struct ExportFrame {
    int index = 0;  // counts from 1
    TextPosition marker;
    std::int32_t delay = 0;  // as written; a negative delay is waited on as 0
    QString text;            // as the play area gets it
    QByteArrayView bytes;    // as the file has it; valid only while the frame is handed on
};

// What the writers know before the first frame.
struct AnimationSummary {
    QString title;  // the input's file name
    int frames = 0;
    std::int64_t totalMs = 0;
    std::int32_t longestDelay = 0;
    QSize largest;    // pixels that hold the largest frame without wrapping
    int columns = 0;  // terminal cells of the widest line
    int rows = 0;     // lines of the tallest frame
};

// Takes the frames one at a time and writes them to its device.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual void begin(const AnimationSummary& summary) = 0;
    virtual void addFrame(const ExportFrame& frame) = 0;
    // After the last frame. What the user should know about the output goes
    // to `warnings`, placed at the frames it concerns.
    virtual void finish(std::vector<Diagnostic>& warnings) = 0;
};

// quibbet-cli export: reads the file as Load does, scans it as Play does and
// writes the frames Play would show. Messages go to `err`. Returns the exit
// status: 0 when the playback runs to its end, 1 when it would stop early (the
// frames before the stop are exported), 2 when nothing could be written.
int runExport(const ExportOptions& options, QIODevice& err);

// The writer for a format, writing to `out`.
std::unique_ptr<FrameWriter> makeFrameWriter(const ExportOptions& options, QIODevice& out);

// A frame's lines as the terminal player draws them: split at CR LF and
// rendered each by renderFrameLine.
std::vector<std::string> terminalLines(QByteArrayView frame);

// Columns a line takes on a terminal once the terminal player has rendered it:
// escapes take none, wide characters two.
int terminalColumns(std::string_view rendered);

}  // namespace quibbet::cli
