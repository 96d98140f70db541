/*
 * Turns frames into pictures timed in whole hundredths of a second and hands them to a queue,
 * whose thread passes them to the block writer. begin() must come first, as it starts the blocks
 * and creates the queue; drawn images then arrive in addImage() through the callback given to
 * `frames_`. finish() ends the stages in that same order and then reports the frames too short for
 * browsers.
 */
#include "GifWriter.h"

namespace quibbet::exporting {
namespace {

constexpr int kNamedShortFrames = 10;
// Two pictures may wait: enough to keep both threads busy.
constexpr std::size_t kWaitingPictures = 2;
constexpr int kLargestSide = 0xFFFF;

std::int64_t centiseconds(std::int64_t ms) { return (ms + 5) / 10; }

// A GIF's pixel is clear or opaque: less than half opaque is clear, which the
// palette takes as the clear value 0.
QRgb gifBackground(const QColor& background) {
    return background.alpha() < 128 ? QRgb(0) : background.rgb();
}

QImage clearOrOpaque(const QImage& image) {
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Clear pixels become exactly 0, the value the palette compares them with; the others
            // lose any partial alpha.
            row[x] = qAlpha(row[x]) < 128 ? QRgb(0) : row[x] | 0xFF000000u;
        }
    }
    return keyed;
}

}  // namespace

GifWriter::GifWriter(const ExportOptions& options, QIODevice& out)
    : loops_(options.loops),
      frames_(options, [this](const TimedImage& image) { addImage(image); }),
      blocks_(out, gifBackground(options.background)) {}

// The compressing thread stops before the blocks it writes go.
GifWriter::~GifWriter() { queue_.reset(); }

void GifWriter::begin(const AnimationSummary& summary) {
    frames_.begin(summary);
    const QSize size = frames_.pixelSize();
    if (size.width() > kLargestSide || size.height() > kLargestSide) {
        throw ExportError(QStringLiteral("a GIF is at most 65535 pixels wide and high, and the "
                                         "pictures would be %1 x %2; --size sets a smaller area")
                              .arg(size.width())
                              .arg(size.height())
                              .toStdString());
    }
    blocks_.begin(size, loops_);
    queue_ = std::make_unique<CompressQueue<Picture>>(kWaitingPictures, [this](Picture& picture) {
        blocks_.addPicture(picture.image, picture.centiseconds);
    });
}

void GifWriter::addFrame(const ExportFrame& frame) { frames_.add(frame); }

void GifWriter::addImage(const TimedImage& image) {
    const std::int64_t start = centiseconds(image.startMs);
    // The delay is the gap between two rounded times, not a rounded duration: three pictures of 15
    // ms end at 2, 3 and 5 hundredths and so get 2, 1 and 2.
    const std::int64_t delay = centiseconds(image.startMs + image.durationMs) - start;
    // The short frame held back is counted now that another picture follows it.
    noteShortFrame();
    if (image.durationMs > 0 && delay <= 1) {
        lastShortFrame_ =
            ShortFrame{image.first.index, image.first.marker, image.durationMs, int(delay)};
    }
    queue_->push({image.image.hasAlphaChannel() ? clearOrOpaque(image.image) : image.image, delay});
}

void GifWriter::noteShortFrame() {
    if (!lastShortFrame_) return;
    ++shortFrameCount_;
    if (shortFrames_.size() < kNamedShortFrames) shortFrames_.push_back(*lastShortFrame_);
    lastShortFrame_.reset();
}

void GifWriter::finish(std::vector<Diagnostic>& warnings) {
    // The order matters: the last images must be in the queue before it ends, and its thread done
    // with `blocks_` before those are finished.
    frames_.finish();
    queue_->finish();
    blocks_.finish();
    // Played again and again, the last picture is followed by the first, so it counts as well.
    if (loops_ == 0) noteShortFrame();

    for (const ShortFrame& f : shortFrames_) {
        QString message = QStringLiteral(
                              "frame %1 lasts %2 ms and is stored as %3 ms: browsers show a GIF "
                              "frame of 10 ms or less for 100 ms; --format webp keeps its time")
                              .arg(f.index)
                              .arg(f.durationMs)
                              .arg(f.storedCentiseconds * 10);
        // With 13 short frames, 10 are named and the tenth warning adds that there are 3 more.
        if (&f == &shortFrames_.back() && shortFrameCount_ > int(shortFrames_.size())) {
            message += QStringLiteral(" (and %1 more such frames)")
                           .arg(shortFrameCount_ - int(shortFrames_.size()));
        }
        warnings.push_back({Diagnostic::Severity::Warning, f.marker, message});
    }
}

}  // namespace quibbet::exporting
