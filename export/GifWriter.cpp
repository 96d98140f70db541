#include "GifWriter.h"

#include <gif_lib.h>

#include <QIODevice>
#include <algorithm>

namespace quibbet::cli {
namespace {

constexpr int kPaletteSize = 256;
constexpr std::uint8_t kTransparent = 0;
constexpr int kLongestDelay = 0xFFFF;  // hundredths of a second
constexpr int kNamedShortFrames = 10;
// Two pictures may wait: enough to keep both threads busy, and the memory
// stays that of a few pictures however long the animation.
constexpr std::size_t kWaitingJobs = 2;
// The offset of the global colour table: the signature and the screen descriptor.
constexpr qint64 kGlobalPaletteOffset = 13;

int writeToDevice(GifFileType* gif, const GifByteType* data, int length) {
    return int(
        static_cast<QIODevice*>(gif->UserData)->write(reinterpret_cast<const char*>(data), length));
}

int bitsFor(int colours) {
    int bits = 1;
    while ((1 << bits) < colours) ++bits;
    return bits;
}

std::int64_t centiseconds(std::int64_t ms) { return (ms + 5) / 10; }

// The rectangle of pixels where two pictures differ; empty when they are equal.
QRect changedRect(const QImage& a, const QImage& b) {
    const int width = a.width();
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (std::equal(pa, pa + width, pb)) continue;
        if (top < 0) top = y;
        bottom = y;
        int x = 0;
        while (pa[x] == pb[x]) ++x;
        left = std::min(left, x);
        x = width - 1;
        while (pa[x] == pb[x]) --x;
        right = std::max(right, x);
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A palette of 256 colours for pictures that use more: three bits of red and
// green, two of blue.
std::uint8_t reducedIndex(QRgb c) {
    return std::uint8_t((qRed(c) & 0xE0) | ((qGreen(c) >> 3) & 0x1C) | (qBlue(c) >> 6));
}

QRgb reducedColour(int index) {
    const int r = index & 0xE0, g = (index & 0x1C) << 3, b = (index & 0x03) << 6;
    return qRgb(r | r >> 3 | r >> 6, g | g >> 3 | g >> 6, b | b >> 2 | b >> 4 | b >> 6);
}

}  // namespace

GifWriter::GifWriter(const ExportOptions& options, QIODevice& out)
    : out_(out), loop_(options.loop), frames_(options, [this](const TimedImage& image) {
          enqueue({image.image, image.startMs, image.durationMs, image.first.index,
                   image.first.marker});
      }) {
    palette_.push_back(options.background.rgb());  // the transparent slot
}

GifWriter::~GifWriter() {
    stopCompressing();
    if (gif_) EGifCloseFile(gif_, nullptr);
}

void GifWriter::enqueue(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.size() < kWaitingJobs || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void GifWriter::compressJobs() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            changed_.notify_all();
        }
        if (job.last) return;
        try {
            writeImage(job);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
    }
}

// Waits for the pictures given so far, and rethrows what stopped them.
void GifWriter::stopCompressing() {
    if (!compressor_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job last;
        last.last = true;
        jobs_.push_back(std::move(last));
        changed_.notify_all();
    }
    compressor_.join();
}

void GifWriter::check(int giflibResult) {
    if (giflibResult == GIF_OK) return;
    const int code = gif_ ? gif_->Error : 0;
    if (code == E_GIF_ERR_WRITE_FAILED) {
        throw ExportError(
            QStringLiteral("Cannot write the GIF: %1").arg(out_.errorString()).toStdString());
    }
    const char* message = GifErrorString(code);
    throw ExportError(std::string("Cannot write the GIF: ") + (message ? message : "giflib error"));
}

void GifWriter::begin(const AnimationSummary& summary) {
    frames_.begin(summary);
    const QSize size = frames_.pixelSize();
    if (size.width() > 0xFFFF || size.height() > 0xFFFF) {
        throw ExportError(QStringLiteral("a GIF is at most 65535 pixels wide and high, and the "
                                         "pictures would be %1 x %2; --size sets a smaller area")
                              .arg(size.width())
                              .arg(size.height())
                              .toStdString());
    }
    shown_ = QImage(size, QImage::Format_RGB32);

    int error = 0;
    gif_ = EGifOpen(&out_, writeToDevice, &error);
    if (!gif_) throw ExportError("Cannot write the GIF: out of memory");
    EGifSetGifVersion(gif_, true);
    // The palette is known once every picture was written; its place is kept
    // here at its largest and filled in at the end.
    std::vector<GifColorType> placeholder(kPaletteSize, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(kPaletteSize, placeholder.data());
    const int result = EGifPutScreenDesc(gif_, size.width(), size.height(), 8, 0, map);
    GifFreeMapObject(map);
    check(result);
    if (loop_) {
        static const GifByteType application[] = "NETSCAPE2.0";
        static const GifByteType loopForever[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, 11, application));
        check(EGifPutExtensionBlock(gif_, 3, loopForever));
        check(EGifPutExtensionTrailer(gif_));
    }
    compressor_ = std::thread([this] { compressJobs(); });
}

void GifWriter::addFrame(const ExportFrame& frame) { frames_.add(frame); }

void GifWriter::writeDelay(int centiseconds, bool transparent) {
    // Each picture stays as the next is drawn over it.
    const GifByteType control[] = {GifByteType(DISPOSE_DO_NOT << 2 | (transparent ? 1 : 0)),
                                   GifByteType(centiseconds & 0xFF), GifByteType(centiseconds >> 8),
                                   kTransparent};
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof control, control));
}

