/*
 * Turns an animation's frames into pictures for a sink, and separately collects the characters
 * that no installed font can draw. One class sizes two equal buffers when it begins, draws each
 * new text into one, and holds the other back until a different picture arrives, so that a run of
 * equal pictures reaches the sink as one with its delays added up. It must begin before frames are
 * added, and finishing hands over the picture still held. The other class walks the source text
 * alongside the frames to give each missing character its line and column.
 */
#include "ImageFrames.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

#include "TextCodec.h"

namespace quibbet::exporting {
namespace {

// A few pictures are held at once; each may take up to 256 MiB.
constexpr qint64 kMostPixels = qint64(64) * 1024 * 1024;

// Comparing raw bytes needs both pictures to have one pixel format, which holds because begin()
// makes both buffers alike. Both formats used there take 32 bits a pixel, so no row has padding
// bytes that could differ.
bool sameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), a.sizeInBytes()) == 0;
}

// Debian's fonts for the scripts that text art borrows most.
QString fontsWith(char32_t c) {
    const auto within = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    if (within(0x2600, 0x27BF) || within(0x1F000, 0x1FAFF)) {
        return QStringLiteral("fonts-noto-color-emoji");
    }
    if (within(0x1100, 0x11FF) || within(0x2E80, 0x9FFF) || within(0xA960, 0xA97F) ||
        within(0xAC00, 0xD7FF) || within(0xF900, 0xFAFF) || within(0xFE30, 0xFE4F) ||
        within(0xFF00, 0xFFEF) || within(0x20000, 0x3FFFF)) {
        return QStringLiteral("fonts-noto-cjk");
    }
    return QStringLiteral("fonts-noto-core, fonts-noto-cjk or fonts-noto-color-emoji");
}

}  // namespace

ImageFrames::ImageFrames(const ExportOptions& options, Sink sink)
    : style_{options.font, options.background, options.text},
      scale_(options.scale),
      padding_(options.padding),
      sink_(std::move(sink)) {}

// Called once the chosen size has failed. It tries again with no padding and scale 1, then with
// each option alone, to name the option that has to change.
QString ImageFrames::tooLarge(const Fits& fits) const {
    QString change;
    if (!fitWith(0, 1, fits)) {
        change = QStringLiteral("--size sets a smaller play area");
    } else {
        // Each alone, or only the two together.
        const bool scale = !fitWith(0, scale_, fits);
        const bool padding = !fitWith(padding_, 1, fits);
        if (scale && padding) {
            change = QStringLiteral("--padding %1 and --scale %2 make them so; less of both fits")
                         .arg(padding_)
                         .arg(scale_);
        } else if (scale) {
            change = QStringLiteral("--scale %1 makes them so; a smaller scale fits").arg(scale_);
        } else if (padding) {
            change = QStringLiteral("--padding %1 makes them so; less padding fits").arg(padding_);
        } else {
            change =
                QStringLiteral("--padding %1 with --scale %2 makes them so; less of either fits")
                    .arg(padding_)
                    .arg(scale_);
        }
    }
    // Widened to 64 bits before multiplying, since a refused size may be more than an int holds.
    return QStringLiteral("the pictures would be %1 x %2 pixels, too large; %3")
        .arg((size_.width() + 2 * qint64(padding_)) * scale_)
        .arg((size_.height() + 2 * qint64(padding_)) * scale_)
        .arg(change);
}

void ImageFrames::begin(const AnimationSummary& summary) {
    size_ = summary.largest;
    // Each side is tested before the product, which therefore stays at or below 2^52 and cannot
    // overflow. 8192 x 8192 is exactly the limit and still passes.
    const Fits fits = [](qint64 wide, qint64 high) {
        return wide <= kMostPixels && high <= kMostPixels && wide * high <= kMostPixels;
    };
    if (!fit(fits)) throw ExportError(tooLarge(fits).toStdString());
    const QSize pixels = pixelSize();
    // A background that lets what is under it show needs an alpha channel.
    const QImage::Format format = style_.background.alpha() == 255
                                      ? QImage::Format_RGB32
                                      : QImage::Format_ARGB32_Premultiplied;
    pending_ = QImage(pixels, format);
    current_ = QImage(pixels, format);
    if (pending_.isNull() || current_.isNull()) {
        throw ExportError(QStringLiteral("not enough memory for pictures of %1 x %2 pixels")
                              .arg(pixels.width())
                              .arg(pixels.height())
                              .toStdString());
    }
    // With the ratio set, a painter works in unscaled units: at scale 2, a padding of 10 covers 20
    // pixels.
    pending_.setDevicePixelRatio(scale_);
    current_.setDevicePixelRatio(scale_);
}

