// Pictures too large to make: the message names the option that made them so.
#include <gtest/gtest.h>

#include <QBuffer>
#include <ostream>
#include <string>

#include "ImageFrames.h"
#include "VideoWriter.h"

namespace quibbet::exporting {
namespace {

// Checks the error that begin() throws when an animation's pictures would be too large, and above
// all which option its text blames. Each row holds a play area, a padding, a scale and the exact
// text expected; one parameterised test turns the row into ExportOptions and an AnimationSummary,
// hands them to begin() of VideoWriter or ImageFrames, and compares what was caught. The test
// passes no frame on, so a row can name sizes that could never be drawn.
struct TooLarge {
    const char* name;
    ExportFormat format;
    QSize area;  // the play area, in pixels
    // Added on both sides before the scale multiplies: 10000 with padding 5 at scale 2 is (10000 +
    // 2 * 5) * 2 = 20020.
    int padding;
    int scale;
    // The whole text of the ExportError, or empty where begin() must not throw one.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row's own
// namespace; a failure then shows the name instead of raw bytes.
void PrintTo(const TooLarge& row, std::ostream* out) { *out << row.name; }

class PicturesTooLarge : public testing::TestWithParam<TooLarge> {};

TEST_P(PicturesTooLarge, NameWhatMadeThemSo) {
    const TooLarge& row = GetParam();
    ExportOptions options;
    options.format = row.format;
    options.background = Qt::white;
    options.text = Qt::black;
    options.padding = row.padding;
    options.scale = row.scale;
    AnimationSummary summary;
    summary.frames = 1;
    summary.largest = row.area;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Stays empty when nothing is thrown, which is what the row that fits expects.
    std::string message;
    try {
        // Webm alone goes to the video writer; the Gif, Png and Webp rows test ImageFrames.
        if (row.format == ExportFormat::Webm) {
            VideoWriter(options, out).begin(summary);
        } else {
            ImageFrames(options, [](const TimedImage&) {}).begin(summary);
        }
    } catch (const ExportError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, row.message);
}

// The rows tell apart options that are too much only together from options that are each too much.
// An area of 3500 is 4900 with padding 700 and 7000 at scale 2, both below the 8192 that fits, but
// 9800 with the two: "with". An area of 7000 is already 9000 or 14000 with one of them: "and". The
// row names become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Options, PicturesTooLarge,
    testing::Values(
        TooLarge{"TheLargestThatFits", ExportFormat::Gif, {8192, 8192}, 0, 1, ""},
        TooLarge{"ThePlayArea",
                 ExportFormat::Gif,
                 {10000, 10000},
                 0,
                 1,
                 "the pictures would be 10000 x 10000 pixels, too large; --size sets a smaller "
                 "play area"},
        TooLarge{"ThePlayAreaEvenAtAScale",
                 ExportFormat::Png,
                 {10000, 10000},
                 5,
                 2,
                 "the pictures would be 20020 x 20020 pixels, too large; --size sets a smaller "
                 "play area"},
        // A line of a billion columns would overflow an int at its scale.
        TooLarge{"AVeryLongLine",
                 ExportFormat::Gif,
                 {1 << 30, 20},
                 0,
                 8,
                 "the pictures would be 8589934592 x 160 pixels, too large; --size sets a "
                 "smaller play area"},
        TooLarge{"TheScale",
                 ExportFormat::Gif,
                 {4000, 4000},
                 0,
                 4,
                 "the pictures would be 16000 x 16000 pixels, too large; --scale 4 makes them "
                 "so; a smaller scale fits"},
        TooLarge{"ThePadding",
                 ExportFormat::Webp,
                 {8000, 8000},
                 200,
                 1,
                 "the pictures would be 8400 x 8400 pixels, too large; --padding 200 makes "
                 "them so; less padding fits"},
        TooLarge{"PaddingAndScaleTogether",
                 ExportFormat::Gif,
                 {3500, 3500},
                 700,
                 2,
                 "the pictures would be 9800 x 9800 pixels, too large; --padding 700 with "
                 "--scale 2 makes them so; less of either fits"},
        TooLarge{"PaddingAndScaleEachAlone",
                 ExportFormat::Gif,
                 {7000, 7000},
                 1000,
                 2,
                 "the pictures would be 18000 x 18000 pixels, too large; --padding 1000 and "
                 "--scale 2 make them so; less of both fits"},
        TooLarge{"AVideosPlayArea",
                 ExportFormat::Webm,
                 {16385, 10},
                 0,
                 1,
                 "a video is at most 16384 pixels wide and high: the pictures would be 16385 x "
                 "10 pixels, too large; --size sets a smaller play area"},
        TooLarge{"AVideosScale",
                 ExportFormat::Webm,
                 {5000, 100},
                 0,
                 4,
                 "a video is at most 16384 pixels wide and high: the pictures would be 20000 x "
                 "400 pixels, too large; --scale 4 makes them so; a smaller scale fits"},
        TooLarge{"AVideosPadding",
                 ExportFormat::Webm,
                 {16000, 100},
                 300,
                 1,
                 "a video is at most 16384 pixels wide and high: the pictures would be 16600 x "
                 "700 pixels, too large; --padding 300 makes them so; less padding fits"}),
    [](const testing::TestParamInfo<TooLarge>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet::exporting
