#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "Check.h"
#include "Error.h"

namespace quibbet::exporting {

// A failure that leaves no output behind: the message says what went wrong.
class ExportError : public Error {
public:
    using Error::Error;
};

// One frame that Play shows, in the order it shows them.
struct ExportFrame {
    int index = 0;  // counts from 1
    TextPosition marker;
    // As written, at the export's speed; a negative delay is waited on as 0.
    std::int64_t delay = 0;
    QString text;          // as the play area gets it
    QByteArrayView bytes;  // as the file has it; valid only while the frame is handed on
};

// What the writers know before the first frame.
struct AnimationSummary {
    QString title;  // the input's file name
    int frames = 0;
    std::int64_t totalMs = 0;
    std::int64_t longestDelay = 0;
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

}  // namespace quibbet::exporting
