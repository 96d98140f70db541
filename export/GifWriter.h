#pragma once

#include <QImage>
#include <QRect>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ExportOptions.h"
#include "FrameWriter.h"
#include "ImageFrames.h"

struct GifFileType;

namespace quibbet::cli {

// Animated GIF through giflib. GIF keeps hundredths of a second, so each
// picture is stored to start at its time on the timeline rounded to the
// nearest hundredth: the rounding never adds up, and every frame starts within
// 5 ms of its exact time. Only the rectangle that changed is stored, pixels in
// it that did not change are transparent, and the colours are those the
// pictures use, in one palette while they fit in it. Pictures are compressed on
// a thread of their own while the next frames are drawn.
class GifWriter : public FrameWriter {
public:
    GifWriter(const ExportOptions& options, QIODevice& out);
    ~GifWriter() override;

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    // A picture on its way to the compressing thread.
    struct Job {
        QImage image;
        std::int64_t startMs = 0;
        std::int64_t durationMs = 0;
        int index = 0;
        TextPosition marker;
        bool last = false;
    };

    void enqueue(Job job);
    void compressJobs();
    void stopCompressing();
    void writeImage(const Job& picture);
    void writeDelay(int centiseconds, bool transparent);
    void writeIndices(const QRect& rect, const std::vector<std::uint8_t>& indices, int colours,
                      const std::vector<QRgb>* localPalette);
    bool indexWithGlobalPalette(const QImage& image, const QRect& rect, bool transparent);
    bool indexWithLocalPalette(const QImage& image, const QRect& rect, bool transparent,
                               std::vector<QRgb>& palette);
    void check(int giflibResult);

    QIODevice& out_;
    bool loop_;
    ImageFrames frames_;
    GifFileType* gif_ = nullptr;

    QImage shown_;  // what a viewer shows after the pictures written so far
    bool first_ = true;
    std::vector<QRgb> palette_;  // index 0 is transparent
    std::unordered_map<QRgb, std::uint8_t> paletteIndex_;
    struct CachedColour {
        QRgb colour = 0;
        int index = -1;
    };
    std::array<CachedColour, 1024> colourCache_{};
    std::vector<std::uint8_t> indices_;

    struct ShortFrame {
        int index;
        TextPosition marker;
        std::int64_t durationMs;
        int storedCentiseconds;
    };
    std::vector<ShortFrame> shortFrames_;
    int shortFrameCount_ = 0;

    std::thread compressor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::exception_ptr failure_;
};

}  // namespace quibbet::cli
