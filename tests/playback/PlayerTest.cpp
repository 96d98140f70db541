#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Player.h"
#include "Scanner.h"

namespace quibbet {
namespace {

using std::chrono::milliseconds;

// A window that records what the player does to it, on a clock that moves
// only when the script says: showing a frame takes `drawing`, each wait takes
// what is left to its deadline, and each call to processPendingEvents runs the
// next scripted action, if any, which may move the clock too.
class FakeView : public PlaybackView {
public:
    std::string text;
    std::vector<std::string> log;
    std::vector<std::function<void()>> events;
    bool playing = false;
    PlaybackTime clock;
    milliseconds drawing{0};

    std::string editorText() override { return text; }
    void showFrame(std::string_view frame) override {
        log.push_back("show " + std::string(frame));
        clock += drawing;
    }
    void writePlaybackState(std::string_view state) override {
        log.push_back("state " + std::string(state));
    }
    void processPendingEvents() override {
        log.push_back("events");
        if (next_ < events.size()) events[next_++]();
    }
    PlaybackTime now() override { return clock; }
    void waitUntil(PlaybackTime deadline) override {
        const auto left = deadline > clock ? deadline - clock : PlaybackClock::duration{};
        log.push_back("wait " +
                      std::to_string(std::chrono::duration_cast<milliseconds>(left).count()));
        clock += left;
    }

    void Play() { play(*this, playing); }

private:
    std::size_t next_ = 0;
};

using Log = std::vector<std::string>;

TEST(Player, ShowsEachFrameThenProcessesEventsThenWaits) {
    FakeView view;
    view.text = "A<100>\r\nB<0>\r\nC<-5>\r\n";
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 100", "show B", "events",
                             "wait 0", "show C", "events", "wait 0", "state Stopped!"}));
    EXPECT_FALSE(view.playing);
}

TEST(Player, TheTimeAFrameTakesToShowIsTakenOffItsWait) {
    FakeView view;
    view.text = "A<100>B<50>C<20>D<0>E<10>";
    view.drawing = milliseconds(3);
    // The first frame starts the timeline once it is on screen (3 ms); B's
    // events take 4 ms more, and B still ends on time.
    view.events = {[] {}, [&] { view.clock += milliseconds(4); }, [] {}, [] {},
                   [&] { view.clock += milliseconds(20); }};
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 100", "show B", "events",
                             "wait 43", "show C", "events", "wait 17", "show D", "events", "wait 0",
                             "show E", "events", "wait 0", "state Stopped!"}));
    // E's events took 20 ms: it reached the screen at 199 ms, 26 ms after its
    // time and past its own 10 ms, so it was not waited on at all.
    EXPECT_EQ(view.clock - PlaybackTime(), milliseconds(199));
}

