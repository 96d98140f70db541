#include <gtest/gtest.h>

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>
#include <QtTest/QTest>
#include <random>

#include "AsciiLineBreaks.h"
#include "DesignFonts.h"
#include "EditorLines.h"
#include "Memo.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

// Texts made to find where measuring a line differs from laying it out:
// words, runs of spaces, punctuation and numbers (where the line-breaking
// rules have most cases), words too long for a row; and in some lines the
// characters measuring leaves to the layout: tabs, wide, combining and
// zero-width characters, no-break spaces, soft hyphens, surrogate pairs, and
// the stand-ins for bytes that are not UTF-8.
class TextMaker {
public:
    QString text(int lines) {
        QStringList out;
        for (int i = 0; i < lines; ++i) out << line(pick(5) == 0);
        return out.join(u'\n');
    }

    QString line(bool mixed) {
        static const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
        static const QString letters =
            QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        static const QStringList others = {
            QStringLiteral("\t"),         QString::fromUtf8("中文字"),
            QString::fromUtf8("e\u0301"), QString(QChar(0xDC80 + 0x1B)),
            QString(QChar(0xDCFF)),       QString::fromUtf8("\u00a0"),
            QString::fromUtf8("\u00ad"),  QString::fromUtf8("\u200b"),
            QString::fromUtf8("█▓░"),     QString::fromUtf8("\U0001F600"),
            QString::fromUtf8("é"),       QString::fromUtf8("\u2014")};
        QString out;
        const int tokens = pick(40);
        for (int t = 0; t < tokens; ++t) {
            const int kind = pick(100);
            if (kind < 35) {
                for (int i = 1 + pick(10); i > 0; --i) out += letters[pick(letters.size())];
            } else if (kind < 55) {
                out += QString(pick(8) == 0 ? 10 + pick(90) : 1 + pick(3), u' ');
            } else if (kind < 75) {
                for (int i = 1 + pick(3); i > 0; --i) out += punctuation[pick(punctuation.size())];
            } else if (kind < 80) {
                out += QString(30 + pick(150), letters[pick(letters.size())]);
            } else if (kind < 90) {
                static const QStringList numbers = {
                    QStringLiteral("1,000.50"), QStringLiteral("$12"),   QStringLiteral("(3)"),
                    QStringLiteral("-40%"),     QStringLiteral("1/2"),   QStringLiteral("x-y"),
                    QStringLiteral("a.b.c"),    QStringLiteral("\"q\""), QStringLiteral("'s'")};
                out += numbers[pick(numbers.size())];
            } else if (mixed) {
                out += others[pick(others.size())];
            }
        }
        return out;
    }

    int pick(qsizetype n) {
        return int(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    }

private:
    std::mt19937 random{20261215};
};

class EditorLineCount : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor as the main window makes it.
        editor.setFont(designFont(FontKind::Fixed));
        editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        editor.resize(469, 300);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    void resizeTo(int width) {
        editor.resize(width, 300);
        QCoreApplication::processEvents();
    }

    QPlainTextEdit editor;
    EditorLines lines{editor.document()};
    TextMaker maker;
};

TEST_F(EditorLineCount, CountsTheRowsTheLayoutGivesForRandomTextsAtManyWidths) {
    const int widths[] = {40, 61, 97, 180, 333, 469, 801};
    for (int i = 0; i < 120; ++i) {
        const QString text = maker.text(1 + maker.pick(25));
        editor.setPlainText(text);
        for (const int width : widths) {
            resizeTo(width);
            const int counted = lines.count();
            ASSERT_EQ(counted, laidOutCount(editor))
                << "text " << i << " at " << width << " pixels:\n"
                << text.toStdString();
        }
    }
    // Most lines are printable ASCII: the measuring did the work.
    EXPECT_GT(lines.blocksMeasured(), 3 * lines.blocksLaidOut());
}

TEST_F(EditorLineCount, EditsRecountWhatTheyTouch) {
    editor.setPlainText(maker.text(60));
    ASSERT_EQ(lines.count(), laidOutCount(editor));
    QTextCursor cursor(editor.document());
    for (int i = 0; i < 300; ++i) {
        const int size = editor.document()->characterCount() - 1;
        const int at = maker.pick(size + 1);
        cursor.setPosition(at);
        cursor.setPosition(std::min(size, at + (maker.pick(3) == 0 ? maker.pick(300) : 0)),
                           QTextCursor::KeepAnchor);
        QString insert = maker.pick(2) == 0 ? maker.line(maker.pick(4) == 0) : QString();
        if (maker.pick(3) == 0) insert += u'\n' + maker.line(false);
        cursor.insertText(insert);
        if (i % 50 == 49) resizeTo(100 + maker.pick(600));
        ASSERT_EQ(lines.count(), laidOutCount(editor)) << "after edit " << i;
    }
    editor.clear();
    EXPECT_EQ(lines.count(), 0);
}

