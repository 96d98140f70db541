#include "ImageFrames.h"

#include <QPainter>
#include <cstring>

namespace quibbet::cli {
namespace {

// A few pictures are held at once; each may take up to 256 MiB.
constexpr qint64 kMostPixels = qint64(64) * 1024 * 1024;

bool sameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), a.sizeInBytes()) == 0;
}

}  // namespace

ImageFrames::ImageFrames(const ExportOptions& options, Sink sink)
    : style_{options.font, options.background, options.text},
      scale_(options.scale),
      sink_(std::move(sink)) {}

void ImageFrames::begin(const AnimationSummary& summary) {
    size_ = summary.largest;
    const QSize pixels = pixelSize();
    if (qint64(pixels.width()) * pixels.height() <= kMostPixels) {
        pending_ = QImage(pixels, QImage::Format_RGB32);
        current_ = QImage(pixels, QImage::Format_RGB32);
    }
    if (pending_.isNull() || current_.isNull()) {
        throw ExportError(QStringLiteral("the pictures would be %1 x %2 pixels, too large; "
                                         "--size sets a smaller play area")
                              .arg(pixels.width())
                              .arg(pixels.height())
                              .toStdString());
    }
    pending_.setDevicePixelRatio(scale_);
    current_.setDevicePixelRatio(scale_);
}

void ImageFrames::render(const QString& text, QImage& image) const {
    QPainter painter(&image);
    drawFrame(painter, QRect(QPoint(0, 0), size_), text, style_);
}

void ImageFrames::add(const ExportFrame& frame) {
    lastFrame_ = frame;
    if (frame.delay <= 0) return;
    if (hasPending_ && frame.text == pendingText_) {
        pendingDuration_ += frame.delay;
    } else {
        render(frame.text, current_);
        if (hasPending_ && sameImage(current_, pending_)) {
            pendingDuration_ += frame.delay;
        } else {
            flush();
            std::swap(current_, pending_);
            pendingText_ = frame.text;
            pendingFrame_ = frame;
            pendingStart_ = timeline_;
            pendingDuration_ = frame.delay;
            hasPending_ = true;
        }
    }
    timeline_ += frame.delay;
}

void ImageFrames::flush() {
    if (!hasPending_) return;
    sink_({pending_, pendingStart_, pendingDuration_, pendingFrame_});
    gaveAny_ = true;
    hasPending_ = false;
}

void ImageFrames::finish() {
    flush();
    if (gaveAny_) return;
    render(lastFrame_.text, pending_);
    sink_({pending_, timeline_, 0, lastFrame_});
}

}  // namespace quibbet::cli
