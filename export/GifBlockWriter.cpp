#include "GifBlockWriter.h"

#include <gif_lib.h>

#include <QIODevice>
#include <algorithm>

#include "FrameWriter.h"
#include "GifLzw.h"

namespace quibbet::exporting {
namespace {

constexpr int kLongestDelay = 0xFFFF;  // hundredths of a second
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

}  // namespace

GifBlockWriter::GifBlockWriter(QIODevice& out, QRgb background) : out_(out), palette_(background) {}

GifBlockWriter::~GifBlockWriter() {
    if (gif_) EGifCloseFile(gif_, nullptr);
}

void GifBlockWriter::fail(const QString& reason) {
    throw ExportError(QStringLiteral("Cannot write the GIF: %1").arg(reason).toStdString());
}

void GifBlockWriter::check(int giflibResult) {
    if (giflibResult == GIF_OK) return;
    const int code = gif_ ? gif_->Error : 0;
    if (code == E_GIF_ERR_WRITE_FAILED) fail(out_.errorString());
    const char* message = GifErrorString(code);
    fail(QString::fromUtf8(message ? message : "giflib error"));
}

void GifBlockWriter::begin(QSize size, int loops) {
    shown_ = QImage(size, QImage::Format_RGB32);
    int error = 0;
    gif_ = EGifOpen(&out_, writeToDevice, &error);
    if (!gif_) fail(QStringLiteral("out of memory"));
    EGifSetGifVersion(gif_, true);
    // The palette's place is kept here at its largest.
    std::vector<GifColorType> placeholder(GifPalette::kSize, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(GifPalette::kSize, placeholder.data());
    const int result = EGifPutScreenDesc(gif_, size.width(), size.height(), 8, 0, map);
    GifFreeMapObject(map);
    check(result);
    // Browsers play a GIF once, and as many times again as the loop count
    // says, with 0 for ever.
    if (loops != 1) {
        static const GifByteType application[] = "NETSCAPE2.0";
        const int again = loops == 0 ? 0 : loops - 1;
        const GifByteType count[] = {1, GifByteType(again & 0xFF), GifByteType(again >> 8)};
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, 11, application));
        check(EGifPutExtensionBlock(gif_, 3, count));
        check(EGifPutExtensionTrailer(gif_));
    }
}

void GifBlockWriter::writeDelay(int centiseconds, bool transparent, bool cleared) {
    // Each picture stays as the next is drawn over it, or is cleared first,
    // on a clear background, so that its pixels can turn clear.
    const int dispose = cleared ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    const GifByteType control[] = {GifByteType(dispose << 2 | (transparent ? 1 : 0)),
                                   GifByteType(centiseconds & 0xFF), GifByteType(centiseconds >> 8),
                                   GifPalette::kTransparent};
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof control, control));
}

