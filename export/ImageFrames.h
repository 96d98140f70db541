#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "DesignFonts.h"
#include "ExportOptions.h"
#include "FrameDrawing.h"
#include "FrameWriter.h"

namespace quibbet::exporting {

// A picture that is on screen from `startMs` on the timeline for `durationMs`.
// `first` is the first of the frames it stands for.
struct TimedImage {
    const QImage& image;
    std::int64_t startMs;
    std::int64_t durationMs;
    const ExportFrame& first;
};

// Turns frames into the pictures an image format stores: each drawn as the
// play area draws it, frames shown for no time (a delay of 0 or less) left
// out, and consecutive frames that look the same joined into one picture that
// lasts as long as they do. One picture is held back until the next differs.
class ImageFrames {
public:
    using Sink = std::function<void(const TimedImage&)>;

    ImageFrames(const ExportOptions& options, Sink sink);

    void begin(const AnimationSummary& summary);
    void add(const ExportFrame& frame);
    // Gives out the last picture. An animation whose frames all last no time
    // still gives its last frame, as the play area keeps it, for 0 ms.
    void finish();

    // Pixels of every picture: the play area with the padding around it.
    QSize pixelSize() const { return (size_ + QSize(2 * padding_, 2 * padding_)) * scale_; }

    // Whether pictures of that many pixels wide and high can be made.
    using Fits = std::function<bool(qint64, qint64)>;
    bool fit(const Fits& fits) const { return fitWith(padding_, scale_, fits); }
    // Why the pictures do not fit, "the pictures would be W x H pixels, too
    // large", and the option to change: the play area's size, the padding,
    // the scale, or the two of these.
    QString tooLarge(const Fits& fits) const;

private:
    bool fitWith(qint64 padding, qint64 scale, const Fits& fits) const {
        return fits((size_.width() + 2 * padding) * scale, (size_.height() + 2 * padding) * scale);
    }
    void render(const QString& text, QImage& image) const;
    void flush();

    FrameStyle style_;
    QSize size_;
    int scale_;
    int padding_;
    Sink sink_;

    QImage pending_;
    QImage current_;
    QString pendingText_;
    ExportFrame pendingFrame_;
    std::int64_t pendingStart_ = 0;
    std::int64_t pendingDuration_ = 0;
    bool hasPending_ = false;
    bool gaveAny_ = false;
    std::int64_t timeline_ = 0;
    ExportFrame lastFrame_;
};

// The characters of an animation that no installed font has, which its
// pictures show as empty boxes: each once, at the first place it stands in
// the animation text, with the fonts that would draw it.
class MissingCharacters {
public:
    // `text` is the animation text that the frames' bytes lie in.
    MissingCharacters(const QFont& font, QByteArrayView text);

    // Frames come in the order they stand in the text.
    void add(const ExportFrame& frame);

    // One warning for each character, in the order they first stand; after
    // kNamed of them, the last says how many more there are.
    void report(std::vector<Diagnostic>& warnings) const;

    static constexpr int kNamed = 10;

private:
    void walk(QStringView text, bool check);

    FontCoverage coverage_;
    QByteArrayView text_;
    qsizetype offset_ = 0;  // `position_` is where this byte of `text_` stands
    TextPosition position_;
    struct Missing {
        char32_t c;
        TextPosition where;
    };
    std::vector<Missing> missing_;
    std::unordered_set<char32_t> reported_;
};

}  // namespace quibbet::exporting
