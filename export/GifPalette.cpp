#include "GifPalette.h"

namespace quibbet::cli {
namespace {

// The reduced palette: three bits of red and green, two of blue.
std::uint8_t reducedIndex(QRgb c) {
    return std::uint8_t((qRed(c) & 0xE0) | ((qGreen(c) >> 3) & 0x1C) | (qBlue(c) >> 6));
}

QRgb reducedColour(int index) {
    const int r = index & 0xE0, g = (index & 0x1C) << 3, b = (index & 0x03) << 6;
    return qRgb(r | r >> 3 | r >> 6, g | g >> 3 | g >> 6, b | b >> 2 | b >> 4 | b >> 6);
}

const QRgb* pixels(const QImage& image, int y, const QRect& rect) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
}

}  // namespace

GifPalette::GifPalette(QRgb background) { global_.push_back(background); }

GifPalette::Kind GifPalette::index(const QImage& image, const QImage& shown, const QRect& rect,
                                   bool transparent) {
    indices_.resize(std::size_t(rect.width()) * std::size_t(rect.height()));
    const std::size_t known = global_.size();
    if (indexWithGlobal(image, shown, rect, transparent)) return Kind::Global;
    // The colours of a picture that did not fit leave the global palette
    // again, so that later pictures can still use it.
    for (std::size_t i = known; i < global_.size(); ++i) globalIndex_.erase(global_[i]);
    global_.resize(known);
    for (CachedColour& cached : cache_) {
        if (cached.index >= int(known)) cached.index = -1;
    }
    if (indexWithLocal(image, shown, rect, transparent)) return Kind::Local;
    indexReduced(image, rect);
    return Kind::Reduced;
}

bool GifPalette::indexWithGlobal(const QImage& image, const QImage& shown, const QRect& rect,
                                 bool transparent) {
    std::uint8_t* out = indices_.data();
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        const QRgb* before = pixels(shown, y, rect);
        for (int x = 0; x < rect.width(); ++x) {
            const QRgb colour = line[x];
            if (transparent && colour == before[x]) {
                // An unchanged pixel may be clear or drawn again: drawn, when
                // that continues the run of the pixel before it, which LZW
                // then stores for less.
                const bool continues = x > 0 && out[-1] != kTransparent && colour == lastColour &&
                                       out[-1] == lastIndex;
                *out = continues ? out[-1] : kTransparent;
                ++out;
                continue;
            }
            if (colour != lastColour || lastIndex < 0) {
                // Most colours are found in a small table in front of the map.
                CachedColour& cached = cache_[(colour * 2654435761u) >> 22];
                if (cached.index >= 0 && cached.colour == colour) {
                    lastIndex = cached.index;
                } else {
                    const auto found = globalIndex_.find(colour);
                    if (found != globalIndex_.end()) {
                        lastIndex = found->second;
                    } else {
                        if (global_.size() == kSize) return false;
                        lastIndex = int(global_.size());
                        globalIndex_.emplace(colour, std::uint8_t(lastIndex));
                        global_.push_back(colour);
                    }
                    cached = {colour, lastIndex};
                }
                lastColour = colour;
            }
            *out++ = std::uint8_t(lastIndex);
        }
    }
    return true;
}

bool GifPalette::indexWithLocal(const QImage& image, const QImage& shown, const QRect& rect,
                                bool transparent) {
    std::unordered_map<QRgb, std::uint8_t> index;
    local_.assign(1, global_[kTransparent]);
    std::uint8_t* out = indices_.data();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        const QRgb* before = pixels(shown, y, rect);
        for (int x = 0; x < rect.width(); ++x) {
            if (transparent && line[x] == before[x]) {
                *out++ = kTransparent;
                continue;
            }
            auto found = index.find(line[x]);
            if (found == index.end()) {
                if (local_.size() == kSize) return false;
                found = index.emplace(line[x], std::uint8_t(local_.size())).first;
                local_.push_back(line[x]);
            }
            *out++ = found->second;
        }
    }
    return true;
}

void GifPalette::indexReduced(const QImage& image, const QRect& rect) {
    local_.resize(kSize);
    for (int i = 0; i < kSize; ++i) local_[std::size_t(i)] = reducedColour(i);
    std::uint8_t* out = indices_.data();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        for (int x = 0; x < rect.width(); ++x) *out++ = reducedIndex(line[x]);
    }
}

}  // namespace quibbet::cli
