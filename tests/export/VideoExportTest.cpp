// quibbet-cli export to WebM and MP4, read back with FFmpeg's own programs:
// ffprobe for each frame's time and the video's length, ffmpeg for the
// pictures, which are compared with the play area's drawing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "Check.h"
#include "DesignFonts.h"
#include "FrameDrawing.h"
#include "InFolder.h"
#include "QtTestEnvironment.h"
#include "TextCodec.h"

namespace {

using quibbet::InFolder;
using quibbet::Result;

const auto* const environment = quibbet::addQtTestEnvironment<QGuiApplication>();

// How far a decoded picture is from the drawing. The codecs soften edges a
// little and shift colours by a level or two: measured here, luma differs by
// 1.7 of 255 on average, no pixel in 5,000 by more than 32, and the mean
// colour by up to 2 levels. A frame compared with the next frame's drawing
// has 4 % of its pixels more than 32 apart.
struct Difference {
    double meanLuma = 0;         // mean absolute difference, 0-255
    double farPixels = 0;        // share of pixels whose luma is more than kFar apart
    double meanColour[3] = {0};  // mean signed difference of red, green and blue
    static constexpr int kFar = 32;
};

double luma(QRgb pixel) {
    return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

Difference difference(const QImage& decoded, const QImage& drawn) {
    Difference d;
    const QImage a = decoded.convertToFormat(QImage::Format_RGB32);
    const QImage b = drawn.convertToFormat(QImage::Format_RGB32);
    long far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const double dl = std::abs(luma(p) - luma(q));
            d.meanLuma += dl;
            if (dl > Difference::kFar) ++far;
            d.meanColour[0] += qRed(p) - qRed(q);
            d.meanColour[1] += qGreen(p) - qGreen(q);
            d.meanColour[2] += qBlue(p) - qBlue(q);
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.meanLuma /= pixels;
    d.farPixels = double(far) / pixels;
    for (double& c : d.meanColour) c /= pixels;
    return d;
}

// Each frame of `text` as the play area draws it on an `area`, in a picture
// of `size`.
std::vector<QImage> drawnFrames(const QByteArray& text, const quibbet::FrameStyle& style,
                                QSize area, QSize size) {
    std::vector<QImage> drawn;
    quibbet::checkAnimation(text, [&](const quibbet::CheckedFrame& frame) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(style.background);
        QPainter painter(&image);
        quibbet::drawFrame(painter, QRect(QPoint(0, 0), area),
                           quibbet::decodeAnimationText(frame.text), style);
        drawn.push_back(image);
    });
    return drawn;
}

class Video : public InFolder<testing::TestWithParam<const char*>> {
protected:
    void SetUp() override {
        InFolder::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
    }

    QString video() const { return QStringLiteral("t.") + GetParam(); }

    // Temporary files go to tmp/, so that a test sees what is left there.
    Result run(const QString& program, const QStringList& args) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", path("tmp"));
        return InFolder::run(program, args, environment);
    }

    Result exportVideo(const QString& input, const QStringList& options = {}) const {
        return run(QUIBBET_CLI,
                   QStringList{"export", input} + options + QStringList{"-o", video()});
    }

    // Qt keeps a folder of its own there.
    bool tmpHoldsNoFile() const { return QDir(path("tmp")).entryList(QDir::Files).isEmpty(); }

    // Each frame's start and the video's length in milliseconds, as ffprobe
    // reads them from the file.
    struct Timing {
        std::vector<long long> starts;
        long long length = -1;
    };
    Timing timing() const {
        const Result r =
            run("ffprobe", {"-v", "error", "-show_entries", "frame=pts_time:format=duration", "-of",
                            "compact", video()});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        Timing timing;
        for (const QByteArray& line : r.out.split('\n')) {
            const QList<QByteArray> fields = line.split('|');
            for (const QByteArray& field : fields) {
                const QList<QByteArray> pair = field.split('=');
                if (pair.size() != 2) continue;
                const long long ms = std::llround(pair[1].toDouble() * 1000);
                if (pair[0] == "pts_time") timing.starts.push_back(ms);
                if (pair[0] == "duration") timing.length = ms;
            }
        }
        return timing;
    }

