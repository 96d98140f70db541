#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QIODevice>
#include <cstring>

#include "TextCodec.h"

namespace quibbet::exporting {
namespace {

// An MP4 stores each frame's duration in 32 bits, and its muxer takes less
// than 2^31 - 1 ms; a picture that stays longer is stored again, unchanged,
// when that time is up.
constexpr std::int64_t kLongestFrameMs = 0x7ffffffe;

// The widest and highest picture that both encoders take.
constexpr int kLargestSide = 16384;

// A key frame at least this often, so that a player can seek.
constexpr int kFramesBetweenKeyFrames = 120;

const AVRational kMilliseconds{1, 1000};

QString formatName(ExportFormat format) {
    return format == ExportFormat::Mp4 ? QStringLiteral("MP4") : QStringLiteral("WebM");
}

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

class Dictionary {
public:
    ~Dictionary() { av_dict_free(&entries_); }
    void set(const char* key, const char* value) { av_dict_set(&entries_, key, value, 0); }
    AVDictionary** get() { return &entries_; }

private:
    AVDictionary* entries_ = nullptr;
};

}  // namespace

VideoWriter::VideoWriter(const ExportOptions& options, QIODevice& out)
    : out_(out),
      format_(options.format),
      background_(options.background),
      frames_(options, [this](const TimedImage& image) { addImage(image); }) {
    // The libraries' remarks (the encoder's settings, its statistics) would
    // mix with the export's own messages; their errors come back as codes.
    av_log_set_level(AV_LOG_QUIET);
}

VideoWriter::~VideoWriter() {
    sws_freeContext(converter_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (muxer_) {
        avio_closep(&muxer_->pb);
        avformat_free_context(muxer_);
    }
}

void VideoWriter::fail(const QString& what, int code) const {
    QString message = QStringLiteral("Cannot write the %1: %2").arg(formatName(format_), what);
    if (code < 0) message += QStringLiteral(" (%1)").arg(errorText(code));
    throw ExportError(message.toStdString());
}

void VideoWriter::failInTemporaryFolder(const QString& what, int code) const {
    fail(QStringLiteral("%1%2, in the temporary folder %3 ($TMPDIR)")
             .arg(what, code < 0 ? QStringLiteral(" (%1)").arg(errorText(code)) : QString(),
                  shownFileName(QDir::tempPath())),
         0);
}

void VideoWriter::begin(const AnimationSummary& summary) {
    frames_.begin(summary);
    // An odd side gets one more pixel.
    const ImageFrames::Fits fits = [](qint64 wide, qint64 high) {
        return ((wide + 1) & ~1) <= kLargestSide && ((high + 1) & ~1) <= kLargestSide;
    };
    if (!frames_.fit(fits)) {
        throw ExportError(QStringLiteral("a video is at most %1 pixels wide and high: %2")
                              .arg(kLargestSide)
                              .arg(frames_.tooLarge(fits))
                              .toStdString());
    }
    const QSize size = frames_.pixelSize();
    const QSize even((size.width() + 1) & ~1, (size.height() + 1) & ~1);
    if (even != size) {
        padded_ = QImage(even, QImage::Format_RGB32);
        if (padded_.isNull()) fail(QStringLiteral("out of memory"), 0);
        padded_.fill(background_);
    }
    openEncoder();
    openMuxer();
}

void VideoWriter::openEncoder() {
    const bool mp4 = format_ == ExportFormat::Mp4;
    const char* name = mp4 ? "libx264" : "libvpx-vp9";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        fail(QStringLiteral("this FFmpeg has no %1 encoder").arg(QLatin1String(name)), 0);
    }
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!encoder_ || !frame_ || !packet_) fail(QStringLiteral("out of memory"), 0);

    const QSize size = padded_.isNull() ? frames_.pixelSize() : padded_.size();
    encoder_->width = size.width();
    encoder_->height = size.height();
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = kMilliseconds;
    encoder_->gop_size = kFramesBetweenKeyFrames;
    // Without reordering, a frame's decoding time is its start: no edit list,
    // and every player starts at the first frame.
    encoder_->max_b_frames = 0;
    encoder_->thread_count = 0;
    // Pictures are sRGB; they are converted with BT.709's coefficients, and
    // the video says so, so that players turn them back the same way.
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->colorspace = AVCOL_SPC_BT709;
    encoder_->color_primaries = AVCOL_PRI_BT709;
    encoder_->color_trc = AVCOL_TRC_IEC61966_2_1;

    Dictionary settings;
    if (mp4) {
        // Text keeps its edges: the deblocking filter smears them into
        // ghosts beside each glyph, and so does a coarser quality. Measured
        // on text art with CJK and emoji, quality 18 with the filter puts one
        // pixel in 300 to 1,200 further than 32 of 255 from the drawing, 14
        // without it none, for files a sixth larger. Every H.264 decoder
        // takes a stream without the filter.
        settings.set("preset", "medium");
        settings.set("tune", "animation");
        settings.set("crf", "14");
        settings.set("x264-params", "no-deblock=1");
    } else {
        // Constant quality: the bit rate follows what the frames need. The
        // real-time speed is ten times that of the "good" one on text art,
        // for files a sixth larger and the same sharpness.
        encoder_->bit_rate = 0;
        settings.set("crf", "24");
        settings.set("deadline", "realtime");
        settings.set("cpu-used", "8");
        settings.set("row-mt", "1");
    }
    if (format_ == ExportFormat::Mp4) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The same animation gives the same bytes: no version strings, no
    // random identifiers.
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    int code = avcodec_open2(encoder_, codec, settings.get());
    if (code < 0) {
        fail(QStringLiteral("the %1 encoder does not take %2 x %3 pixels")
                 .arg(QLatin1String(name))
                 .arg(size.width())
                 .arg(size.height()),
             code);
    }

    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = size.width();
    frame_->height = size.height();
    frame_->color_range = encoder_->color_range;
    frame_->colorspace = encoder_->colorspace;
    frame_->color_primaries = encoder_->color_primaries;
    frame_->color_trc = encoder_->color_trc;
    code = av_frame_get_buffer(frame_, 0);
    if (code < 0) fail(QStringLiteral("out of memory"), code);

