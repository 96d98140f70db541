#pragma once

#include <QByteArray>

#include "ExportOptions.h"
#include "FrameWriter.h"

namespace quibbet::exporting {

// A web page that needs nothing else, or with `options.fragment` a <div> to
// paste into a page of one's own: the frames and their delays, the first
// frame as text for readers without script, and a small player that keeps to
// the timeline and draws as the play area does.
class HtmlWriter : public FrameWriter {
public:
    HtmlWriter(const ExportOptions& options, QIODevice& out) : options_(options), out_(out) {}

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

    // "script-src 'sha256-...'; style-src 'sha256-...'": what a page's
    // Content-Security-Policy must allow for the player written with `options`.
    static QByteArray policy(const ExportOptions& options);

private:
    void write(const QByteArray& bytes);
    void writeControls();

    const ExportOptions& options_;
    QIODevice& out_;
    AnimationSummary summary_;
    QByteArray head_;
    bool firstFrame_ = true;
};

}  // namespace quibbet::exporting
