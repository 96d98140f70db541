#pragma once

#include "FrameWriter.h"

class QIODevice;

namespace quibbet::exporting {

// asciicast v2: a header sized to the largest frame, then each frame at its
// time on the timeline, drawn as the terminal player draws it, and a last
// event at the end so that the last frame keeps its delay.
class CastWriter : public FrameWriter {
public:
    explicit CastWriter(QIODevice& out) : out_(out) {}

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    void writeEvent(std::int64_t ms, const QString& data);

    QIODevice& out_;
    std::int64_t timeline_ = 0;
};

}  // namespace quibbet::exporting