struct StallCase {
    const char* name;
    int stallMs;
    Log waits;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class PlayerStall : public testing::TestWithParam<StallCase> {};

// B's events stall the playback (a dialog, a nested Play, a busy machine).
// Up to the bound the lateness is made up by the waits that follow, and no
// frame is skipped; beyond it the timeline restarts at B and nothing is rushed.
TEST_P(PlayerStall, LatenessBeyondTheBoundRestartsTheTimeline) {
    FakeView view;
    view.text = "A<100>B<30>C<30>D<30>";
    view.events = {[] {}, [&] { view.clock += milliseconds(GetParam().stallMs); }};
    view.Play();
    Log waits;
    for (const std::string& entry : view.log) {
        if (entry.rfind("wait ", 0) == 0) waits.push_back(entry);
    }
    EXPECT_EQ(waits, GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(
    Player, PlayerStall,
    testing::Values(
        StallCase{
            "ShortStallMadeUpByTheNextWait", 20, {"wait 100", "wait 10", "wait 30", "wait 30"}},
        StallCase{"StallLongerThanADelayMadeUpOverTwoFrames",
                  45,
                  {"wait 100", "wait 0", "wait 15", "wait 30"}},
        StallCase{"StallAtTheBoundStillMadeUp", 50, {"wait 100", "wait 0", "wait 10", "wait 30"}},
        StallCase{"StallPastTheBoundRestartsTheTimeline",
                  51,
                  {"wait 100", "wait 30", "wait 30", "wait 30"}},
        StallCase{
            "ModalDialogRestartsTheTimeline", 5000, {"wait 100", "wait 30", "wait 30", "wait 30"}}),
    [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST(Player, TextWithoutMarkerStopsAtOnce) {
    FakeView view;
    view.text = "no frames here";
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "state Stopped!"}));
}

TEST(Player, HaltLeavesSilentlyWithPlayingSet) {
    FakeView view;
    view.text = "A<1>B<";
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 1"}));
    EXPECT_TRUE(view.playing);
}

TEST(Player, BadDelayLeavesWithErrorBeforeShowingItsFrame) {
    FakeView view;
    view.text = "A<1>B<abc>C<1>";
    EXPECT_THROW(
        {
            try {
                view.Play();
            } catch (const ConversionError& e) {
                EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
                throw;
            }
        },
        ConversionError);
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 1"}));
    EXPECT_TRUE(view.playing);
}

TEST(Player, StopDuringAWaitEndsOneFrameLater) {
    FakeView view;
    view.text = "A<1>B<2>C<3>";
    // Stop is pressed while A is waited out, so it is handled while B is shown.
    view.events = {[] {}, [&] { stop(view.playing); }};
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 1", "show B", "events",
                             "wait 2", "state Stopped!"}));
}

TEST(Player, PlaysItsOwnCopyOfTheText) {
    FakeView view;
    view.text = "A<1>B<2>";
    view.events = {[&] { view.text = "X<9>"; }};
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 1", "show B", "events",
                             "wait 2", "state Stopped!"}));
}

TEST(Player, NestedPlayEndingNormallyEndsTheOuterOne) {
    FakeView view;
    view.text = "A<1>B<2>C<3>";
    view.events = {[&] {
        view.text = "N<5>";
        view.Play();
    }};
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events",  // the nested Play starts here
                             "state Playing...", "show N", "events", "wait 5", "state Stopped!",
                             "wait 1", "state Stopped!"}));
    EXPECT_FALSE(view.playing);
}

TEST(Player, NestedPlayRunsOnItsOwnTimelineAndTheOuterOneRestartsAfterIt) {
    FakeView view;
    view.text = "A<100>B<100>C<100>";
    view.drawing = milliseconds(2);
    view.events = {[] {},
                   [&] {
                       view.text = "N<300>M<";
                       view.Play();
                   }};
    view.Play();
    EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "wait 100", "show B", "events",
                             "state Playing...", "show N", "events", "wait 300",
                             // B reached the screen 302 ms late: it is shown for
                             // its whole delay from then on, and so is C.
                             "wait 100", "show C", "events", "wait 98", "state Stopped!"}));
}

TEST(Player, NestedHaltOrErrorLetsTheOuterOneGoOn) {
    for (const std::string nested : {"N<5>M<", "N<5>M<bad>"}) {
        FakeView view;
        view.text = "A<1>B<2>";
        view.events = {[&] {
            view.text = nested;
            try {
                view.Play();
            } catch (const ConversionError&) {
                // What the window's error handler does: show it and carry on.
            }
        }};
        view.Play();
        EXPECT_EQ(view.log, (Log{"state Playing...", "show A", "events", "state Playing...",
                                 "show N", "events", "wait 5", "wait 1", "show B", "events",
                                 "wait 2", "state Stopped!"}))
            << nested;
        EXPECT_FALSE(view.playing);
    }
}

TEST(Player, StopWhileIdleChangesNothing) {
    bool playing = false;
    stop(playing);
    EXPECT_FALSE(playing);
}

}  // namespace
}  // namespace quibbet
