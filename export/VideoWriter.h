#pragma once

#include <QImage>
#include <QTemporaryFile>
#include <cstdint>
#include <map>

#include "ExportOptions.h"
#include "FrameWriter.h"
#include "ImageFrames.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace quibbet::exporting {

// A video through FFmpeg's libraries: VP9 in WebM or H.264 in MP4, yuv420p,
// which browsers and common players take. Pictures keep their time to the
// millisecond: each is stamped with its exact start (a time base of 1/1000,
// variable frame timing, nothing resampled to a fixed rate), the last one
// lasts its delay, and the video is as long as the animation. A picture of
// odd width or height gets one more column or row in the background colour.
class VideoWriter : public FrameWriter {
public:
    VideoWriter(const ExportOptions& options, QIODevice& out);
    ~VideoWriter() override;

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    void openEncoder();
    void openMuxer();
    void addImage(const TimedImage& image);
    void encode(std::int64_t startMs, std::int64_t durationMs);
    // Hands a frame to the encoder (nullptr: the end) and writes what it gives back.
    void send(const AVFrame* frame);
    void copyToOutput();
    [[noreturn]] void fail(const QString& what, int code) const;
    // A failure of the temporary file, which names the temporary folder:
    // $TMPDIR full, or not there, while OUT's own folder may have room.
    [[noreturn]] void failInTemporaryFolder(const QString& what, int code) const;

    QIODevice& out_;
    ExportFormat format_;
    QColor background_;
    ImageFrames frames_;

    // The muxer writes to a file of its own, which it reads again to move the
    // MP4's index to the front; it is copied to the output at the end.
    QTemporaryFile file_;
    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwsContext* converter_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;

    QImage padded_;                                   // even-sized, when the pictures are not
    std::map<std::int64_t, std::int64_t> durations_;  // of the frames the encoder holds, by start
};

}  // namespace quibbet::exporting