// Lines of the scripts measuring takes without a layout: ideographs (which
// may break between any two), Hangul, kana, small kana that may not start a
// row, brackets, emoji (surrogate pairs) that take their font from the script
// around them, box drawing, accented letters and tabs, among ASCII words.
QString scriptText(std::mt19937& random, int lines) {
    static const QStringList pieces = {
        QString::fromUtf8("中文字"), QString::fromUtf8("國語"),     QString::fromUtf8("한국어"),
        QString::fromUtf8("힣"),     QString::fromUtf8("ひらがな"), QString::fromUtf8("カタカナ"),
        QString::fromUtf8("ぁ"),     QString::fromUtf8("ㄅ"),       QString::fromUtf8("[引用]"),
        QString::fromUtf8("(注)"),   QString::fromUtf8("😀"),        QString::fromUtf8("🎉🚀"),
        QString::fromUtf8("❤"),      QString::fromUtf8("┌──┐"),     QString::fromUtf8("█▓░"),
        QString::fromUtf8("café"),   QString::fromUtf8("Ωμέγα"),    QString::fromUtf8("Жж"),
        QStringLiteral("\t"),        QStringLiteral("\t\t"),        QStringLiteral(" "),
        QStringLiteral("   "),       QStringLiteral("&"),           QStringLiteral("word"),
        QStringLiteral("1,000"),     QStringLiteral("(x)"),         QStringLiteral("-")};
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        QString line;
        for (int n = int(random() % 30); n > 0; --n) line += pieces[int(random() % pieces.size())];
        out << line;
    }
    return out.join(u'\n');
}

// Lines of any script that need no shaping are measured, and break into the
// rows the editor's layout gives them.
TEST_F(EditorLineCount, MeasuresLinesOfOtherScriptsAsTheLayoutBreaksThem) {
    std::mt19937 random(24);
    const int widths[] = {40, 61, 97, 180, 333, 469, 801};
    for (int i = 0; i < 60; ++i) {
        const QString text = scriptText(random, 1 + int(random() % 20));
        editor.setPlainText(text);
        for (const int width : widths) {
            resizeTo(width);
            ASSERT_EQ(lines.count(), laidOutCount(editor))
                << "text " << i << " at " << width << " pixels:\n"
                << text.toStdString();
        }
    }
    EXPECT_EQ(lines.blocksLaidOut(), 0);
}

