#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Check.h"
#include "ExportOptions.h"
#include "FrameWriter.h"

class QIODevice;

namespace quibbet::exporting {

// What an export wrote: how far the playback went, and what the user should
// know about the output.
struct ExportResult {
    CheckReport report;
    // A playback that stops early ends with the diagnostic that says where.
    std::vector<Diagnostic> warnings;
    // False when nothing was written: an animation with no frame, or whose
    // playback stops before its first, has no picture to show.
    bool written = true;
    // A web page's: what a page's Content-Security-Policy must allow for it.
    QByteArray policy;
};

// Called after each frame with its index and the number of frames.
using ExportProgress = std::function<void(int index, int total)>;

// Reads `options.input` as Load does, scans it as Play does and writes the
// frames Play would show to `options.output`; when the playback stops early,
// the frames before the stop. The output is replaced only once every byte of
// it was written. Throws FileError when the input cannot be read and
// ExportError when the output cannot be written, leaving it as it was.
ExportResult exportAnimation(const ExportOptions& options, const ExportProgress& progress = {});

// The writer for a format, writing to `out`.
std::unique_ptr<FrameWriter> makeFrameWriter(const ExportOptions& options, QIODevice& out);

}  // namespace quibbet::exporting