    // Every frame that ffmpeg decodes, in order.
    std::vector<QImage> decodedFrames() const {
        const Result r = run("ffmpeg", {"-v", "error", "-i", video(), "-fps_mode", "passthrough",
                                        "-pix_fmt", "rgb24", "f%03d.png"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        std::vector<QImage> frames;
        for (int i = 1;; ++i) {
            const QImage image(path(QString::asprintf("f%03d.png", i)));
            if (image.isNull()) break;
            frames.push_back(image);
        }
        return frames;
    }
};

TEST_P(Video, EachFrameStartsAtItsMillisecondAndTheVideoLastsTheAnimation) {
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<long long> starts;
        long long length;
    };
    const Case cases[] = {
        {"odd delays",
         "one<1000>two<0>three<333>four<10>five<4>six<1>seven<2500>",
         {0, 1000, 1333, 1343, 1347, 1348},
         3848},
        // Frames shown for no time are left out; frames that look the same
        // in a row are one.
        {"left out and joined", "A<0>B<333>C<-5>D<$FA>E<>F<333>F<100>", {0, 333, 583}, 1016},
        // A picture that stays longer than an MP4 frame can is stored again.
        {"longer than a frame holds",
         "A<2147483647>B<2147483647>B<2147483647>C<20>",
         {0, 2147483646, 2147483647, 4294967293, 6442450939, 6442450941},
         6442450961},
        // The video ends on the frame the play area keeps.
        {"last frame shown for no time", "first<500>last<0>", {0, 500}, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("t.txt", c.text);
        const Result r = exportVideo("t.txt");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        const Timing t = timing();
        EXPECT_EQ(t.starts, c.starts);
        EXPECT_EQ(t.length, c.length);
        EXPECT_TRUE(tmpHoldsNoFile());
    }
}

// The pictures are the play area's drawing at an odd --size, made even with
// one more column and row in the background colour.
TEST_P(Video, DecodedFramesLookLikeThePlayArea) {
    const QByteArray text =
        "Quibbet &video\r\n  ~~ 0123456789 ~~\r\n(\\_/) [==]\r\n<400>"
        "#####  @@@@@\r\n#   #  @ & @\r\n#####  @@@@@\r\n<300>"
        "a word that wraps at the edge of the area, and more\r\n<500>";
    write("t.txt", text);
    const QColor background(0x20, 0x50, 0xa0), foreground(0xff, 0xe0, 0x80);
    const Result r = exportVideo("t.txt", {"--size", "301x121", "--background", background.name(),
                                           "--foreground", foreground.name()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const std::vector<QImage> drawn =
        drawnFrames(text, {quibbet::designFont(quibbet::FontKind::Fixed), background, foreground},
                    QSize(301, 121), QSize(302, 122));
    const std::vector<QImage> decoded = decodedFrames();
    ASSERT_EQ(decoded.size(), drawn.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(decoded[i].size(), QSize(302, 122));
        const Difference d = difference(decoded[i], drawn[i]);
        EXPECT_LT(d.meanLuma, 3.0);
        EXPECT_LT(d.farPixels, 0.002);
        for (double c : d.meanColour) EXPECT_LT(std::abs(c), 3.0);
        // The tolerance tells frames apart.
        const Difference other = difference(decoded[i], drawn[(i + 1) % drawn.size()]);
        EXPECT_GT(other.farPixels, 0.02);
    }
}

// Glyphs from the fallback fonts, CJK and Hangul in black and emoji in
// colour, keep their edges: the codec's softening and the chroma's halving
// put no more than one pixel in 5,000 further than 32 of 255 from the drawing.
TEST_P(Video, TextOfEveryScriptStaysSharp) {
    const QByteArray text =
        QStringLiteral(
            "漢字かな 한국어 🎉🚀😀\r\n東京 🍣🍜 사랑 ❤️✨\r\n"
            "(╯°□°)╯ ┻━┻ Quibbet &video\r\n<1000>")
            .toUtf8();
    write("t.txt", text);
    QFont font = quibbet::designFont(quibbet::FontKind::Fixed);
    font.setPixelSize(24);
    const struct {
        const char* name;
        QColor background, foreground;
    } cases[] = {
        {"black on white", Qt::white, Qt::black},
        {"yellow on blue", QColor(0x20, 0x50, 0xa0), QColor(0xff, 0xe0, 0x80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r =
            exportVideo("t.txt", {"--size", "360x96", "--font-size", "24", "--background",
                                  c.background.name(), "--foreground", c.foreground.name()});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const std::vector<QImage> decoded = decodedFrames();
        ASSERT_EQ(decoded.size(), 1u);
        const Difference d =
            difference(decoded[0], drawnFrames(text, {font, c.background, c.foreground},
                                               QSize(360, 96), QSize(360, 96))[0]);
        // The mean brightness, from the mean of each colour.
        const double brightness =
            0.2126 * d.meanColour[0] + 0.7152 * d.meanColour[1] + 0.0722 * d.meanColour[2];
        std::cout << c.name << ": " << d.farPixels * 360 * 96 << " of " << 360 * 96
                  << " pixels further than 32; brightness " << brightness << ", each pixel "
                  << d.meanLuma << " off on average\n";
        EXPECT_LT(d.farPixels, 1 / 5000.0);
        EXPECT_LT(std::abs(brightness), 2.0);
    }
}

// The same animation gives the same bytes on every export, so that a video
// kept in version control or behind a cache changes only with its frames.
TEST_P(Video, TheSameAnimationGivesTheSameBytes) {
    write("t.txt", "(o_o)<400>(-_-)<150>\xe6\xbc\xa2\xe5\xad\x97<250>");
    QByteArray first;
    for (int i = 0; i < 2; ++i) {
        const Result r = exportVideo("t.txt");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        if (i == 0) first = read(video());
    }
    const QByteArray second = read(video());
    qsizetype differing = std::abs(second.size() - first.size());
    for (qsizetype i = 0; i < std::min(first.size(), second.size()); ++i)
        differing += first[i] != second[i];
    EXPECT_EQ(differing, 0) << "bytes of " << first.size() << " differ between two exports";
}

// A video that cannot be made leaves nothing: an existing file stays as it
// was, and no temporary file is left.
TEST_P(Video, FailuresLeaveNoFile) {
    write("t.txt", "A<100>B<100>");
    write(video(), "old");
    const Result r = exportVideo("t.txt", {"--size", "16385x10"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.toStdString(),
              "quibbet-cli: a video is at most 16384 pixels wide and high: the pictures would be "
              "16385 x 10 pixels, too large; --size sets a smaller play area\n");
    EXPECT_EQ(read(video()), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(tmpHoldsNoFile());
}

// The video is made in a temporary file first: when that fails (here $TMPDIR
// is a file, then under a file size limit), the message says the temporary
// folder was at fault, and which, since OUT's own folder may have room.
TEST_P(Video, ATemporaryFileThatFailsNamesTheTemporaryFolder) {
    QByteArray text;
    for (int i = 0; i < 300; ++i) text += QByteArray::number(i * 7919) + "<40>";
    write("t.txt", text);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", path("t.txt"));
    Result r = InFolder::run(QUIBBET_CLI, {"export", "t.txt", "-o", video()}, environment);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(
        r.err.contains((", in the temporary folder " + path("t.txt") + " ($TMPDIR)\n").toUtf8()))
        << r.err.toStdString();

    // A file size limit stops the temporary file's writes as a full disk would.
    r = run("sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", QUIBBET_CLI, "export",
                   "t.txt", "-o", video()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("(File too large), in the temporary folder " + path("tmp").toUtf8() +
                               " ($TMPDIR)\n"))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(video())));
    EXPECT_TRUE(tmpHoldsNoFile());
}

INSTANTIATE_TEST_SUITE_P(Formats, Video, testing::Values("webm", "mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
