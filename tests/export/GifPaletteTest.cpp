// The GIF's colours past what one palette holds: pictures written by the
// block writer and decoded by ImageMagick, which shares no code with it, come
// back exact while their colours fit in a palette and close otherwise.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <random>
#include <vector>

#include "GifBlockWriter.h"
#include "GifPalette.h"

namespace quibbet::exporting {
namespace {

constexpr int kSide = 32;  // 1024 pixels

// One picture: its top `rows` rows (all when kSide) drawn again with
// `colours` colours of the set `set`; the rest as the picture before it.
struct Step {
    int set;
    int colours;
    int rows;
    GifPalette::Kind kind;
};

struct PaletteCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

// Colours of different sets all differ.
QRgb colour(int set, int i) { return qRgb(i & 0xFF, set * 50 + (i >> 8), 0x80); }

QImage draw(const QImage& before, const Step& step) {
    QImage image = before.isNull() ? QImage(kSide, kSide, QImage::Format_RGB32) : before.copy();
    for (int y = 0; y < step.rows; ++y) {
        for (int x = 0; x < kSide; ++x) {
            image.setPixel(x, y, colour(step.set, (y * kSide + x) % step.colours));
        }
    }
    return image;
}

// A reduced colour keeps three bits of red and green and two of blue.
bool close(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 31 && std::abs(qGreen(a) - qGreen(b)) <= 31 &&
           std::abs(qBlue(a) - qBlue(b)) <= 63;
}

class GifColours : public testing::TestWithParam<PaletteCase> {};

TEST_P(GifColours, ComeBackAsThePicturesHadThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QImage> pictures;
    for (const Step& step : GetParam().steps) {
        pictures.push_back(draw(pictures.empty() ? QImage() : pictures.back(), step));
    }

    // Which palette each picture takes.
    const QRgb background = qRgb(255, 255, 255);
    GifPalette palette(background);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QImage& shown = i == 0 ? pictures[0] : pictures[i - 1];
        EXPECT_EQ(palette.index(pictures[i], shown, pictures[i].rect(), i > 0),
                  GetParam().steps[i].kind)
            << "picture " << i;
        EXPECT_LE(palette.global().size(), std::size_t(GifPalette::kSize));
    }

    // What a viewer shows.
    QFile file(dir.filePath("t.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    GifBlockWriter gif(file, background);
    gif.begin(QSize(kSide, kSide), false);
    for (const QImage& picture : pictures) gif.addPicture(picture, 10);
    gif.finish();
    file.close();

    QProcess convert;
    convert.start("convert", {dir.filePath("t.gif"), "-coalesce", dir.filePath("f-%d.png")});
    ASSERT_TRUE(convert.waitForFinished(-1));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    bool reduced = false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        const QImage decoded = QImage(dir.filePath(QStringLiteral("f-%1.png").arg(i)))
                                   .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(decoded.size(), pictures[i].size());
        // What a reduced picture drew stays approximate where later ones keep it.
        reduced = reduced || GetParam().steps[i].kind == GifPalette::Kind::Reduced;
        int wrong = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const QRgb want = pictures[i].pixel(x, y), got = decoded.pixel(x, y);
                wrong += reduced ? !close(want, got) : want != got;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("f-%1.png").arg(pictures.size()))));
}

using Kind = GifPalette::Kind;

INSTANTIATE_TEST_SUITE_P(
    Gif, GifColours,
    testing::Values(
        PaletteCase{"FewColoursShareTheGlobalPalette",
                    {{0, 100, kSide, Kind::Global}, {1, 100, 16, Kind::Global}}},
        PaletteCase{"TheGlobalPaletteHolds255Colours", {{0, 255, kSide, Kind::Global}}},
        PaletteCase{"KnownColoursStayGlobalOnceItIsFull",
                    {{0, 255, kSide, Kind::Global}, {0, 128, 16, Kind::Global}}},
        PaletteCase{"NewColoursPastAFullGlobalPaletteGetTheirOwn",
                    {{0, 255, kSide, Kind::Global}, {1, 200, 16, Kind::Local}}},
        PaletteCase{"APaletteOfItsOwnHolds255Colours",
                    {{0, 255, kSide, Kind::Global}, {1, 255, 16, Kind::Local}}},
        PaletteCase{
            "GlobalAgainAfterAPaletteOfItsOwn",
            {{0, 255, kSide, Kind::Global}, {1, 200, 16, Kind::Local}, {0, 50, 8, Kind::Global}}},
        PaletteCase{"256NewColoursAreReduced",
                    {{0, 255, kSide, Kind::Global}, {1, 256, 16, Kind::Reduced}}},
        PaletteCase{"256ColoursInTheFirstPictureAreReduced", {{0, 256, kSide, Kind::Reduced}}},
        PaletteCase{"AThousandColoursAreReduced",
                    {{0, 1000, kSide, Kind::Reduced}, {1, 10, 4, Kind::Global}}}),
    [](const testing::TestParamInfo<PaletteCase>& info) { return info.param.name; });

// Pictures whose codes run long, fill the code table again and again at the
// narrowest and the widest codes, and leave many unchanged pixels between
// changed ones, each of which the compressor may leave clear or draw again:
// whatever it chooses, ImageMagick shows each picture exactly.
struct CodesCase {
    const char* name;
    // Per picture: how many colours, and the percentage of pixels drawn anew.
    std::vector<std::pair<int, int>> steps;
};

void PrintTo(const CodesCase& c, std::ostream* os) { *os << c.name; }

class GifCodes : public testing::TestWithParam<CodesCase> {};

TEST_P(GifCodes, ComeBackExactWhateverTheCompressorChooses) {
    constexpr int kWide = 200, kHigh = 150;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 random(7);
    std::vector<QImage> pictures;
    QImage image(kWide, kHigh, QImage::Format_RGB32);
    image.fill(colour(0, 0));
    for (const auto& [colours, percent] : GetParam().steps) {
        for (int y = 0; y < kHigh; ++y) {
            for (int x = 0; x < kWide; ++x) {
                if (int(random() % 100) < percent) {
                    image.setPixel(x, y, colour(0, int(random() % unsigned(colours))));
                }
            }
        }
        pictures.push_back(image.copy());
    }

    QFile file(dir.filePath("t.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    GifBlockWriter gif(file, qRgb(255, 255, 255));
    gif.begin(QSize(kWide, kHigh), false);
    for (const QImage& picture : pictures) gif.addPicture(picture, 10);
    gif.finish();
    file.close();

    QProcess convert;
    convert.start("convert", {dir.filePath("t.gif"), "-coalesce", dir.filePath("f-%d.png")});
    ASSERT_TRUE(convert.waitForFinished(-1));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QImage decoded = QImage(dir.filePath(QStringLiteral("f-%1.png").arg(i)))
                                   .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(decoded.size(), pictures[i].size());
        int wrong = 0;
        for (int y = 0; y < kHigh; ++y) {
            for (int x = 0; x < kWide; ++x) wrong += decoded.pixel(x, y) != pictures[i].pixel(x, y);
        }
        EXPECT_EQ(wrong, 0) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gif, GifCodes,
    testing::Values(
        CodesCase{"RunsOfOneColourWithAFewPixelsChanged", {{1, 100}, {2, 1}, {2, 1}}},
        CodesCase{"TwoColoursFillTheTableAtTheNarrowestCodes", {{2, 100}, {3, 50}, {3, 10}}},
        CodesCase{"ManyColoursWidenTheCodesToTwelveBits", {{200, 100}, {200, 50}, {200, 5}}}),
    [](const testing::TestParamInfo<CodesCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quibbet::exporting