std::vector<char> finderBreaks(const QString& line) {
    std::vector<char> found(std::size_t(line.size()) + 1, 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
    for (qsizetype p = finder.toNextBoundary(); p >= 0 && p < line.size();
         p = finder.toNextBoundary()) {
        found[std::size_t(p)] = 1;
    }
    return found;
}

// The line breaks of printable ASCII must be the finder's own, numbers and
// their signs, brackets and punctuation across spaces included.
TEST(LineBreaks, AsTheFinderFindsThemInPrintableAscii) {
    TextMaker maker;
    std::mt19937 random(7);
    std::vector<char> breaks;
    for (int i = 0; i < 200000; ++i) {
        QString line;
        if (i % 4 == 0) {
            line = maker.line(false);
        } else {
            // Short lines over every character, spaces and digits more often.
            for (int n = 1 + int(random() % 12); n > 0; --n) {
                const int kind = int(random() % 8);
                line += kind == 0   ? u' '
                        : kind == 1 ? QChar(char16_t(u'0' + random() % 10))
                                    : QChar(char16_t(0x21 + random() % 94));
            }
        }
        asciiLineBreaks(line, breaks);
        breaks.resize(std::size_t(line.size()) + 1);
        breaks[std::size_t(line.size())] = 0;
        ASSERT_EQ(breaks, finderBreaks(line)) << "'" << line.toStdString() << "'";
    }
}

// A long line, as the editor keeps it: its rows after each edit, measured
// from near the edit on, must be those a fresh measure of the line gives.
struct LongLineCase {
    const char* name;
    QString (*make)(TextMaker&);
    // The pieces typed into it, or ASCII words when empty.
    const char* typed = "";
};

// A piece of `pieces`, which are separated by '|'.
QString pieceOf(TextMaker& maker, const char* pieces) {
    const QStringList list = QString::fromUtf8(pieces).split(u'|');
    return list[maker.pick(int(list.size()))];
}

QString linePieces(TextMaker& maker, const char* pieces) {
    QString line;
    while (line.size() < 12000) line += pieceOf(maker, pieces);
    return line;
}

// Pieces of the scripts measured without a layout, in lines of one script:
// ideographs, kana, Hangul and the characters of no script of their own
// (digits, punctuation, emoji, box drawing) that take the script around them.
constexpr const char* kChinese = "中文字|國語|龍|(注)|1.5|😀|❤|┌──┐| |,|-";
constexpr const char* kKana = "ひらがな|ぁ|っ|ゃ|です|(7)|🎉🚀| |7|%";
constexpr const char* kHangul = "한국어 |힣|말씀|123|😀| |.|!|\"";
constexpr const char* kEmoji = "😀|🎉🚀|❤|█▓░|  |1,000|(x)|-";
// Scripts side by side and tabs, where the layout starts items: characters of
// no script take the script before them.
constexpr const char* kMixed = "中文|abc|\t|한국|ひら|カナ|😀|é|1.5| |(|)|\t\t|Ωμ|ж";

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLineEdits : public ::testing::TestWithParam<LongLineCase> {
protected:
    void SetUp() override {
        for (TMemo* memo : {&edited, &fresh}) memo->setFont(designFont(FontKind::Fixed));
    }

    // The rows of each block of `memo`'s text, and its count, at `width`.
    static std::vector<std::vector<int>> rowsOf(TMemo& memo, int width) {
        memo.rows()->setTextWidth(width);
        std::vector<std::vector<int>> rows{{memo.rows()->count()}};
        for (QTextBlock b = memo.document()->firstBlock(); b.isValid(); b = b.next()) {
            rows.push_back(memo.rows()->rowStarts(b));
        }
        return rows;
    }

    void expectFreshRows(int width, const std::string& after) {
        const auto edited_rows = rowsOf(edited, width);
        fresh.setPlainText(edited.toPlainText());
        ASSERT_EQ(edited_rows, rowsOf(fresh, width)) << "after " << after;
    }

    TMemo edited;
    TMemo fresh;
    TextMaker maker;
};

TEST_P(LongLineEdits, RowsAfterAnEditAreThoseOfAFreshMeasure) {
    const int widths[] = {61, 333, 469};
    const QString line = GetParam().make(maker);
    for (const int width : widths) {
        edited.setPlainText(line + QStringLiteral("\nend"));
        expectFreshRows(width, "opening");
        QTextCursor cursor(edited.document());
        for (int i = 0; i < 60; ++i) {
            const int size = edited.document()->characterCount() - 1;
            const int kind = maker.pick(10);
            // Mostly near the start, where an edit moves every row after it,
            // and at the end.
            const int at = kind == 0   ? 0
                           : kind == 1 ? edited.document()->firstBlock().length() - 1
                                       : maker.pick(std::min(size, 4000) + 1);
            // Between the halves of a surrogate pair as the cursor never is:
            // a line with half an emoji must be laid out, which takes long.
            auto between = [&](int p) {
                p = std::min(p, size);
                return p > 0 && edited.document()->characterAt(p).isLowSurrogate() ? p - 1 : p;
            };
            cursor.setPosition(between(at));
            const int removed = maker.pick(3) == 0 ? maker.pick(40) : 0;
            cursor.setPosition(between(at + removed), QTextCursor::KeepAnchor);
            std::string what;
            if (kind == 2 && edited.document()->isUndoAvailable()) {
                edited.document()->undo();
                what = "an undo";
            } else if (kind == 3 && edited.document()->isRedoAvailable()) {
                edited.document()->redo();
                what = "a redo";
            } else if (kind == 4) {
                const char* pieces = GetParam().typed;
                cursor.insertText(*pieces != 0
                                      ? pieceOf(maker, pieces) + u'\n' + pieceOf(maker, pieces)
                                      : maker.line(false) + u'\n' + maker.line(false));
                what = "a paste with a line break";
            } else {
                const char* pieces = GetParam().typed;
                const QString typed = maker.pick(2) != 0 ? QString()
                                      : *pieces != 0     ? pieceOf(maker, pieces)
                                                     : maker.line(false).left(1 + maker.pick(5));
                cursor.insertText(typed);
                what = "typing '" + typed.toStdString() + "' over " + std::to_string(removed);
            }
            expectFreshRows(width, what + " at " + std::to_string(at) + ", edit " +
                                       std::to_string(i) + " at " + std::to_string(width));
        }
    }
}

// A word too wide for a row, in a long line that must be laid out, edited
// narrow enough to go onto the row before, from the row after its first.
TEST(LongLine, LaidOutWordEditedNarrowJoinsTheRowBefore) {
    TMemo edited;
    TMemo fresh;
    for (TMemo* memo : {&edited, &fresh}) {
        memo->setFont(designFont(FontKind::Fixed));
        memo->rows()->setTextWidth(239);
    }
    edited.setPlainText(QChar(1) + QStringLiteral("ab ") + QString(400, u'w') +
                        QStringLiteral(" abc").repeated(3000));
    const int before = edited.rows()->count();
    QTextCursor cursor(edited.document());
    cursor.setPosition(26);
    cursor.setPosition(404, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    fresh.setPlainText(edited.toPlainText());
    EXPECT_EQ(edited.rows()->count(), fresh.rows()->count());
    EXPECT_LT(edited.rows()->count(), before);
    EXPECT_EQ(edited.rows()->rowStarts(edited.document()->firstBlock()),
              fresh.rows()->rowStarts(fresh.document()->firstBlock()));
}

// A long line that must be laid out is laid out a stretch at a time. Where a
// stretch ends inside a word too wide for a row, the word is cut narrow
// enough to go on the next row, but on the whole line it is broken on the row
// it starts on: the rows must not depend on where the stretches fell.
TEST(LongLine, LaidOutRowsDoNotDependOnWhereTheStretchesFell) {
    const QString pattern = QString::fromUtf8("LWI한ひRREé\x01😀\x01\x01O]]]]]");
    TMemo edited;
    TMemo fresh;
    for (TMemo* memo : {&edited, &fresh}) {
        memo->setFont(designFont(FontKind::Fixed));
        memo->rows()->setTextWidth(161);
    }
    QString line;
    while (line.size() < 10050) line += pattern;
    edited.setPlainText(line);
    edited.rows()->count();
    QTextCursor cursor(edited.document());
    cursor.setPosition(5616);
    cursor.insertText(QStringLiteral(" \x01\x01]D]"));
    edited.rows()->count();
    for (int i = 0; i < 3; ++i) {
        cursor.setPosition(9252);
        cursor.setPosition(9261, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        edited.rows()->count();
    }
    fresh.setPlainText(edited.toPlainText());
    EXPECT_EQ(edited.rows()->count(), fresh.rows()->count());
    EXPECT_EQ(edited.rows()->rowStarts(edited.document()->firstBlock()),
              fresh.rows()->rowStarts(fresh.document()->firstBlock()));
}

// A long line with no letter, laid out for its control characters: where a
// stretch starts changes where its numbers break, so after an edit the line
// must be laid out from the same stretches as before.
TEST(LongLine, LaidOutLineWithoutLettersKeepsItsStretches) {
    TMemo edited;
    TMemo fresh;
    for (TMemo* memo : {&edited, &fresh}) {
        memo->setFont(designFont(FontKind::Fixed));
        memo->rows()->setTextWidth(225);
    }
    edited.setPlainText(QString(QChar(1) + QStringLiteral("00.000")).repeated(1436));
    edited.rows()->count();
    QTextCursor cursor(edited.document());
    cursor.setPosition(8104);
    cursor.setPosition(8151, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral(" "));
    edited.rows()->count();
    cursor.setPosition(2691);
    cursor.insertText(QString::fromUtf8("سسسس"));
    fresh.setPlainText(edited.toPlainText());
    EXPECT_EQ(edited.rows()->count(), fresh.rows()->count());
    EXPECT_EQ(edited.rows()->rowStarts(edited.document()->firstBlock()),
              fresh.rows()->rowStarts(fresh.document()->firstBlock()));
}

// A kept line edited below the length at which lines are kept, into another
// script or not, shows the rows of its new text.
TEST(LongLine, EditedShortShowsItsNewRows) {
    for (const QString& typed : {QString::fromUtf8("字中┌"), QStringLiteral("ab")}) {
        TMemo edited;
        TMemo fresh;
        for (TMemo* memo : {&edited, &fresh}) {
            memo->setFont(designFont(FontKind::Fixed));
            memo->rows()->setTextWidth(239);
        }
        edited.setPlainText(QString(10050, u'%'));
        edited.rows()->count();
        QTextCursor cursor(edited.document());
        cursor.setPosition(60, QTextCursor::KeepAnchor);
        cursor.insertText(typed);
        fresh.setPlainText(edited.toPlainText());
        EXPECT_EQ(edited.rows()->count(), fresh.rows()->count()) << typed.toStdString();
        EXPECT_EQ(edited.rows()->rowStarts(edited.document()->firstBlock()),
                  fresh.rows()->rowStarts(fresh.document()->firstBlock()))
            << typed.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LongLineEdits,
    ::testing::Values(
        LongLineCase{"OneWord",
                     [](TextMaker&) {
                         QString line;
                         while (line.size() < 30000)
                             line += QChar(char16_t(u'a' + line.size() % 26));
                         return line;
                     }},
        LongLineCase{"Words",
                     [](TextMaker& maker) {
                         QString line;
                         while (line.size() < 30000) line += maker.line(false) + u' ';
                         return line;
                     }},
        LongLineCase{"NumbersAndSpaces",
                     [](TextMaker& maker) {
                         static const QStringList pieces = {
                             QStringLiteral("1.5"), QStringLiteral(","), QStringLiteral("$("),
                             QStringLiteral("7"),   QStringLiteral(")"), QStringLiteral("   "),
                             QStringLiteral("-"),   QStringLiteral("%"), QStringLiteral("x")};
                         QString line;
                         while (line.size() < 30000) {
                             line += pieces[maker.pick(pieces.size())];
                             if (maker.pick(500) == 0) line += QString(300, u' ');
                         }
                         return line;
                     }},
        // One number from start to end, whose breaks depend on how it ends.
        LongLineCase{"OneNumber",
                     [](TextMaker&) {
                         QString line;
                         while (line.size() < 30000) line += QStringLiteral("% 45)");
                         return line;
                     }},
        LongLineCase{"Chinese", [](TextMaker& maker) { return linePieces(maker, kChinese); },
                     kChinese},
        LongLineCase{"Kana", [](TextMaker& maker) { return linePieces(maker, kKana); }, kKana},
        LongLineCase{"Hangul", [](TextMaker& maker) { return linePieces(maker, kHangul); },
                     kHangul},
        LongLineCase{"Emoji", [](TextMaker& maker) { return linePieces(maker, kEmoji); }, kEmoji},
        LongLineCase{"MixedWithTabs", [](TextMaker& maker) { return linePieces(maker, kMixed); },
                     kMixed},
        // Laid out for a control character now and then, with
        // words too long for a row among short ones.
        LongLineCase{"LaidOut",
                     [](TextMaker& maker) {
                         QString line;
                         while (line.size() < 12000) {
                             line += maker.pick(20) == 0 ? QString(300 + maker.pick(300), u'w')
                                                         : maker.line(false);
                             line += maker.pick(10) == 0 ? u'\x01' : u' ';
                         }
                         return line;
                     }},
        LongLineCase{"Arabic",
                     [](TextMaker& maker) {
                         QString line;
                         while (line.size() < 12000) {
                             line += maker.pick(3) == 0 ? QString::fromUtf8("سلام عليكم ")
                                                        : maker.line(false) + u' ';
                         }
                         return line;
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RowCase {
    const char* name;
    const char* text;
    int columns;  // the row's width, in characters
    int rows;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class EditorRows : public EditorLineCount, public ::testing::WithParamInterface<RowCase> {};

// Lines whose rows can be told at a glance, measured at a width of a whole
// number of characters plus half of one.
TEST_P(EditorRows, WrapsAsTheEditorDoes) {
    const QFontMetricsF font(designFont(FontKind::Fixed));
    // The editor's frame, margins and scroll bar around the rows.
    editor.resize(100, 300);
    QCoreApplication::processEvents();
    const int around = 100 - editor.viewport()->width() + 8;
    resizeTo(around + int((GetParam().columns + 0.5) * font.horizontalAdvance(u'M')));
    editor.setPlainText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(lines.count(), GetParam().rows);
    EXPECT_EQ(lines.count(), laidOutCount(editor));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorRows,
    ::testing::Values(RowCase{"FitsExactly", "abcdefghij", 10, 1},
                      RowCase{"OneCharacterTooMany", "abcdefghijk", 10, 2},
                      RowCase{"BreaksAtTheSpace", "abcde fghij", 8, 2},
                      RowCase{"SpacesHangPastTheEnd", "abcdefgh       ", 8, 1},
                      RowCase{"SpacesWiderThanARowEndIt", "ab                    cd", 8, 2},
                      RowCase{"LongWordBrokenAnywhere", "abcdefghijklmnopqrstuvwxyz", 10, 3},
                      RowCase{"BreaksAfterAHyphen", "abcdef-ghijkl", 8, 2},
                      RowCase{"EmptyLineTakesARow", "a\n\nb", 10, 3},
                      RowCase{"TrailingBreakNotCounted", "a\n", 10, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet
