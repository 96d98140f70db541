#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "GifLzw.h"
#include "GifPalette.h"

class QIODevice;
class QString;
struct GifFileType;

namespace quibbet::exporting {

// Writes a GIF's blocks through giflib: the screen, then each picture with
// its delay. Only the rectangle that changed is stored, pixels in it that did
// not change are clear or drawn again, whichever compresses better, and the
// global palette, known once every picture was written, is filled in at the
// end. Throws ExportError.
class GifBlockWriter {
public:
    GifBlockWriter(QIODevice& out, QRgb background);
    ~GifBlockWriter();
    GifBlockWriter(const GifBlockWriter&) = delete;
    GifBlockWriter& operator=(const GifBlockWriter&) = delete;

    // The screen of `size` pixels, played `loops` times, or again and again
    // for 0.
    void begin(QSize size, int loops);
    // A picture shown for `centiseconds`. A wait longer than a GIF delay
    // holds goes on in clear one-pixel pictures.
    void addPicture(const QImage& image, std::int64_t centiseconds);
    void finish();

private:
    void writeDelay(int centiseconds, bool transparent, bool cleared);
    void writeIndices(const QRect& rect, const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint8_t>& alternatives, int colours,
                      const std::vector<QRgb>* localPalette);
    void check(int giflibResult);
    [[noreturn]] void fail(const QString& reason);

    QIODevice& out_;
    GifFileType* gif_ = nullptr;
    GifPalette palette_;
    GifLzw lzw_;
    std::vector<std::uint8_t> codes_, tried_;
    QImage shown_;  // what a viewer shows after the pictures written so far
    bool first_ = true;
};

}  // namespace quibbet::exporting
