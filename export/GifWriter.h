#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CompressQueue.h"
#include "ExportOptions.h"
#include "FrameWriter.h"
#include "GifBlockWriter.h"
#include "ImageFrames.h"

namespace quibbet::exporting {

// Animated GIF. GIF keeps hundredths of a second, so each picture is stored
// to start at its time on the timeline rounded to the nearest hundredth: the
// rounding never adds up, and every frame starts within 5 ms of its exact
// time. Pictures are compressed on a thread of their own while the next
// frames are drawn.
class GifWriter : public FrameWriter {
public:
    GifWriter(const ExportOptions& options, QIODevice& out);
    ~GifWriter() override;

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    // A picture on its way to the compressing thread.
    struct Picture {
        QImage image;
        std::int64_t centiseconds = 0;
    };

    void addImage(const TimedImage& image);
    void noteShortFrame();

    int loops_;  // 0: again and again
    ImageFrames frames_;
    GifBlockWriter blocks_;
    std::unique_ptr<CompressQueue<Picture>> queue_;

    // Frames of 10 ms or less, which browsers show for longer.
    struct ShortFrame {
        int index;
        TextPosition marker;
        std::int64_t durationMs;
        int storedCentiseconds;
    };
    std::vector<ShortFrame> shortFrames_;
    // The last picture's, held back: played once, it stays on screen.
    std::optional<ShortFrame> lastShortFrame_;
    int shortFrameCount_ = 0;
};

}  // namespace quibbet::exporting
