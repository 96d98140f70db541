#include "Player.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Scanner.h"

namespace quibbet {
namespace {

// A window that records what the player does to it. Each call to
// processPendingEvents runs the next scripted action, if any.
class FakeView : public PlaybackView {
public:
    std::string text;
    std::vector<std::string> log;
    std::vector<std::function<void()>> events;
    bool playing = false;

    std::string editorText() override { return text; }
    void showFrame(std::string_view frame) override { log.push_back("show " + std::string(frame)); }
    void writePlaybackState(std::string_view state) override {
        log.push_back("state " + std::string(state));
    }
    void processPendingEvents() override {
        log.push_back("events");
        if (next_ < events.size()) events[next_++]();
    }
    void wait(std::int32_t ms) override { log.push_back("wait " + std::to_string(ms)); }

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
    EXPECT_EQ(view.log,
              (Log{"state Playing...", "show A", "events",  // the nested Play starts here
                   "state Playing...", "show N", "events", "wait 5", "state Stopped!",
                   "wait 1", "state Stopped!"}));
    EXPECT_FALSE(view.playing);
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
        EXPECT_EQ(view.log,
                  (Log{"state Playing...", "show A", "events", "state Playing...", "show N",
                       "events", "wait 5", "wait 1", "show B", "events", "wait 2",
                       "state Stopped!"}))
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
