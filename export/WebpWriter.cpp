/*
 * Turns timed pictures into an animated lossless WebP. Each frame goes through frames_, whose
 * callback hands pictures to addImage(), which appends ANMF chunks to chunks_; an opaque picture
 * after the first is cut down to the area that differs from canvas_. The output is written in
 * finish(), since the RIFF size and the alpha flag stand in front of the chunks and are known only
 * at the end. The encoded animation therefore stays in memory until then, and begin() must come
 * before the frames and finish() after them.
 */
#include "WebpWriter.h"

#include <webp/encode.h>

#include <QIODevice>
#include <cstring>

namespace quibbet::exporting {
namespace {

// A frame's duration and its place are 24-bit numbers; a RIFF's size is 32.
constexpr std::int64_t kLongestChunkMs = 0xFFFFFF;
// The 8 bytes taken off are the RIFF tag and its size field, which that size does not count.
constexpr qint64 kLargestFile = 0xFFFFFFFFLL - 8;

// Lowest byte first: 300 with a count of 3 gives 2C 01 00. Bytes above `count` are dropped, so
// callers keep values in range.
void putLittleEndian(QByteArray& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes += char((value >> (8 * i)) & 0xFF);
}

// The size field holds the length without the padding: a payload of 5 bytes is stored with size 5
// and takes 8 + 5 + 1 = 14 bytes.
void putChunk(QByteArray& bytes, const char* fourcc, const QByteArray& payload) {
    bytes.append(fourcc, 4);
    putLittleEndian(bytes, std::uint64_t(payload.size()), 4);
    bytes += payload;
    if (payload.size() % 2 != 0) bytes += '\0';
}

// The VP8L chunk of a lossless still WebP of `image` (ARGB32, not premultiplied).
QByteArray encodeLossless(const QImage& image) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        throw ExportError("libwebp is not usable");
    }
    // With lossless set, quality and method trade encoding time for size and leave the pixels
    // alone. exact keeps the colour of fully clear pixels, which libwebp may otherwise change.
    config.lossless = 1;
    config.quality = 50;
    config.method = 2;
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = image.width();
    picture.height = image.height();
    // A QRgb is a WebP ARGB pixel; the encoder copies what it keeps.
    picture.argb = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image.constBits()));
    // libwebp counts the stride in pixels, Qt in bytes; an ARGB32 pixel has four.
    picture.argb_stride = int(image.bytesPerLine() / 4);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture);
    // This copies the bytes, which must happen before the writer's memory is freed below.
    const QByteArray riff(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    if (!ok) {
        throw ExportError(picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY
                              ? "Cannot write the WebP: out of memory"
                              : "Cannot write the WebP: libwebp failed to encode a picture");
    }
    // RIFF, size, WEBP, then the chunks: a lossless picture is one VP8L.
    for (qsizetype at = 12; at + 8 <= riff.size();) {
        const qsizetype size =
            qsizetype(quint32(uchar(riff[at + 4])) | quint32(uchar(riff[at + 5])) << 8 |
                      quint32(uchar(riff[at + 6])) << 16 | quint32(uchar(riff[at + 7])) << 24);
        // The chunk keeps its own header and padding byte, so it can go into an ANMF chunk as it
        // is. Chunks of other kinds are stepped over.
        if (riff.mid(at, 4) == "VP8L") return riff.mid(at, 8 + size + size % 2);
        at += 8 + size + size % 2;
    }
    throw ExportError("Cannot write the WebP: libwebp gave no lossless picture");
}

// The smallest rectangle, at even coordinates as WebP places frames, outside
// which `a` and `b` are the same.
QRect changedArea(const QImage& a, const QImage& b) {
    // Both images must have the same size and four bytes per pixel, since rows of `b` are read
    // with the width of `a`.
    const int width = a.width();
    const auto same = [&](int y) {
        return std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(width) * 4) == 0;
    };
    int top = 0, bottom = a.height() - 1;
    while (top <= bottom && same(top)) ++top;
    // No row differs. Past this point row `top` does, which is what stops the next loop without a
    // bounds check.
    if (top > bottom) return {};
    while (same(bottom)) --bottom;
    // Each row is searched only outside the columns already known to differ. Changes in columns 3
    // to 6 of rows 5 to 7 end as left 2, top 4, right 6, bottom 7: an area 5 wide and 4 high.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        int l = 0;
        while (l < left && ra[l] == rb[l]) ++l;
        left = std::min(left, l);
        int r = width - 1;
        while (r > right && ra[r] == rb[r]) --r;
        right = std::max(right, r);
    }
    // ANMF stores half of x and y, so an odd start moves one pixel outwards; the right and bottom
    // edges need no rounding.
    left -= left % 2;
    top -= top % 2;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

// The callback uses members declared after frames_, such as canvas_ and chunks_, so it may run
// only once construction is over.
WebpWriter::WebpWriter(const ExportOptions& options, QIODevice& out)
    : out_(out),
      loops_(options.loops),
      background_(options.background.rgba()),
      frames_(options, [this](const TimedImage& image) { addImage(image); }) {}

