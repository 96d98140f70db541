// A frame that quibbet-cli export wrote into a GIF, decoded by ImageMagick,
// is pixel for pixel what the window's play area shows for it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "DesignFonts.h"
#include "FrameDrawing.h"
#include "FrameSize.h"
#include "PlayLabel.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

using ExportedFrame = WindowTest;

// Pixels only: the decoded PNG also carries a colour space.
int differentPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

TEST_F(ExportedFrame, IsWhatThePlayAreaShows) {
    TPlayLabel& label = *form->Label1;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Wrapped at the play area's width, cut at its bottom, a tab and "&".
    const QString frames[] = {
        QStringLiteral(" (o_o)\n\tA&&B &x\n"),
        QStringLiteral("the quick brown fox jumps over the lazy dog again and again\n") +
            QStringLiteral("|\n").repeated(40),
    };
    QFile file(dir.filePath("t.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QString& frame : frames) {
        file.write(QString(frame).replace("\n", "\r\n").toUtf8() + "<100>");
    }
    file.close();

    const QPalette palette = label.palette();
    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(QUIBBET_CLI, {"export", "t.txt", "-o", "t.gif",
                            QStringLiteral("--size=%1x%2").arg(label.width()).arg(label.height()),
                            "--background=" + palette.color(QPalette::Window).name(),
                            "--foreground=" + palette.color(QPalette::WindowText).name()});
    ASSERT_TRUE(cli.waitForFinished(-1));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    QProcess convert;
    convert.setWorkingDirectory(dir.path());
    convert.start("convert", {"t.gif", "-coalesce", "frame-%d.png"});
    ASSERT_TRUE(convert.waitForFinished(-1));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        label.setText(frames[i]);
        const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage exported = QImage(dir.filePath(QStringLiteral("frame-%1.png").arg(i)))
                                    .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(exported.size(), shown.size());
        EXPECT_EQ(differentPixels(exported, shown), 0);
    }
}

// Pixels far from grey, which text in black on white has none of.
int colourfulPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) -
                         std::min({c.red(), c.green(), c.blue()}) >
                     96;
        }
    }
    return count;
}

// Smileys that DejaVu Sans draws in black come in colour like the rest, in
// the editor, the play area and a picture exported in the design font or in
// another.
TEST_F(ExportedFrame, EmojiComeInColourEverywhere) {
    const QString smileys = QStringLiteral("\U0001F600\U0001F602");
    form->resize(400, 300);
    form->Memo1->setPlainText(smileys);
    EXPECT_GT(colourfulPixels(form->Memo1->viewport()->grab().toImage()), 40);
    form->Label1->setText(smileys);
    EXPECT_GT(colourfulPixels(form->Label1->grab().toImage()), 40);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("t.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(smileys.toUtf8() + "<100>");
    file.close();
    for (const QStringList& font : {QStringList{}, QStringList{"--font=DejaVu Serif"}}) {
        SCOPED_TRACE(font.join(' ').toStdString());
        QProcess cli;
        cli.setWorkingDirectory(dir.path());
        cli.start(QUIBBET_CLI, QStringList{"export", "t.txt", "-o", "t.png"} + font);
        ASSERT_TRUE(cli.waitForFinished(-1));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_GT(colourfulPixels(QImage(dir.filePath("t.png"))), 40);
    }
}

// The size an export takes by default holds the whole frame: drawn into it, a
// frame looks as it does in an area that is larger on every side.
TEST(FrameMeasure, HoldsTheFrameWithoutWrapping) {
    const QString frames[] = {
        QStringLiteral("x"),
        QStringLiteral("  (o_o)  \n"),
        QStringLiteral("the quick brown fox\njumps\n\n"),
        QStringLiteral("\ta\tb c\n  x&y &&z &"),
        QStringLiteral("wide \u732b\u732b and \u00e9\u00e9 and \u2588\u2593\u2592"),
        // Fallback fonts reaching further below the baseline than the play area's.
        QStringLiteral("ab\n\u6F22\uD55C \U0001F389\u250C\u2500"),
        QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9"),
        QStringLiteral(
            ". : - = + * # % @ ( ) [ ] { } / \\ | _ o 0 O ^ ~ ' \" ` , ; ! ? a b c d e f x y z"),
        QStringLiteral(
            "=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ.:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?   \n") +
            QStringLiteral("=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ.:-=+*#%@() [ ]  {}  "
                           "/\\|_o0O^  ~'   \n") +
            QStringLiteral("x\n"),
        QStringLiteral(
            "=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ.:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!? |"),
        // Wider laid out than the sum of its characters' advances.
        QStringLiteral(" ];',)|-,b])o Xc[]0]c;x  (_}^[zO0-e% `y=\\:[Z.Z%`'.|fO})d!^b]%]?`zd_"),
    };
    const FrameStyle style{designFont(FontKind::Fixed), Qt::white, Qt::black};
    FrameMeasure measure(style.font);
    for (const QString& frame : frames) {
        SCOPED_TRACE(frame.toStdString());
        const QSize size = measure.size(frame);
        QImage fitted(size, QImage::Format_RGB32);
        QImage large(size + QSize(200, 200), QImage::Format_RGB32);
        {
            QPainter painter(&fitted);
            drawFrame(painter, fitted.rect(), frame, style);
        }
        {
            QPainter painter(&large);
            drawFrame(painter, large.rect(), frame, style);
        }
        EXPECT_EQ(differentPixels(fitted, large.copy(fitted.rect())), 0);
        // Nothing is drawn beyond it.
        QImage blank = large;
        {
            QPainter painter(&blank);
            painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        }
        QImage white(blank.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        EXPECT_EQ(differentPixels(blank, white), 0);
    }
}

}  // namespace
}  // namespace quibbet
