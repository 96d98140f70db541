#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Recording.h"

namespace quibbet::importing {

struct ImportOptions {
    // Changes closer than this are joined, keeping the later screen; 0 keeps all.
    int minDelayMs = 0;
    // Longer pauses are shortened to this; unset: the recording's own limit,
    // if it has one; 0: no limit.
    std::optional<double> idleLimitSeconds;
    // The terminal's size instead of the recording's (ttyrec records none).
    std::optional<int> columns;
    std::optional<int> rows;
};

struct ImportMarker {
    std::int64_t timeMs = 0;  // on the animation's timeline
    QByteArray label;
};

struct ImportResult {
    QByteArray text;  // the animation text, CR LF line breaks
    int frames = 0;
    std::int64_t totalMs = 0;
    qint64 replacedBrackets = 0;
    bool droppedAttributes = false;
    std::vector<ImportMarker> markers;
    // What the reader warned of, each a line of its own.
    QStringList warnings;
};

// Called now and then with the bytes of the recording read and its size.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// Plays the recording through a terminal and makes each screen it showed a
// frame. Throws ImportError on a malformed recording and when the text would
// not fit in the editor.
ImportResult importRecording(RecordingReader& reader, const ImportOptions& options,
                             const ImportProgress& progress = {});

}  // namespace quibbet::importing
