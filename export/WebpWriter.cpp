#include "WebpWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <QIODevice>
#include <climits>

namespace quibbet::exporting {

WebpWriter::WebpWriter(const ExportOptions& options, QIODevice& out)
    : out_(out),
      loop_(options.loop),
      frames_(options, [this](const TimedImage& image) { addImage(image); }) {}

WebpWriter::~WebpWriter() {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
}

void WebpWriter::begin(const AnimationSummary& summary) {
    frames_.begin(summary);
    const QSize size = frames_.pixelSize();
    if (size.width() > WEBP_MAX_DIMENSION || size.height() > WEBP_MAX_DIMENSION) {
        throw ExportError(QStringLiteral("a WebP is at most %1 pixels wide and high, and the "
                                         "pictures would be %2 x %3; --size sets a smaller area")
                              .arg(WEBP_MAX_DIMENSION)
                              .arg(size.width())
                              .arg(size.height())
                              .toStdString());
    }
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw ExportError("libwebp is not usable");
    options.anim_params.loop_count = loop_ ? 0 : 1;
    encoder_ = WebPAnimEncoderNew(size.width(), size.height(), &options);
    if (!encoder_) throw ExportError("Cannot write the WebP: out of memory");
}

void WebpWriter::addFrame(const ExportFrame& frame) { frames_.add(frame); }

void WebpWriter::addImage(const TimedImage& image) {
    // The encoder counts time in an int of milliseconds.
    if (cut_) return;
    if (image.startMs + image.durationMs > INT_MAX) {
        cut_ = true;
        cutAt_ = image.first;
        end_ = image.startMs;
        return;
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw ExportError("libwebp is not usable");
    config.lossless = 1;
    config.quality = 50;
    config.method = 2;

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw ExportError("libwebp is not usable");
    picture.use_argb = 1;
    picture.width = image.image.width();
    picture.height = image.image.height();
    // A QRgb is a WebP ARGB pixel; the encoder copies what it keeps.
    picture.argb = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image.image.constBits()));
    picture.argb_stride = int(image.image.bytesPerLine() / 4);
    if (!WebPAnimEncoderAdd(encoder_, &picture, int(image.startMs), &config)) {
        throw ExportError(std::string("Cannot write the WebP: ") +
                          WebPAnimEncoderGetError(encoder_));
    }
    end_ = image.startMs + image.durationMs;
}

void WebpWriter::finish(std::vector<Diagnostic>& warnings) {
    frames_.finish();
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAdd(encoder_, nullptr, int(end_), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data)) {
        throw ExportError(std::string("Cannot write the WebP: ") +
                          WebPAnimEncoderGetError(encoder_));
    }
    const auto size = qint64(data.size);
    const qint64 written = out_.write(reinterpret_cast<const char*>(data.bytes), size);
    WebPDataClear(&data);
    if (written != size) {
        throw ExportError(
            QStringLiteral("Cannot write the WebP: %1").arg(out_.errorString()).toStdString());
    }
    if (cut_) {
        warnings.push_back({Diagnostic::Severity::Warning, cutAt_.marker,
                            QStringLiteral("a WebP holds %1 ms at most; frame %2 and those after "
                                           "it start later and are left out")
                                .arg(INT_MAX)
                                .arg(cutAt_.index)});
    }
}

}  // namespace quibbet::exporting
