#pragma once

#include <QByteArray>
#include <QImage>

#include "ExportOptions.h"
#include "FrameWriter.h"
#include "ImageFrames.h"

namespace quibbet::exporting {

// Animated WebP, lossless, which keeps every delay to the millisecond. libwebp
// encodes each picture; the container is written here: libwebp's animation
// encoder counts time in an int and assembles its frames in time that grows
// with the square of their number.
class WebpWriter : public FrameWriter {
public:
    WebpWriter(const ExportOptions& options, QIODevice& out);

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    void addImage(const TimedImage& image);
    // An ANMF chunk: `bitstream` (a VP8L chunk) at `area` of the canvas.
    // With `blend`, its clear pixels show the picture under them; with
    // `cleared`, its area is cleared once its time is over.
    void addChunk(const QRect& area, const QByteArray& bitstream, std::int64_t durationMs,
                  bool blend, bool cleared);

    QIODevice& out_;
    int loops_;  // 0: again and again
    QRgb background_;
    ImageFrames frames_;
    QSize size_;
    QImage canvas_;  // the picture on screen after the chunks so far
    QByteArray chunks_;
    // Clear pixels, which lengthen the picture under them.
    QByteArray nothing_;
    QSize nothingSize_;
    bool alpha_ = false;
};

}  // namespace quibbet::exporting
