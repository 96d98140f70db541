#pragma once

#include <QImage>
#include <cstdint>

#include "ExportOptions.h"
#include "FrameWriter.h"
#include "ImageFrames.h"

namespace quibbet::exporting {

// One still picture: the frame up at `options.atMs` on the timeline, or frame
// `options.frame` when that is set, drawn as the GIF draws its pictures, so
// that it is the same picture to the pixel. After the end the last frame
// stays, as in the play area.
class PngWriter : public FrameWriter {
public:
    PngWriter(const ExportOptions& options, QIODevice& out);

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    const ExportOptions& options_;
    QIODevice& out_;
    ImageFrames frames_;
    QImage picture_;
    int frameCount_ = 0;
    std::int64_t timeline_ = 0;
    bool done_ = false;
};

}  // namespace quibbet::exporting
