/*
 * Turns a rectangle of a picture into one palette index a pixel, trying three ways in turn: the
 * global palette gathered so far, an exact palette of the picture's own, and last a palette made
 * by median cut and nearest colours. index() sizes the two index buffers and each attempt writes
 * them from the start, so what a failed attempt left there is overwritten. The global palette, its
 * map and the cache in front of it outlive a call and must agree, so a failed global attempt is
 * undone before the next one starts.
 */
#include "GifPalette.h"

#include <algorithm>

namespace quibbet::exporting {
namespace {

// A colour's distance from another, as the eye roughly weighs the channels.
int distance(QRgb a, QRgb b) {
    // Differences are at most 255 either way, so the sum is at most 9 * 65025 = 585225 and fits an
    // int. Alpha is not compared: two colours that differ only in it are at distance 0.
    const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
    return 2 * r * r + 4 * g * g + 3 * bl * bl;
}

struct Counted {
    QRgb colour;
    std::uint32_t pixels;
};

// Up to `most` colours for `colours`, by median cut: the box of
// colours that spans the most along one channel is split in two, at the
// median pixel along that channel, until there are enough boxes. A box
// stands for its own commonest colour when that covers half its pixels, so
// that the face and text colours and their edges stay exact; otherwise for
// the mean of its pixels.
std::vector<QRgb> cutPalette(std::vector<Counted>& colours, std::size_t most) {
    // A half-open range of `colours`. The boxes divide the vector between them without overlap, so
    // sorting within one box leaves the others as they are.
    struct Box {
        std::size_t begin, end;
    };
    const auto channel = [](QRgb c, int which) {
        return which == 0 ? qRed(c) : which == 1 ? qGreen(c) : qBlue(c);
    };
    const auto widest = [&](const Box& box, int& which) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int low = 255, high = 0;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                low = std::min(low, channel(colours[i].colour, ch));
                high = std::max(high, channel(colours[i].colour, ch));
            }
            if (high - low > best) best = high - low, which = ch;
        }
        return best;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (boxes.size() < most) {
        std::size_t split = boxes.size();
        int splitChannel = 0, splitRange = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            int which = 0;
            const int range = boxes[b].end - boxes[b].begin > 1 ? widest(boxes[b], which) : 0;
            // A box of one colour, or of colours without any spread, has range 0, which is not
            // above `splitRange`, so it is not split.
            if (range > splitRange) split = b, splitChannel = which, splitRange = range;
        }
        if (split == boxes.size()) break;  // every box holds one colour
        Box& box = boxes[split];
        const auto first = colours.begin() + std::ptrdiff_t(box.begin);
        const auto last = colours.begin() + std::ptrdiff_t(box.end);
        std::sort(first, last, [&](const Counted& a, const Counted& b) {
            return channel(a.colour, splitChannel) < channel(b.colour, splitChannel);
        });
        std::uint64_t total = 0, below = 0;
        for (auto i = first; i != last; ++i) total += i->pixels;
        // The lower half ends at the first colour that brings it to half the pixels, and the last
        // colour is left out of the search, so neither half is empty. Pixel counts 5, 1, 1 split
        // after the first (2 * 5 >= 7); counts 1, 1, 6 after the second, where the loop ends.
        std::size_t middle = box.begin + 1;
        for (auto i = first; i + 1 != last; ++i) {
            below += i->pixels;
            middle = box.begin + std::size_t(i - first) + 1;
            if (2 * below >= total) break;
        }
        // The new box may move the vector's storage, after which `box` is no longer valid: its end
        // is read before that, and the lower half is shortened through the index.
        boxes.push_back({middle, box.end});
        boxes[split].end = middle;
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes) {
        std::uint64_t total = 0, r = 0, g = 0, b = 0;
        const Counted* commonest = &colours[box.begin];
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Counted& c = colours[i];
            total += c.pixels;
            r += std::uint64_t(qRed(c.colour)) * c.pixels;
            g += std::uint64_t(qGreen(c.colour)) * c.pixels;
            b += std::uint64_t(qBlue(c.colour)) * c.pixels;
            if (c.pixels > commonest->pixels) commonest = &c;
        }
        // Adding half the total rounds the mean to the nearest: with reds 10, 20 and 33 on 2, 2
        // and 1 pixels no colour covers half of the 5, and the red is (93 + 2) / 5 = 19.
        palette.push_back(2 * commonest->pixels >= total
                              ? commonest->colour
                              : qRgb(int((r + total / 2) / total), int((g + total / 2) / total),
                                     int((b + total / 2) / total)));
    }
    return palette;
}

// Reads the row as 32-bit pixels, so the image must be in such a format and contain `rect`.
const QRgb* pixels(const QImage& image, int y, const QRect& rect) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
}

}  // namespace

// An opaque background sits in slot 0 without an entry in the map, so a drawn pixel of that colour
// gets a slot of its own and is not taken for a clear one.
GifPalette::GifPalette(QRgb background) : clear_(qAlpha(background) == 0) {
    global_.push_back(background);
    if (clear_) globalIndex_.emplace(background, kTransparent);
}

