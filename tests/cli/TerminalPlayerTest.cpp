#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Scanner.h"
#include "TerminalPlayer.h"

namespace quibbet::cli {
namespace {

constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
// Undoes kEnter in reverse order: wrapping on, cursor shown, back to the main screen.
constexpr const char* kLeave = "\x1b[?7h\x1b[?25h\x1b[?1049l";

// A terminal that records what is drawn and how long each wait would be, on
// a clock that moves only by waiting. The user presses q at the wait whose
// number is `quitAt` (counting from 1).
class FakeTerminal : public Terminal {
public:
    int screenRows = 5;
    // 0 means the user never quits, since the count is at least 1 when compared.
    int quitAt = 0;
    std::vector<std::string> log;

    // When each frame was drawn, on the terminal's clock.
    std::vector<PlaybackTime> framesAt;

    void write(std::string_view bytes) override {
        log.emplace_back(bytes);
        if (bytes.rfind("\x1b[H", 0) == 0) framesAt.push_back(clock_);
    }
    int rows() override { return screenRows; }
    bool waitForQuit(PlaybackTime deadline) override {
        if (deadline == kWaitForever) {
            log.push_back("hold");
        } else {
            const auto left = deadline > clock_ ? deadline - clock_ : PlaybackClock::duration{};
            log.push_back("wait " +
                          std::to_string(
                              std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            clock_ += left;
        }
        return ++waits_ == quitAt;
    }
    PlaybackTime now() override { return clock_; }

    std::vector<std::string> waits() const {
        std::vector<std::string> result;
        for (const std::string& entry : log) {
            if (entry.rfind("wait ", 0) == 0 || entry == "hold") result.push_back(entry);
        }
        return result;
    }

private:
    int waits_ = 0;
    PlaybackTime clock_;
};

using Lines = std::vector<std::string>;

TEST(TerminalPlayer, DrawsEachFrameThenWaitsItsDelayAndHoldsTheLastOne) {
    FakeTerminal terminal;
    EXPECT_EQ(playInTerminal(terminal, "A\r\nB\r\n<100>\r\nC<0>D<-5>", false), PlayOutcome::End);
    EXPECT_EQ(terminal.log,
              (Lines{kEnter, "\x1b[5;1H\x1b[2KPlaying...",
                     // The frame from the top-left, each line cleared to its end,
                     // the rest of the screen cleared, then the state again.
                     "\x1b[HA\x1b[K\r\nB\x1b[K\r\n\x1b[K\x1b[J", "\x1b[5;1H\x1b[2KPlaying...",
                     "wait 0", "wait 100", "\x1b[HC\x1b[K\x1b[J", "\x1b[5;1H\x1b[2KPlaying...",
                     "wait 0", "wait 16", "\x1b[HD\x1b[K\x1b[J", "\x1b[5;1H\x1b[2KPlaying...",
                     "wait 0", "wait 16", "\x1b[5;1H\x1b[2KStopped!", "hold", kLeave}));
}

TEST(TerminalPlayer, QuitDuringAWaitStopsAtOnceAndRestoresTheScreen) {
    FakeTerminal terminal;
    terminal.quitAt = 2;  // during the first frame's delay
    EXPECT_EQ(playInTerminal(terminal, "A<60000>B<1>C<1>", false), PlayOutcome::Quit);
    EXPECT_EQ(terminal.waits(), (Lines{"wait 0", "wait 60000"}));
    EXPECT_EQ(terminal.log.back(), kLeave);
    for (const std::string& entry : terminal.log)
        EXPECT_EQ(entry.find("\x1b[HB"), std::string::npos);
}

TEST(TerminalPlayer, LoopStartsAgainAtTheEnd) {
    FakeTerminal terminal;
    terminal.quitAt = 7;
    EXPECT_EQ(playInTerminal(terminal, "A<10>B<20>", true), PlayOutcome::Quit);
    EXPECT_EQ(terminal.waits(),
              (Lines{"wait 0", "wait 16", "wait 0", "wait 16", "wait 0", "wait 16", "wait 0"}));
}

// Starting again without any frame would spin forever without a wait, so looping has to end here.
TEST(TerminalPlayer, LoopOverATextWithoutFramesEnds) {
    FakeTerminal terminal;
    EXPECT_EQ(playInTerminal(terminal, "no markers", true), PlayOutcome::End);
    EXPECT_EQ(terminal.waits(), (Lines{"hold"}));
}

TEST(TerminalPlayer, HaltAndBadDelayLeaveTheScreenRestored) {
    FakeTerminal halting;
    // Looping is on, yet a halt ends playback instead of starting it again.
    EXPECT_EQ(playInTerminal(halting, "A<1>B<", true), PlayOutcome::Halt);
    EXPECT_EQ(halting.log.back(), kLeave);

    FakeTerminal failing;
    EXPECT_THROW(playInTerminal(failing, "A<1>B<abc>", false), ConversionError);
    EXPECT_EQ(failing.log.back(), kLeave);
}

TEST(TerminalPlayer, ShortTerminalShowsNoStateAndClipsTheFrame) {
    FakeTerminal terminal;
    terminal.screenRows = 2;
    playInTerminal(terminal, "1\r\n2\r\n3\r\n<5>", false);
    EXPECT_EQ(terminal.log, (Lines{kEnter, "\x1b[H1\x1b[K\r\n2\x1b[K\x1b[J", "wait 0", "wait 16",
                                   "hold", kLeave}));
}

// However short its delay, a frame stays on the terminal for one refresh of
// a 60 Hz screen before the next is drawn: a loop of frames shown for no time
// neither spins nor floods the terminal. Longer frames keep their delays,
// and one stretched to a refresh is made up by the wait after it.
struct Pace {
    const char* name;
    const char* text;
    std::vector<long long> gapsUs;  // between one frame's drawing and the next's
};

void PrintTo(const Pace& pace, std::ostream* out) { *out << pace.text; }

class TerminalPace : public testing::TestWithParam<Pace> {};

TEST_P(TerminalPace, EachFrameStaysAtLeastOneRefresh) {
    FakeTerminal terminal;
    terminal.quitAt = 13;
    playInTerminal(terminal, GetParam().text, true);
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < terminal.framesAt.size(); ++i) {
        gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                           terminal.framesAt[i] - terminal.framesAt[i - 1])
                           .count());
    }
    EXPECT_EQ(gaps, GetParam().gapsUs);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, TerminalPace,
    testing::Values(Pace{"NoTime", "A<0>B<0>", {16667, 16667, 16667, 16667, 16667, 16667}},
                    Pace{"Negative", "A<-5>B<0>C<-1>", {16667, 16667, 16667, 16667, 16667, 16667}},
                    Pace{"OneMillisecond", "A<1>B<1>", {16667, 16667, 16667, 16667, 16667, 16667}},
                    Pace{
                        "ShortThenLong", "A<10>B<100>", {16667, 93333, 16667, 93333, 16667, 93333}},
                    Pace{"Long", "A<40>B<25>", {40000, 25000, 40000, 25000, 40000, 25000}}),
    [](const testing::TestParamInfo<Pace>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet::cli