void GifBlockWriter::writeIndices(const QRect& rect, const std::vector<std::uint8_t>& indices,
                                  const std::vector<std::uint8_t>& alternatives, int colours,
                                  const std::vector<QRgb>* localPalette) {
    ColorMapObject* local = nullptr;
    if (localPalette) {
        std::vector<GifColorType> table(std::size_t(1) << bitsFor(int(localPalette->size())),
                                        GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < localPalette->size(); ++i) {
            const QRgb c = (*localPalette)[i];
            table[i] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
        local = GifMakeMapObject(int(table.size()), table.data());
    } else {
        // The codes start as narrow as the colours of this picture allow; the
        // global palette is larger only because it is filled in at the end.
        gif_->SColorMap->BitsPerPixel = bitsFor(colours);
        // giflib drops the palette of the picture before, rather than
        // freeing it, when this one has none of its own.
        if (gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
    }
    const int result =
        EGifPutImageDesc(gif_, rect.left(), rect.top(), rect.width(), rect.height(), false, local);
    if (local) GifFreeMapObject(local);
    check(result);
    // giflib has written the codes' size; the codes follow in blocks. Where
    // unchanged pixels may be drawn again, the picture is compressed three
    // ways and the shortest kept: each code choosing what makes the longest
    // string, every unchanged pixel drawn again, and every one clear. A
    // figure that moves over a still scene leaves a background that is one
    // colour when drawn throughout, where choosing code by code fills the
    // table with strings of clear and drawn pixels mixed that later pixels
    // rarely repeat; changes scattered all over are shortest clear. A way is
    // given up as soon as it is longer than the shortest so far.
    const int codeSize = bitsFor(colours);
    lzw_.compress(codeSize, indices.data(), alternatives.data(), indices.size(), codes_);
    if (alternatives != indices) {
        for (const std::vector<std::uint8_t>* all : {&alternatives, &indices}) {
            if (lzw_.compress(codeSize, all->data(), all->data(), all->size(), tried_,
                              codes_.size() - 1)) {
                codes_.swap(tried_);
            }
        }
    }
    for (std::size_t at = 0; at < codes_.size(); at += std::size_t(codes_[at]) + 1) {
        check(EGifPutCodeNext(gif_, &codes_[at]));
    }
    check(EGifPutCodeNext(gif_, nullptr));
}

void GifBlockWriter::addPicture(const QImage& image, std::int64_t centiseconds) {
    // On a clear background, each picture is whole: its clear pixels are clear
    // in the palette, and the picture before is cleared before it is drawn.
    const bool clear = palette_.clear();
    QRect rect = first_ || clear ? image.rect() : changedRect(image, shown_);
    if (rect.isEmpty()) rect = QRect(0, 0, 1, 1);  // the same picture again: one clear pixel
    const bool transparent = !first_ && !clear;

    const int firstDelay = int(std::min<std::int64_t>(centiseconds, kLongestDelay));
    const bool continued = centiseconds > firstDelay;
    const std::vector<std::uint8_t>& indices = palette_.indices();
    const std::vector<std::uint8_t>& alternatives = palette_.alternatives();
    switch (palette_.index(image, shown_, rect, transparent)) {
        case GifPalette::Kind::Global: {
            const int colours =
                std::max(*std::max_element(indices.begin(), indices.end()),
                         *std::max_element(alternatives.begin(), alternatives.end())) +
                1;
            writeDelay(firstDelay, transparent || clear, clear && !continued);
            writeIndices(rect, indices, alternatives, colours, nullptr);
            break;
        }
        case GifPalette::Kind::Local:
            writeDelay(firstDelay, transparent || clear, clear && !continued);
            writeIndices(rect, indices, alternatives, int(palette_.local().size()),
                         &palette_.local());
            break;
        case GifPalette::Kind::Reduced:
            writeDelay(firstDelay, clear, clear && !continued);
            writeIndices(rect, indices, alternatives, int(palette_.local().size()),
                         &palette_.local());
            break;
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        std::copy_n(reinterpret_cast<const QRgb*>(image.constScanLine(y)) + rect.left(),
                    rect.width(), reinterpret_cast<QRgb*>(shown_.scanLine(y)) + rect.left());
    }
    first_ = false;

    // The clear pictures of a long wait cover the screen on a clear
    // background, where the last of them is cleared with what is under it.
    const QRect nothingRect = clear ? image.rect() : QRect(0, 0, 1, 1);
    const std::vector<std::uint8_t> nothing(
        std::size_t(nothingRect.width()) * std::size_t(nothingRect.height()),
        GifPalette::kTransparent);
    for (std::int64_t left = centiseconds - firstDelay; left > 0;) {
        const int part = int(std::min<std::int64_t>(left, kLongestDelay));
        left -= part;
        writeDelay(part, true, clear && left == 0);
        writeIndices(nothingRect, nothing, nothing, 1, nullptr);
    }
}

void GifBlockWriter::finish() {
    int error = 0;
    const int result = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (result != GIF_OK) fail(out_.errorString());

    const std::vector<QRgb>& colours = palette_.global();
    QByteArray table(GifPalette::kSize * 3, '\0');
    for (std::size_t i = 0; i < colours.size(); ++i) {
        table[qsizetype(3 * i)] = char(qRed(colours[i]));
        table[qsizetype(3 * i + 1)] = char(qGreen(colours[i]));
        table[qsizetype(3 * i + 2)] = char(qBlue(colours[i]));
    }
    if (!out_.seek(kGlobalPaletteOffset) || out_.write(table) != table.size()) {
        fail(out_.errorString());
    }
}

}  // namespace quibbet::exporting