bool GifWriter::indexWithGlobalPalette(const QImage& image, const QRect& rect, bool transparent) {
    indices_.resize(std::size_t(rect.width()) * std::size_t(rect.height()));
    std::uint8_t* out = indices_.data();
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
        const auto* before = reinterpret_cast<const QRgb*>(shown_.constScanLine(y)) + rect.left();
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
                CachedColour& cached = colourCache_[(colour * 2654435761u) >> 22];
                if (cached.index >= 0 && cached.colour == colour) {
                    lastIndex = cached.index;
                } else {
                    const auto found = paletteIndex_.find(colour);
                    if (found != paletteIndex_.end()) {
                        lastIndex = found->second;
                    } else {
                        if (palette_.size() == kPaletteSize) return false;
                        lastIndex = int(palette_.size());
                        paletteIndex_.emplace(colour, std::uint8_t(lastIndex));
                        palette_.push_back(colour);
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

// For a picture whose colours no longer fit in the global palette: a palette
// of its own, exact when its colours fit in one (returns true), reduced and
// without transparency otherwise.
bool GifWriter::indexWithLocalPalette(const QImage& image, const QRect& rect, bool transparent,
                                      std::vector<QRgb>& palette) {
    std::unordered_map<QRgb, std::uint8_t> index;
    palette.assign(1, palette_[kTransparent]);
    bool reduced = false;
    std::uint8_t* out = indices_.data();
    for (int y = rect.top(); y <= rect.bottom() && !reduced; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
        const auto* before = reinterpret_cast<const QRgb*>(shown_.constScanLine(y)) + rect.left();
        for (int x = 0; x < rect.width(); ++x) {
            if (transparent && line[x] == before[x]) {
                *out++ = kTransparent;
                continue;
            }
            auto found = index.find(line[x]);
            if (found == index.end()) {
                if (palette.size() == kPaletteSize) {
                    reduced = true;
                    break;
                }
                found = index.emplace(line[x], std::uint8_t(palette.size())).first;
                palette.push_back(line[x]);
            }
            *out++ = found->second;
        }
    }
    if (!reduced) return true;
    palette.resize(kPaletteSize);
    for (int i = 0; i < kPaletteSize; ++i) palette[std::size_t(i)] = reducedColour(i);
    out = indices_.data();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left();
        for (int x = 0; x < rect.width(); ++x) *out++ = reducedIndex(line[x]);
    }
    return false;
}

void GifWriter::writeIndices(const QRect& rect, const std::vector<std::uint8_t>& indices,
                             int colours, const std::vector<QRgb>* localPalette) {
    ColorMapObject* local = nullptr;
    if (localPalette) {
        std::vector<GifColorType> colours(std::size_t(1) << bitsFor(int(localPalette->size())),
                                          GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < localPalette->size(); ++i) {
            const QRgb c = (*localPalette)[i];
            colours[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
        local = GifMakeMapObject(int(colours.size()), colours.data());
    } else {
        // The codes start as narrow as the colours of this picture allow; the
        // global palette is larger only because it is filled in at the end.
        gif_->SColorMap->BitsPerPixel = bitsFor(colours);
    }
    const int result =
        EGifPutImageDesc(gif_, rect.left(), rect.top(), rect.width(), rect.height(), false, local);
    if (local) GifFreeMapObject(local);
    check(result);
    check(EGifPutLine(gif_, const_cast<GifPixelType*>(indices.data()), int(indices.size())));
}

void GifWriter::writeImage(const Job& picture) {
    const std::int64_t start = centiseconds(picture.startMs);
    std::int64_t delay = centiseconds(picture.startMs + picture.durationMs) - start;
    if (picture.durationMs > 0 && delay <= 1) {
        ++shortFrameCount_;
        if (shortFrames_.size() < kNamedShortFrames) {
            shortFrames_.push_back({picture.index, picture.marker, picture.durationMs, int(delay)});
        }
    }

    const QImage& image = picture.image;
    QRect rect = first_ ? image.rect() : changedRect(image, shown_);
    if (rect.isEmpty()) rect = QRect(0, 0, 1, 1);  // the same picture again: one clear pixel
    const bool transparent = !first_;

    const int firstDelay = int(std::min<std::int64_t>(delay, kLongestDelay));
    if (indexWithGlobalPalette(image, rect, transparent)) {
        writeDelay(firstDelay, transparent);
        const auto used = *std::max_element(indices_.begin(), indices_.end());
        writeIndices(rect, indices_, used + 1, nullptr);
    } else {
        std::vector<QRgb> local;
        const bool exact = indexWithLocalPalette(image, rect, transparent, local);
        writeDelay(firstDelay, transparent && exact);
        writeIndices(rect, indices_, int(local.size()), &local);
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        std::copy_n(reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left(),
                    rect.width(), reinterpret_cast<QRgb*>(shown_.scanLine(y)) + rect.left());
    }
    first_ = false;

    // A wait longer than a GIF delay holds goes on in clear one-pixel pictures.
    for (delay -= firstDelay; delay > 0;) {
        const int part = int(std::min<std::int64_t>(delay, kLongestDelay));
        writeDelay(part, true);
        indices_.assign(1, kTransparent);
        writeIndices(QRect(0, 0, 1, 1), indices_, 1, nullptr);
        delay -= part;
    }
}

void GifWriter::finish(std::vector<Diagnostic>& warnings) {
    frames_.finish();
    stopCompressing();
    if (failure_) std::rethrow_exception(failure_);
    int error = 0;
    const int result = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (result != GIF_OK) {
        throw ExportError(
            QStringLiteral("Cannot write the GIF: %1").arg(out_.errorString()).toStdString());
    }

    QByteArray palette(kPaletteSize * 3, '\0');
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        palette[qsizetype(3 * i)] = char(qRed(palette_[i]));
        palette[qsizetype(3 * i + 1)] = char(qGreen(palette_[i]));
        palette[qsizetype(3 * i + 2)] = char(qBlue(palette_[i]));
    }
    if (!out_.seek(kGlobalPaletteOffset) || out_.write(palette) != palette.size()) {
        throw ExportError(
            QStringLiteral("Cannot write the GIF: %1").arg(out_.errorString()).toStdString());
    }

    for (const ShortFrame& f : shortFrames_) {
        QString message = QStringLiteral(
                              "frame %1 lasts %2 ms and is stored as %3 ms: browsers show a GIF "
                              "frame of 10 ms or less for 100 ms; --format webp keeps its time")
                              .arg(f.index)
                              .arg(f.durationMs)
                              .arg(f.storedCentiseconds * 10);
        if (&f == &shortFrames_.back() && shortFrameCount_ > int(shortFrames_.size())) {
            message += QStringLiteral(" (and %1 more such frames)")
                           .arg(shortFrameCount_ - int(shortFrames_.size()));
        }
        warnings.push_back({Diagnostic::Severity::Warning, f.marker, message});
    }
}

}  // namespace quibbet::cli
