#pragma once

#include "ExportOptions.h"
#include "FrameWriter.h"

namespace quibbet::cli {

// One web page that needs nothing else: the frames and their delays, and a
// small player that keeps to the timeline and draws as the play area does.
class HtmlWriter : public FrameWriter {
public:
    HtmlWriter(const ExportOptions& options, QIODevice& out) : options_(options), out_(out) {}

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    const ExportOptions& options_;
    QIODevice& out_;
    bool firstFrame_ = true;
};

}  // namespace quibbet::cli