void ImageFrames::render(const QString& text, QImage& image) const {
    // The background is painted over the picture before: nothing of that may show through.
    if (image.hasAlphaChannel()) image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect area(QPoint(padding_, padding_), size_);
    drawFrame(painter, area, text, style_);
    if (padding_ > 0) {
        // The padding is painted once, over pixels left clear, so that a
        // background that lets what is under it show is as clear there.
        const QRect whole(QPoint(0, 0), size_ + QSize(2 * padding_, 2 * padding_));
        // Without this clip the fill would also cover the text just drawn.
        painter.setClipRegion(QRegion(whole) - QRegion(area));
        painter.fillRect(whole, style_.background);
    }
}

// With delays A 100, A 50, B 0, C 200, the sink gets A at 0 for 150 and, on finish, C at 150 for
// 200.
void ImageFrames::add(const ExportFrame& frame) {
    // Kept even when the delay is zero, for finish() may have nothing else to draw.
    lastFrame_ = frame;
    if (frame.delay <= 0) return;
    if (hasPending_ && frame.text == pendingText_) {
        pendingDuration_ += frame.delay;
    } else {
        // Different texts can still look the same, so the pixels decide.
        render(frame.text, current_);
        if (hasPending_ && sameImage(current_, pending_)) {
            pendingDuration_ += frame.delay;
        } else {
            // The held picture must go out before the swap makes its buffer the one drawn over
            // next.
            flush();
            std::swap(current_, pending_);
            pendingText_ = frame.text;
            pendingFrame_ = frame;
            // The timeline has not yet moved past this frame, so it is the frame's start.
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

// If no frame had a positive delay, the last one is still given, with duration 0, so the sink gets
// at least one picture.
void ImageFrames::finish() {
    flush();
    if (gaveAny_) return;
    render(lastFrame_.text, pending_);
    sink_({pending_, timeline_, 0, lastFrame_});
}

MissingCharacters::MissingCharacters(const QFont& font, QByteArrayView text)
    : coverage_(font), text_(text) {}

// The frame's bytes must lie within the text given to the constructor, and frames must come in
// order, as the start is found by subtracting pointers. With the offset at 12 and a frame at bytes
// 20 to 50, bytes 12 to 20 only move the position, the frame is checked, and the offset becomes
// 50.
void MissingCharacters::add(const ExportFrame& frame) {
    const qsizetype start = frame.bytes.data() - text_.data();
    walk(decodeAnimationText(text_.sliced(offset_, start - offset_)), false);
    walk(frame.text, true);
    offset_ = start + frame.bytes.size();
}

// Lines and columns are counted as check counts them: a line ends at each
// LF, CR LF or not, and a column is a character, or a byte that is not UTF-8.
void MissingCharacters::walk(QStringView text, bool check) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // The second value is a lone low surrogate; one that belongs to a pair is skipped below
        // with its high half.
        if (c == u'\n' || c == 0xDC00 + '\n') {
            ++position_.line;
            position_.column = 1;
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // The set is touched only for characters that cannot be drawn, and lets each through once,
        // at its first place.
        if (check && !coverage_.draws(c) && reported_.insert(c).second) {
            missing_.push_back({c, position_});
        }
        ++position_.column;
    }
}

void MissingCharacters::report(std::vector<Diagnostic>& warnings) const {
    const int named = std::min(int(missing_.size()), kNamed);
    for (int i = 0; i < named; ++i) {
        const Missing& m = missing_[std::size_t(i)];
        QString message =
            QStringLiteral(
                "U+%1 is in none of the installed fonts and is drawn as an empty box; "
                "installing a font that has it (such as %2) fixes that")
                .arg(QString::number(uint(m.c), 16).toUpper().rightJustified(4, u'0'))
                .arg(fontsWith(m.c));
        // The rest are counted on the last named warning: with five missing and room for three,
        // the third adds "2 more".
        if (i == named - 1 && int(missing_.size()) > named) {
            message += QStringLiteral(" (and %1 more characters that no installed font has)")
                           .arg(missing_.size() - std::size_t(named));
        }
        warnings.push_back({Diagnostic::Severity::Warning, m.where, message});
    }
}

}  // namespace quibbet::exporting
