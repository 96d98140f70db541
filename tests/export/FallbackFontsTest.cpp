// Characters that text art borrows from beyond the play area's font, exported
// and read back with ImageMagick: each comes out as glyphs from the fonts
// merged in for it, and a character no installed font has is named once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DesignFonts.h"
#include "Export.h"
#include "InFolder.h"

namespace {

using quibbet::InFolder;
using quibbet::Result;

class FallbackFonts : public InFolder<> {
protected:
    void write(const QString& name, const QString& text) { InFolder::write(name, text.toUtf8()); }

    QImage picture(const QString& name) const {
        return QImage(path(name)).convertToFormat(QImage::Format_RGB32);
    }
};

// Four characters of each kind, so that each frame drawn with the empty box
// for every character would look like kMissing.
struct CharacterClass {
    const char* name;
    QString text;
};

const QString kMissing = QStringLiteral("\u0378\u0379\u0380\u0381");

const CharacterClass kClasses[] = {
    {"braille", QStringLiteral("\u2801\u2803\u28FF\u2847")},
    {"box drawing", QStringLiteral("\u250C\u2500\u2510\u2502")},
    {"block elements", QStringLiteral("\u2588\u2593\u2591\u2584")},
    {"Chinese and Japanese", QStringLiteral("\u6F22\u5B57\u304B\u306A")},
    {"Korean", QStringLiteral("\uD55C\uAD6D\uC5B4\uAE00")},
    {"colour emoji", QStringLiteral("\U0001F389\U0001F680\U0001F600\U0001F431")},
};

// Pixels whose colour is far from grey: text drawn in one colour on another
// has none.
int colourfulPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            count += high - low > 96;
        }
    }
    return count;
}

// The largest difference of a colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// The GIF's pictures and the PNG of each frame: every class drawn as glyphs,
// none as empty boxes, the emoji in colour, and the GIF's picture the PNG's.
TEST_F(FallbackFonts, EachClassIsDrawnAsGlyphsInGifAndPng) {
    QString text = kMissing + "<100>";
    for (const CharacterClass& c : kClasses) text += c.text + "<100>";
    write("art.txt", text);
    const QStringList common = {"art.txt", "--size",       "80x20", "--background",
                                "white",   "--foreground", "black"};
    Result r = exportFile(common + QStringList{"-o", "art.gif"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = run("convert", {"art.gif", "-coalesce", "gif-%d.png"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // A class drawn as empty boxes would have been joined with the frame before it.
    ASSERT_EQ(QDir(dir.path()).entryList({"gif-*.png"}).size(), std::size(kClasses) + 1);

    const QImage missing = picture("gif-0.png");
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        const CharacterClass& c = kClasses[i];
        SCOPED_TRACE(c.name);
        const QString png = QStringLiteral("frame-%1.png").arg(i + 2);
        r = exportFile(common + QStringList{"--frame", QString::number(i + 2), "-o", png});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QImage gif = picture(QStringLiteral("gif-%1.png").arg(i + 1));
        ASSERT_EQ(gif.size(), missing.size());
        EXPECT_GT(largestDifference(gif, missing), 0);
        // Four emoji take more colours than a GIF picture's palette holds:
        // the palette chosen for them keeps them close.
        const bool emoji = &c == &std::end(kClasses)[-1];
        const QImage exact = picture(png);
        ASSERT_EQ(exact.size(), gif.size());
        EXPECT_LE(largestDifference(exact, gif), emoji ? 12 : 0);
        EXPECT_EQ(colourfulPixels(gif) > 20, emoji) << colourfulPixels(gif);
    }
}

// What no installed font has is named once, where it first stands, and the
// export still succeeds; formats drawn by their viewer say nothing.
TEST_F(FallbackFonts, CharactersNoFontHasAreNamedOnce) {
    write("missing.txt",
          QStringLiteral("ab\r\n\u0378x \U000F0000\u0378<100>\r\n\r\nq\u0379<200>\u0378<300>"));
    const QByteArray advice =
        " is in none of the installed fonts and is drawn as an empty box; installing a font that "
        "has it (such as fonts-noto-core, fonts-noto-cjk or fonts-noto-color-emoji) fixes that\n";
    const QByteArray named = "missing.txt:2:1: warning: U+0378" + advice +
                             "missing.txt:2:4: warning: U+F0000" + advice +
                             "missing.txt:4:2: warning: U+0379" + advice;
    const struct {
        const char* out;
        QByteArray err;
    } cases[] = {
        {"m.gif", named},
        {"m.webp", named},
        {"m.cast", ""},
        {"m.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = exportFile({"missing.txt", "-o", c.out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    }

    // Past ten characters the last one named counts the rest.
    QString many;
    for (char16_t c = 0xE000; c < 0xE00C; ++c) many += QChar(c);
    write("many.txt", many + "<100>");
    const Result r = exportFile({"many.txt", "-o", "many.gif"});
    EXPECT_EQ(r.status, 0);
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[0].startsWith("many.txt:1:1: warning: U+E000 is in none"));
    EXPECT_TRUE(lines[9].startsWith("many.txt:1:10: warning: U+E009 is in none"));
    EXPECT_TRUE(lines[9].endsWith("fixes that (and 2 more characters that no installed font has)"))
        << lines[9].toStdString();
}

// A slanted font, which the window's Font dialog gives and the command line
// does not: no installed slanted face has Arabic, which a PNG then shows from
// the upright face, as in the upright font, and not as a row of empty boxes.
// ImageMagick compares the pictures. The export runs here, on the test
// program's application object (made once for it, in HtmlPlayerTest.cpp).
TEST_F(FallbackFonts, ArabicInAnItalicFontIsDrawnUprightInPng) {
    write("arabic.txt", QStringLiteral("\u0645\u0631\u062D\u0628\u0627<100>") + kMissing +
                            QStringLiteral("\u0382<100>"));
    const auto exportPng = [&](const QString& style, int frame, const QString& out) {
        quibbet::exporting::ExportOptions options;
        options.input = path("arabic.txt");
        options.output = path(out);
        options.format = quibbet::exporting::ExportFormat::Png;
        options.font = QFontDatabase::font(QStringLiteral("DejaVu Serif"), style, 12);
        quibbet::setFontFamilies(options.font, {options.font.family()});
        options.font.setPixelSize(16);
        options.background = Qt::white;
        options.text = Qt::black;
        options.size = {80, 24};
        options.frame = frame;
        quibbet::exporting::exportAnimation(options);
    };
    exportPng(QStringLiteral("Italic"), 1, "italic.png");
    exportPng(QStringLiteral("Italic"), 2, "boxes.png");
    exportPng(QStringLiteral("Book"), 1, "upright.png");
    // The number of pixels that differ, on standard error.
    const auto differing = [&](const char* a, const char* b) {
        const Result r = run("compare", {"-metric", "AE", a, b, "null:"});
        EXPECT_NE(r.status, 2) << r.err.toStdString();
        return r.err.trimmed().toStdString();
    };
    EXPECT_NE(differing("italic.png", "boxes.png"), "0");
    EXPECT_EQ(differing("italic.png", "upright.png"), "0");
}

}  // namespace
