#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace quibbet {

// A place in the animation text. Lines and columns count from 1; a column
// counts characters as the editor decodes them, not bytes.
struct TextPosition {
    int line = 1;
    int column = 1;
};

struct CheckedFrame {
    int index = 0;        // counts from 1
    TextPosition marker;  // the "<" of the frame's delay marker
    std::int32_t delay = 0;
    QByteArrayView text;  // the frame as the play area gets it, within the checked text
};

struct Diagnostic {
    enum class Severity { Warning, Error };

    Severity severity = Severity::Warning;
    TextPosition where;
    // A byte of a delay marker that is not UTF-8 is kept as decodeFileName()
    // keeps it, for a message to show it.
    QString message;
};

// What playing a text to its end would do, found without waiting.
struct CheckReport {
    enum class Result { End, Halt, Error };

    Result result = Result::End;
    int frames = 0;
    // Milliseconds the frames are waited on; a negative delay counts as 0.
    std::int64_t totalMs = 0;
    // In the order of the text. A halt or an error is the last one.
    std::vector<Diagnostic> diagnostics;
};

// Scans `text` (normalised CR LF line breaks, as the editor holds it) step by
// step as Play does, until Play would stop. Each frame goes to `onFrame` as it
// is found, so that a long text is not held twice.
CheckReport checkAnimation(QByteArrayView text,
                           const std::function<void(const CheckedFrame&)>& onFrame = {});

}  // namespace quibbet
