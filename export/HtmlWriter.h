#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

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
    // Content-Security-Policy must allow for the player, once begun.
    const QByteArray& policy() const { return policy_; }

private:
    void write(const QByteArray& bytes);
    void writeControls();
    // The frame as the play area shows it: its rows, one a line.
    const QString& rowsOf(const QString& text);

    const ExportOptions& options_;
    QIODevice& out_;
    AnimationSummary summary_;
    QByteArray policy_;
    int shownRows_ = 0;
    QHash<QString, QString> rows_;  // frames repeat: each is broken once
    int wide_ = 0;                  // the most characters of two cells on a line
    // The frames as JSON, and the poster: the frame shown before play and
    // without script. The page is written once they are all known.
    QByteArray frames_;
    QByteArray poster_;
    int posterIndex_ = 1;
    std::int64_t posterStart_ = 0;
    std::int64_t start_ = 0;
    bool posterChosen_ = false;
};

}  // namespace quibbet::exporting
