#pragma once

#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quibbet::exporting {

// The colours of a GIF's pictures as palette indices. One global palette
// collects the colours the pictures use while they fit in it; a picture whose
// new colours no longer fit gets a palette of its own, exact when its colours
// fit in one and otherwise reduced to 256 colours chosen for it (colour emoji
// and pictures drawn large take more than a palette holds). Index 0 is the
// transparent slot of every palette but the reduced one.
class GifPalette {
public:
    static constexpr int kSize = 256;
    static constexpr std::uint8_t kTransparent = 0;

    enum class Kind { Global, Local, Reduced };

    // `background` fills the transparent slot, where a viewer shows it at first.
    // A background with an alpha of 0 is clear: pixels of that very value
    // are the transparent slot in every palette, the reduced one too.
    explicit GifPalette(QRgb background);
    bool clear() const { return clear_; }

    // Indexes the `rect` of `image` into indices(). With `transparent`, a
    // pixel that is as `shown` has it may stay clear; a reduced picture has
    // no transparency and stores every pixel.
    Kind index(const QImage& image, const QImage& shown, const QRect& rect, bool transparent);

    const std::vector<std::uint8_t>& indices() const { return indices_; }
    // What each pixel may show instead, the same colour: an unchanged pixel
    // is clear in indices() and drawn again here where the palette has its
    // colour. Other pixels are as in indices().
    const std::vector<std::uint8_t>& alternatives() const { return alternatives_; }
    // The palette of the last picture indexed, when it was not Global.
    const std::vector<QRgb>& local() const { return local_; }
    // The global palette so far, the transparent slot first.
    const std::vector<QRgb>& global() const { return global_; }

private:
    bool indexWithGlobal(const QImage& image, const QImage& shown, const QRect& rect,
                         bool transparent);
    bool indexWithLocal(const QImage& image, const QImage& shown, const QRect& rect,
                        bool transparent);
    void indexReduced(const QImage& image, const QRect& rect);

    bool clear_;
    std::vector<QRgb> global_;
    std::unordered_map<QRgb, std::uint8_t> globalIndex_;
    struct CachedColour {
        QRgb colour = 0;
        int index = -1;
    };
    std::array<CachedColour, 1024> cache_{};
    std::vector<QRgb> local_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> alternatives_;
};

}  // namespace quibbet::exporting
