/*
 * Feeds frames to an image builder whose callback keeps the latest picture that qualifies, then
 * encodes that one picture as PNG in `finish`. Frames must come in timeline order after `begin`;
 * once the choice is settled, `done_` makes later frames pass unused.
 */
#include "PngWriter.h"

#include <QIODevice>

namespace quibbet::exporting {

PngWriter::PngWriter(const ExportOptions& options, QIODevice& out)
    : options_(options), out_(out), frames_(options, [this](const TimedImage& image) {
          // At 100 ms, images starting at 0 and 100 are each kept in turn, and one starting at 150
          // is not.
          if (options_.frame > 0 || image.startMs <= options_.atMs) picture_ = image.image;
      }) {}

void PngWriter::begin(const AnimationSummary& summary) { frames_.begin(summary); }

void PngWriter::addFrame(const ExportFrame& frame) {
    // Taken from the latest index, so that `finish` can tell how many frames there were when the
    // requested one never came.
    frameCount_ = frame.index;
    if (done_) return;
    if (options_.frame > 0) {
        if (frame.index != options_.frame) return;
        // The frame as the play area shows it, however short its delay.
        ExportFrame shown = frame;
        shown.delay = 1;
        frames_.add(shown);
        frames_.finish();
        done_ = true;
        return;
    }
    // Once a frame starts after the time, the picture up at it is known.
    if (frame.delay > 0 && timeline_ > options_.atMs) {
        frames_.finish();
        done_ = true;
        return;
    }
    // A frame starting exactly at the time still goes in: with delays 60, 40 and 50 and a time of
    // 100, the third is drawn and a fourth, at 150, ends the search.
    frames_.add(frame);
    if (frame.delay > 0) timeline_ += frame.delay;
}

void PngWriter::finish(std::vector<Diagnostic>&) {
    if (!done_) {
        if (options_.frame > 0) {
            throw ExportError(QStringLiteral("--frame %1: the animation has %2 frames")
                                  .arg(options_.frame)
                                  .arg(frameCount_)
                                  .toStdString());
        }
        frames_.finish();
    }
    QImage picture = picture_;
    picture.setDevicePixelRatio(1);
    // A null picture fails here too, so an export without any image throws.
    if (!picture.save(&out_, "PNG")) {
        throw ExportError(
            QStringLiteral("Cannot write the PNG: %1").arg(out_.errorString()).toStdString());
    }
}

}  // namespace quibbet::exporting