void WebpWriter::begin(const AnimationSummary& summary) {
    frames_.begin(summary);
    // The size is asked for after frames_.begin(), which gets the summary, and is checked before a
    // picture is encoded.
    size_ = frames_.pixelSize();
    if (size_.width() > WEBP_MAX_DIMENSION || size_.height() > WEBP_MAX_DIMENSION) {
        throw ExportError(QStringLiteral("a WebP is at most %1 pixels wide and high, and the "
                                         "pictures would be %2 x %3; --size sets a smaller area")
                              .arg(WEBP_MAX_DIMENSION)
                              .arg(size_.width())
                              .arg(size_.height())
                              .toStdString());
    }
}

void WebpWriter::addFrame(const ExportFrame& frame) { frames_.add(frame); }

void WebpWriter::addChunk(const QRect& area, const QByteArray& bitstream, std::int64_t durationMs,
                          bool blend, bool cleared) {
    // An area at (2, 4) of 5 x 4 pixels is stored as 1, 2, 4, 3: halved positions, then sizes less
    // one. An empty area would wrap round here, so callers pass at least one pixel.
    QByteArray frame;
    putLittleEndian(frame, std::uint64_t(area.x() / 2), 3);
    putLittleEndian(frame, std::uint64_t(area.y() / 2), 3);
    putLittleEndian(frame, std::uint64_t(area.width() - 1), 3);
    putLittleEndian(frame, std::uint64_t(area.height() - 1), 3);
    putLittleEndian(frame, std::uint64_t(durationMs), 3);
    // Bit 1 set means that the pixels replace those under them, bit 0 that the area is cleared
    // afterwards.
    frame += char((blend ? 0 : 2) | (cleared ? 1 : 0));
    frame += bitstream;
    putChunk(chunks_, "ANMF", frame);
    // The 64 bytes kept back cover the 36 that finish() counts in front of the chunks: WEBP (4),
    // VP8X (18) and ANIM (14).
    if (chunks_.size() > kLargestFile - 64) {
        throw ExportError("Cannot write the WebP: it would be larger than 4 GiB");
    }
}

void WebpWriter::addImage(const TimedImage& image) {
    QImage picture = image.image.convertToFormat(QImage::Format_ARGB32);
    picture.setDevicePixelRatio(1);
    // Pictures that let what is under them show are stored whole, and each
    // is cleared before the next is drawn, so that its pixels can turn clear.
    const bool clear = image.image.hasAlphaChannel();
    alpha_ = alpha_ || clear;
    QRect area = canvas_.isNull() || clear ? picture.rect() : changedArea(canvas_, picture);
    // A picture the same as the one before still gets its own time.
    if (area.isEmpty()) area = QRect(0, 0, 1, 1);
    // A duration over the 24-bit limit is split: 20,000,000 ms becomes 16,777,215 and 3,222,785.
    // Only the last part clears the canvas, or the picture would vanish during its own time.
    std::int64_t left = image.durationMs;
    const std::int64_t first = std::min(left, kLongestChunkMs);
    left -= first;
    addChunk(area, encodeLossless(picture.copy(area)), first, false, clear && left == 0);
    // A longer wait goes on under clear pixels, which change nothing.
    const QRect nothingArea = clear ? picture.rect() : QRect(0, 0, 1, 1);
    // The clear pixels are encoded again only when their size changes. They have alpha themselves,
    // so the file's alpha flag must be set even if the pictures are opaque.
    if (left > 0 && (nothing_.isEmpty() || nothingSize_ != nothingArea.size())) {
        QImage pixels(nothingArea.size(), QImage::Format_ARGB32);
        pixels.fill(Qt::transparent);
        nothing_ = encodeLossless(pixels);
        nothingSize_ = nothingArea.size();
        alpha_ = true;
    }
    while (left > 0) {
        const std::int64_t part = std::min(left, kLongestChunkMs);
        left -= part;
        addChunk(nothingArea, nothing_, part, true, clear && left == 0);
    }
    // The next call compares its picture with this one.
    canvas_ = std::move(picture);
}

void WebpWriter::finish(std::vector<Diagnostic>&) {
    // This must come first: a picture that it still delivers adds to chunks_ and may set alpha_,
    // and both go into the header.
    frames_.finish();
    QByteArray header;
    QByteArray vp8x;
    // Four bytes cover the flags and the 24 reserved bits after them.
    putLittleEndian(vp8x, (alpha_ ? 0x10 : 0) | 0x02, 4);  // alpha, animation
    putLittleEndian(vp8x, std::uint64_t(size_.width() - 1), 3);
    putLittleEndian(vp8x, std::uint64_t(size_.height() - 1), 3);
    QByteArray anim;
    // The bytes come out as blue, green, red, alpha.
    putLittleEndian(anim,
                    qBlue(background_) | qGreen(background_) << 8 | qRed(background_) << 16 |
                        std::uint64_t(qAlpha(background_)) << 24,
                    4);
    // The times it plays, 0 for ever.
    putLittleEndian(anim, std::uint64_t(loops_), 2);
    QByteArray body = "WEBP";
    putChunk(body, "VP8X", vp8x);
    putChunk(body, "ANIM", anim);
    header = "RIFF";
    // The size counts everything after this field, including the WEBP tag.
    putLittleEndian(header, std::uint64_t(body.size() + chunks_.size()), 4);
    if (out_.write(header) != header.size() || out_.write(body) != body.size() ||
        out_.write(chunks_) != chunks_.size()) {
        throw ExportError(
            QStringLiteral("Cannot write the WebP: %1").arg(out_.errorString()).toStdString());
    }
}

}  // namespace quibbet::exporting
