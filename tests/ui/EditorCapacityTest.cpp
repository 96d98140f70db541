#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTextDocument>
#include <initializer_list>

#include "AnimationFile.h"
#include "Error.h"
#include "TextBytes.h"
#include "TextCodec.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

// What Save writes for the editor's text, as a later Load counts it.
qint64 savedBytes(const TMemo& memo) {
    return normaliseLineBreaks(encodeAnimationText(memo.document()->toRawText())).size();
}

// A text of the given UTF-16 code units, lone halves of pairs included.
QString units(std::initializer_list<char16_t> codes) {
    return QString(reinterpret_cast<const QChar*>(codes.begin()), qsizetype(codes.size()));
}

struct CountCase {
    const char* name;
    QString text;  // as the document holds it: U+2029 between lines
};

class TextBytesCount : public ::testing::TestWithParam<CountCase> {};

// The bytes are counted as the file writes them, line breaks normalised: the
// halves of a pair, a CR byte before an LF byte and a lone CR or LF each
// count as Save and Load make them.
TEST_P(TextBytesCount, CountsWhatSaveWritesAndLoadNormalises) {
    const QString& text = GetParam().text;
    const qint64 saved = normaliseLineBreaks(encodeAnimationText(text)).size();
    TextBytes whole;
    whole.add(text);
    EXPECT_EQ(whole.total(), saved);
    // Piece by piece, split anywhere, the count is the same.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        TextBytes pieces;
        pieces.add(QStringView(text).first(cut));
        pieces.add(QStringView(text).sliced(cut));
        EXPECT_EQ(pieces.total(), saved) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBytesCount,
    ::testing::Values(CountCase{"Empty", QString()}, CountCase{"Ascii", QStringLiteral("ab<400>")},
                      CountCase{"LineBreaks", QStringLiteral("a\u2029\u2029b")},
                      CountCase{"TwoAndThreeByteCharacters", QStringLiteral("\u00e9\u4e2d\u0627&")},
                      CountCase{"SurrogatePair", QString::fromUtf8("x\U0001F600y")},
                      CountCase{"LoneHalves", units({0xDE00, u'a', 0xD83D, u'b'})},
                      CountCase{"LoneHighAtEnd", units({u'a', 0xD83D})},
                      CountCase{"RawBytes", units({0xDCFE, 0xDC80, 0xDCC3})},
                      CountCase{"LoneCrAndLfBytes", units({0xDC0D, u'a', 0xDC0A})},
                      CountCase{"CrByteBeforeLfByte", units({0xDC0D, 0xDC0A})},
                      CountCase{"CrByteBeforeLineBreak", units({0xDC0D, 0x2029})},
                      CountCase{"HighHalfTakesTheCrByte", units({0xD800, 0xDC0D, 0xDC0A})},
                      CountCase{"RawHighHalfByteAfterAPair",
                                units({0xDBFF, 0xDFFF, 0xDC0D, 0xDC0A})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextBytesInserted, TakesLineBreaksAsTheDocumentDoes) {
    TextBytes inserted;
    inserted.addInserted(u"a\r\nb\rc\nd\u2029e\uFDD0f\uFDD1");
    TextBytes document;
    document.add(u"a\u2029b\u2029c\u2029d\u2029e\u2029f\u2029");
    EXPECT_EQ(inserted.total(), document.total());
    EXPECT_EQ(inserted.total(), 18);
}

// The editor keeps its count of bytes through every edit, counting only
// around it: after each, it is what Save would write.
TEST_F(WindowTest, TheByteCountFollowsEveryEditAndUndo) {
    TMemo& memo = *form->Memo1;
    const QString pieces[] = {
        QStringLiteral("a"),    QStringLiteral("\n"),     QStringLiteral("\r\n"),
        QStringLiteral("\r"),   QStringLiteral("\u4e2d"), QString(QChar(0xD83D)),
        QString(QChar(0xDE00)), QString(QChar(0xDC0D)),   QString(QChar(0xDC0A)),
        QString(QChar(0xDCFE)), QStringLiteral("\uFDD0"), QString::fromUtf8("\U0001F600"),
        QStringLiteral("\t& "),
    };
    setEditorText(QStringLiteral("start\n") + QChar(0xDC0D) + QStringLiteral("x"));
    ASSERT_EQ(memo.textBytes(), savedBytes(memo));
    QRandomGenerator random(37);
    for (int step = 0; step < 600; ++step) {
        const int length = memo.document()->characterCount() - 1;
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(int(random.bounded(length + 1)));
        if (random.bounded(3) == 0) {
            cursor.setPosition(int(random.bounded(length + 1)), QTextCursor::KeepAnchor);
        }
        memo.setTextCursor(cursor);
        QString text;
        for (int n = int(random.bounded(1, 4)); n > 0; --n) {
            text += pieces[random.bounded(int(std::size(pieces)))];
        }
        switch (random.bounded(7)) {
            case 0:
                press(Qt::Key_Backspace);
                break;
            case 1:
                press(Qt::Key_Delete);
                break;
            case 2:
                memo.undo();
                break;
            case 3:
                memo.redo();
                break;
            case 4: {
                QInputMethodEvent committed;
                committed.setCommitString(text);
                QCoreApplication::sendEvent(&memo, &committed);
                break;
            }
            case 5:
                QTest::keyClicks(&memo, QStringLiteral("b"));
                break;
            default:
                QGuiApplication::clipboard()->setText(text);
                memo.paste();
                break;
        }
        ASSERT_EQ(memo.textBytes(), savedBytes(memo)) << "after step " << step;
    }
}

// A text one step below the capacity, to which every way in tries to add.
class FullEditor : public WindowTest {
protected:
    static constexpr qint64 kRoom = 3;

    void SetUp() override {
        WindowTest::SetUp();
        setEditorText(QString(kEditorCapacity - kRoom, u'a'));
        Saved = true;
    }

    // Runs a way in and returns the error boxes it showed, the text and
    // Saved unchanged.
    std::vector<MessageBoxAnswerer::Box> refused(const std::function<void()>& way) {
        const qint64 before = form->Memo1->textBytes();
        const int characters = form->Memo1->document()->characterCount();
        MessageBoxAnswerer answerer;
        way();
        EXPECT_EQ(form->Memo1->textBytes(), before);
        EXPECT_EQ(form->Memo1->document()->characterCount(), characters);
        EXPECT_EQ(savedBytes(*form->Memo1), before);
        EXPECT_TRUE(Saved);
        return answerer.boxes;
    }
};

#define expectCapacityBox(boxes)    \
    do {                            \
        SCOPED_TRACE(#boxes);       \
        expectCapacityBoxIn(boxes); \
    } while (false)

void expectCapacityBoxIn(const std::vector<MessageBoxAnswerer::Box>& boxes) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Quibbet");
    EXPECT_EQ(boxes[0].text, "Text exceeds memo capacity.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
}

TEST_F(FullEditor, RefusesEveryWayInPastTheCapacityWithTheErrorBox) {
    TMemo& memo = *form->Memo1;
    memo.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QStringLiteral("bcde"));
    expectCapacityBox(refused([&] { QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier); }));
    expectCapacityBox(refused([&] {
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("\u4e2d\u4e2d"));
        QCoreApplication::sendEvent(&memo, &committed);
    }));
    EXPECT_THROW(setEditorText(QString(kEditorCapacity + 1, u'a')), Error);

    // Up to the capacity goes in; one more key, a line break or an emoji in
    // place of one character does not.
    QGuiApplication::clipboard()->setText(QStringLiteral("b\n"));
    memo.paste();
    EXPECT_EQ(memo.textBytes(), kEditorCapacity);
    EXPECT_EQ(savedBytes(memo), kEditorCapacity);
    Saved = true;
    expectCapacityBox(refused([&] { QTest::keyClicks(&memo, QStringLiteral("c")); }));
    expectCapacityBox(refused([&] { QTest::keyClick(&memo, Qt::Key_Return); }));
    memo.moveCursor(QTextCursor::Start);
    memo.moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
    expectCapacityBox(refused([&] {
        QGuiApplication::clipboard()->setText(QString::fromUtf8("\U0001F600"));
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    }));
    // What takes no more room still goes in.
    QTest::keyClicks(&memo, QStringLiteral("z"));
    EXPECT_EQ(memo.document()->characterAt(0), u'z');
    EXPECT_EQ(memo.textBytes(), kEditorCapacity);
}

// Undo and redo go back to texts the editor took, however they were made.
TEST_F(FullEditor, UndoAndRedoStayWithinTheCapacity) {
    TMemo& memo = *form->Memo1;
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral("bcd"));
    memo.selectAll();
    press(Qt::Key_Delete);
    EXPECT_EQ(memo.textBytes(), 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
    memo.paste();
    memo.undo();
    memo.undo();
    EXPECT_EQ(memo.textBytes(), kEditorCapacity);
    EXPECT_EQ(savedBytes(memo), kEditorCapacity);
    memo.redo();
    EXPECT_EQ(memo.textBytes(), 0);
    memo.redo();
    EXPECT_EQ(memo.textBytes(), 2);
}

}  // namespace
}  // namespace quibbet