    // Same size, so no scaling: only the colours and the chroma's halving.
    converter_ =
        sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(), size.height(),
                       AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                       nullptr, nullptr, nullptr);
    if (!converter_) fail(QStringLiteral("cannot convert the pictures' colours"), 0);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(converter_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

void VideoWriter::openMuxer() {
    if (!file_.open()) {
        failInTemporaryFolder(
            QStringLiteral("cannot create a temporary file: %1").arg(file_.errorString()), 0);
    }
    const QByteArray path = file_.fileName().toLocal8Bit();
    const char* container = format_ == ExportFormat::Mp4 ? "mp4" : "webm";
    int code = avformat_alloc_output_context2(&muxer_, nullptr, container, path.constData());
    if (code < 0) fail(QStringLiteral("no %1 muxer").arg(QLatin1String(container)), code);
    // WebM's track identifier is random otherwise.
    muxer_->flags |= AVFMT_FLAG_BITEXACT;
    stream_ = avformat_new_stream(muxer_, nullptr);
    if (!stream_) fail(QStringLiteral("out of memory"), 0);
    stream_->time_base = kMilliseconds;
    code = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (code < 0) fail(QStringLiteral("out of memory"), code);
    code = avio_open(&muxer_->pb, path.constData(), AVIO_FLAG_WRITE);
    if (code < 0)
        failInTemporaryFolder(QStringLiteral("cannot open %1").arg(file_.fileName()), code);

    Dictionary settings;
    if (format_ == ExportFormat::Mp4) {
        // The index goes first, so that a browser can start playing while
        // the rest loads; times stay in milliseconds.
        settings.set("movflags", "+faststart");
        settings.set("video_track_timescale", "1000");
    }
    code = avformat_write_header(muxer_, settings.get());
    if (code < 0) fail(QStringLiteral("cannot write its header"), code);
}

void VideoWriter::addFrame(const ExportFrame& frame) { frames_.add(frame); }

void VideoWriter::addImage(const TimedImage& image) {
    const QImage* source = &image.image;
    if (!padded_.isNull()) {
        const qsizetype row = image.image.bytesPerLine();
        for (int y = 0; y < image.image.height(); ++y) {
            std::memcpy(padded_.scanLine(y), image.image.constScanLine(y), std::size_t(row));
        }
        source = &padded_;
    }
    const int code = av_frame_make_writable(frame_);
    if (code < 0) fail(QStringLiteral("out of memory"), code);
    const std::uint8_t* const planes[] = {source->constBits()};
    const int strides[] = {int(source->bytesPerLine())};
    sws_scale(converter_, planes, strides, 0, source->height(), frame_->data, frame_->linesize);

    std::int64_t start = image.startMs;
    std::int64_t left = image.durationMs;
    do {
        const std::int64_t piece = std::min(left, kLongestFrameMs);
        encode(start, piece);
        start += piece;
        left -= piece;
    } while (left > 0);
}

void VideoWriter::encode(std::int64_t startMs, std::int64_t durationMs) {
    frame_->pts = startMs;
    durations_[startMs] = durationMs;
    send(frame_);
}

void VideoWriter::send(const AVFrame* frame) {
    int code = avcodec_send_frame(encoder_, frame);
    if (code < 0) fail(QStringLiteral("the encoder refused a frame"), code);
    for (;;) {
        code = avcodec_receive_packet(encoder_, packet_);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
        if (code < 0) fail(QStringLiteral("the encoder failed"), code);
        const auto duration = durations_.find(packet_->pts);
        if (duration != durations_.end()) {
            packet_->duration = duration->second;
            durations_.erase(durations_.begin(), std::next(duration));
        }
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        code = av_interleaved_write_frame(muxer_, packet_);
        if (code < 0) failInTemporaryFolder(QStringLiteral("cannot write a frame"), code);
    }
}

void VideoWriter::finish(std::vector<Diagnostic>&) {
    frames_.finish();
    send(nullptr);
    int code = av_write_trailer(muxer_);
    if (code < 0) failInTemporaryFolder(QStringLiteral("cannot write its end"), code);
    code = avio_closep(&muxer_->pb);
    if (code < 0)
        failInTemporaryFolder(QStringLiteral("cannot write %1").arg(file_.fileName()), code);
    copyToOutput();
}

void VideoWriter::copyToOutput() {
    // The muxer wrote through its own handle; read what it left.
    file_.seek(0);
    QByteArray chunk;
    for (;;) {
        chunk = file_.read(qint64(1) << 20);
        if (chunk.isEmpty()) break;
        if (out_.write(chunk) != chunk.size()) fail(out_.errorString(), 0);
    }
    if (file_.error() != QFileDevice::NoError) fail(file_.errorString(), 0);
}

}  // namespace quibbet::exporting
