#pragma once

#include "ExportOptions.h"
#include "FrameWriter.h"
#include "ImageFrames.h"

struct WebPAnimEncoder;

namespace quibbet::exporting {

// Animated WebP through libwebp's animation encoder, lossless, which keeps
// every delay to the millisecond.
class WebpWriter : public FrameWriter {
public:
    WebpWriter(const ExportOptions& options, QIODevice& out);
    ~WebpWriter() override;

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    void addImage(const TimedImage& image);

    QIODevice& out_;
    bool loop_;
    ImageFrames frames_;
    WebPAnimEncoder* encoder_ = nullptr;
    std::int64_t end_ = 0;
    bool cut_ = false;
    ExportFrame cutAt_;
};

}  // namespace quibbet::exporting
