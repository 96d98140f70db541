#include <QPlainTextEdit>

#include "Platform.h"
#include "PlayLabel.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

using PlaybackWindow = WindowTest;

TEST_F(PlaybackWindow, F5PlaysTheEditorTextAndWritesTheStates) {
    setEditorText(QStringLiteral("one\n<20>\ntwo & three\n<0>\n"));
    QString stateDuringFirstFrame, frameDuringFirstFrame;
    atFirstFrame([&] {
        stateDuringFirstFrame = panel(3);
        frameDuringFirstFrame = form->Label1->text();
    });
    press(Qt::Key_F5);
    EXPECT_EQ(stateDuringFirstFrame, "Playing...");
    // A frame keeps the line break in front of its marker.
    EXPECT_EQ(frameDuringFirstFrame, "one\n");
    EXPECT_EQ(form->Label1->text(), "two & three\n");
    EXPECT_EQ(panel(3), "Stopped!");
    EXPECT_FALSE(Playing);
    // The play area's text stays readable by screen readers.
    EXPECT_EQ(form->Label1->accessibleName(), "two & three\n");
}

TEST_F(PlaybackWindow, EditorBytesReachThePlayerWithCrLfAndComeBackAsText) {
    // A non-breaking space and an accented letter survive the trip; a typed
    // line break is a CR LF to the player, so the leading one is dropped.
    setEditorText(QStringLiteral("x<0>\nb\u00a0\u00e9\nc<0>"));
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("b\u00a0\u00e9\nc"));
}

TEST_F(PlaybackWindow, F8DuringAWaitStopsOneFrameLater) {
    setEditorText(QStringLiteral("A<300>B<300>C<300>D<300>"));
    // The stop comes while A is waited out, is handled once B is shown, and
    // the playback ends after B's wait.
    QTimer::singleShot(100, qApp, [this] { press(Qt::Key_F8); });
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), "B");
    EXPECT_EQ(panel(3), "Stopped!");
    EXPECT_FALSE(Playing);
}

TEST_F(PlaybackWindow, F8WhileIdleChangesNothing) {
    press(Qt::Key_F8);
    EXPECT_EQ(panel(3), "");
    EXPECT_EQ(form->Label1->text(), "");
}

TEST_F(PlaybackWindow, EditingDuringAPlaybackDoesNotChangeWhatPlays) {
    setEditorText(QStringLiteral("A<0>B<0>"));
    atFirstFrame([this] { setEditorText(QStringLiteral("X<0>Y<0>")); });
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), "B");
}

struct NestedCase {
    const char* name;
    const char* innerText;
    const char* lastFrame;
    const char* state;
    bool playing;
    int errorBoxes;
};

class NestedPlayback : public WindowTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedPlayback, F5DuringAPlaybackPlaysTheCurrentTextInside) {
    const NestedCase& c = GetParam();
    MessageBoxAnswerer answerer;
    setEditorText(QStringLiteral("A<50>B<50>C<50>"));
    atFirstFrame([&] {
        setEditorText(QString::fromUtf8(c.innerText));
        press(Qt::Key_F5);
    });
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), c.lastFrame);
    EXPECT_EQ(panel(3), c.state);
    EXPECT_EQ(Playing, c.playing);
    EXPECT_EQ(int(answerer.boxes.size()), c.errorBoxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedPlayback,
    ::testing::Values(
        // The inner playback ends and clears the flag; the outer one ends
        // after the wait it was in.
        NestedCase{"InnerEndsOuterToo", "X<0>Y<0>", "Y", "Stopped!", false, 0},
        // A halt or an error inside leaves the flag set: the outer one carries on.
        NestedCase{"InnerHaltsOuterGoesOn", "X<0>Y<", "C", "Stopped!", false, 0},
        NestedCase{"InnerFailsOuterGoesOn", "X<0>Y<zz>", "C", "Stopped!", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackWindow, BadDelayShowsTheErrorBoxAndLeavesPlaying) {
    MessageBoxAnswerer answerer;
    setEditorText(QStringLiteral("A<0>B<abc>C<0>"));
    press(Qt::Key_F5);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].title, "Quibbet");
    EXPECT_EQ(answerer.boxes[0].text, "'abc' is not a valid integer value.");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->Label1->text(), "A");
    EXPECT_EQ(panel(3), "Playing...");
    EXPECT_TRUE(Playing);
    // The program carries on: the next Play works.
    // The offscreen platform does not give the activation back by itself.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    setEditorText(QStringLiteral("D<0>"));
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), "D");
    EXPECT_EQ(panel(3), "Stopped!");
}

// Closing asks the save question; whatever the answer, a running playback
// ends after its current wait, and only Cancel keeps the window open.
TEST_F(PlaybackWindow, ClosingTheWindowEndsThePlaybackAfterTheCurrentWait) {
    for (const bool cancel : {true, false}) {
        MessageBoxAnswerer answerer(cancel ? QStringLiteral("Cancel") : QStringLiteral("&No"));
        setEditorText(QStringLiteral("A<50>B<50>C<50>"));
        atFirstFrame([this] { form->close(); });
        press(Qt::Key_F5);
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].title, "Confirm");
        EXPECT_EQ(answerer.boxes[0].text, "Do you want to save before exiting?");
        EXPECT_EQ(form->isVisible(), cancel);
        EXPECT_EQ(form->Label1->text(), "A");
        EXPECT_EQ(panel(3), "Stopped!");
        EXPECT_FALSE(Playing);
        if (cancel) {
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
    }
}

TEST_F(PlaybackWindow, CloseClearsPlayingEvenWhenCancelled) {
    MessageBoxAnswerer answerer(QStringLiteral("Cancel"));
    setEditorText(QStringLiteral("x"));
    Playing = true;
    EXPECT_FALSE(form->FormClose());
    EXPECT_EQ(answerer.boxes.size(), 1u);
    EXPECT_FALSE(Playing);
}

TEST_F(PlaybackWindow, PlayingNothingWritesBothStatesAndKeepsThePlayArea) {
    setEditorText(QStringLiteral("A<0>"));
    press(Qt::Key_F5);
    setEditorText(QStringLiteral("no markers"));
    press(Qt::Key_F5);
    EXPECT_EQ(form->Label1->text(), "A");
    EXPECT_EQ(panel(3), "Stopped!");
}

}  // namespace
}  // namespace quibbet

namespace quibbet {
namespace {

// A widget that counts its paints.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(PendingEvents, RepaintsAskedForByTheHandlersRunAreDoneBeforeReturning) {
    PaintCounter widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QCoreApplication::processEvents();
    const int before = widget.paints;
    // A tick that comes due while the thread is busy, as the clock does during
    // a frame's wait, asks for a repaint; it must be on the screen before the
    // next wait starts.
    QTimer::singleShot(1, &widget, [&widget] { widget.update(); });
    TApplication::waitUntil(TApplication::now() + std::chrono::milliseconds(20));
    TApplication::processPendingEvents();
    EXPECT_EQ(widget.paints, before + 1);
}

}  // namespace
}  // namespace quibbet