GifPalette::Kind GifPalette::index(const QImage& image, const QImage& shown, const QRect& rect,
                                   bool transparent) {
    indices_.resize(std::size_t(rect.width()) * std::size_t(rect.height()));
    alternatives_.resize(indices_.size());
    const std::size_t known = global_.size();
    if (indexWithGlobal(image, shown, rect, transparent)) return Kind::Global;
    // The colours of a picture that did not fit leave the global palette
    // again, so that later pictures can still use it.
    for (std::size_t i = known; i < global_.size(); ++i) globalIndex_.erase(global_[i]);
    global_.resize(known);
    // Cached indices past the old size name slots that later pictures may fill with other colours,
    // so those entries are emptied.
    for (CachedColour& cached : cache_) {
        if (cached.index >= int(known)) cached.index = -1;
    }
    if (indexWithLocal(image, shown, rect, transparent)) return Kind::Local;
    indexReduced(image, rect);
    alternatives_ = indices_;
    return Kind::Reduced;
}

bool GifPalette::indexWithGlobal(const QImage& image, const QImage& shown, const QRect& rect,
                                 bool transparent) {
    std::uint8_t* out = indices_.data();
    std::uint8_t* again = alternatives_.data();
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        const QRgb* before = pixels(shown, y, rect);
        for (int x = 0; x < rect.width(); ++x) {
            const QRgb colour = line[x];
            const bool unchanged = transparent && colour == before[x];
            if (colour != lastColour || lastIndex < 0) {
                // Most colours are found in a small table in front of the map.
                CachedColour& cached = cache_[(colour * 2654435761u) >> 22];
                // The slot is the top 10 bits of a product that wraps at 32 bits, 0 to 1023: the
                // value 1 falls in slot 632. Colours can share a slot, hence the check of the
                // colour itself.
                if (cached.index >= 0 && cached.colour == colour) {
                    lastIndex = cached.index;
                } else {
                    const auto found = globalIndex_.find(colour);
                    if (found != globalIndex_.end()) {
                        lastIndex = found->second;
                    } else if (unchanged) {
                        // A colour that stays as it was needs no place of its own.
                        *out++ = kTransparent;
                        *again++ = kTransparent;
                        // Makes the next pixel look its colour up again: there the same colour may
                        // belong to a changed pixel, which does need a place.
                        lastIndex = -1;
                        continue;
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
            // An unchanged pixel may be clear or drawn again.
            *out++ = unchanged ? kTransparent : std::uint8_t(lastIndex);
            *again++ = std::uint8_t(lastIndex);
        }
    }
    return true;
}

bool GifPalette::indexWithLocal(const QImage& image, const QImage& shown, const QRect& rect,
                                bool transparent) {
    std::unordered_map<QRgb, std::uint8_t> index;
    local_.assign(1, global_[kTransparent]);
    if (clear_) index.emplace(global_[kTransparent], kTransparent);
    std::uint8_t* out = indices_.data();
    std::uint8_t* again = alternatives_.data();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        const QRgb* before = pixels(shown, y, rect);
        for (int x = 0; x < rect.width(); ++x) {
            auto found = index.find(line[x]);
            if (transparent && line[x] == before[x]) {
                // Drawn again only in a colour the palette already has.
                *out++ = kTransparent;
                *again++ = found == index.end() ? kTransparent : found->second;
                continue;
            }
            if (found == index.end()) {
                // Slot 0 is taken from the start, so 255 further colours fit and the next one
                // fails.
                if (local_.size() == kSize) return false;
                found = index.emplace(line[x], std::uint8_t(local_.size())).first;
                local_.push_back(line[x]);
            }
            *out++ = found->second;
            *again++ = found->second;
        }
    }
    return true;
}

void GifPalette::indexReduced(const QImage& image, const QRect& rect) {
    std::unordered_map<QRgb, std::uint32_t> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        for (int x = 0; x < rect.width(); ++x) ++counts[line[x]];
    }
    std::vector<Counted> colours;
    colours.reserve(counts.size());
    const QRgb clearColour = global_[kTransparent];
    for (const auto& [colour, count] : counts) {
        if (!clear_ || colour != clearColour) colours.push_back({colour, count});
    }
    // Clear pixels keep the transparent slot to themselves.
    local_ = cutPalette(colours, std::size_t(kSize) - (clear_ ? 1 : 0));
    // Put in front after the cut, which was asked for one colour less, so the palette stays within
    // 256 and the cut colours start at 1.
    if (clear_) local_.insert(local_.begin(), clearColour);
    // Each colour of the picture becomes the nearest of the palette.
    for (auto& [colour, index] : counts) {
        if (clear_ && colour == clearColour) {
            index = kTransparent;
            continue;
        }
        // Starting past the clear slot keeps an opaque pixel from landing on it, however near its
        // colour. On a tie the lower index stays.
        std::size_t best = clear_ ? 1 : 0;
        for (std::size_t i = 1; i < local_.size(); ++i) {
            if (distance(colour, local_[i]) < distance(colour, local_[best])) best = i;
        }
        // From here the map holds the colour's palette index in place of its pixel count.
        index = std::uint32_t(best);
    }
    std::uint8_t* out = indices_.data();
    QRgb lastColour = 0;
    std::uint8_t lastIndex = 0;
    bool known = false;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* line = pixels(image, y, rect);
        for (int x = 0; x < rect.width(); ++x) {
            if (!known || line[x] != lastColour) {
                lastColour = line[x];
                lastIndex = std::uint8_t(counts.find(lastColour)->second);
                known = true;
            }
            *out++ = lastIndex;
        }
    }
}

}  // namespace quibbet::exporting
