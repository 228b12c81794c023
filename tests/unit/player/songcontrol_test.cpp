/*
 * Presses the buttons of SongControl as its window would and compares captions, enabled flags and
 * state after each step, along with the calls that reach a fake bridge. The control works on the
 * fixture's two songs and fake clock, so a test can look into the songs directly and decide how
 * long a recorded note is held. Playback moves through tick, recording through the clock alone.
 * Recordings join the list behind the three built-in items, and playing one loads it into song a.
 */
#include "player/songcontrol.h"
#include "playerfakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

constexpr auto On = BridgeCall::On;
constexpr auto Off = BridgeCall::Off;
constexpr auto AllOff = BridgeCall::AllOff;

// Snapshot of the button state, so one comparison also catches a change in a button that the step
// should leave alone.
struct Buttons
{
    SongControl::State state;
    std::string start;
    std::string pause;
    bool pauseEnabled;
    bool recordEnabled;
    bool timer;
    bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b)
{
    return out << "{state " << static_cast<int>(b.state) << ", \"" << b.start << "\", \"" << b.pause
               << "\" " << (b.pauseEnabled ? "enabled" : "disabled") << ", record "
               << (b.recordEnabled ? "on" : "off") << ", timer " << (b.timer ? "on" : "off") << "}";
}

using State = SongControl::State;

class SongControlTest : public testing::Test
{
protected:
    Buttons buttons() const
    {
        // The values follow the member order of Buttons; two swapped flags would still compile.
        return {control.state(),          control.startCaption(),    control.pauseCaption(),
                control.isPauseEnabled(), control.isRecordEnabled(), control.isTimerRunning()};
    }

    // The window's 5 ms timer.
    void tick(int times = 1)
    {
        // Both clocks move before the timer call, so the first tick after Start stamps its calls
        // 5'000, not 0.
        for (int i = 0; i < times; ++i) {
            ticks.advance(5'000);
            bridge.now += 5'000;
            (void)control.onSongTimer(bridge, 100);
        }
    }

    void recordNote(int note, uint64_t heldMicroseconds)
    {
        // Needs a running recording, as recorder() is null once a take has been stopped. The
        // bridge's time stands still here, so recording does not shift later playback times.
        control.recorder()->recordNoteOn(note, 100);
        ticks.advance(heldMicroseconds);
        control.recorder()->recordNoteOff(note, 0);
    }

    std::vector<std::string> items() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < control.itemCount(); ++i)
            out.push_back(control.itemText(i));
        return out;
    }

    // The clock and both songs are declared before control, which is built on them and has to be
    // destroyed first.
    FakeTicks ticks{1'000'000, 42};
    Song a;
    Song b;
    SongControl control{a, b, ticks};
    FakeBridge bridge;
};

} // namespace

TEST_F(SongControlTest, StartPauseAndStopPlayBothVoicesOfBassPlusTheme)
{
    // The caption begins as "Start" but reads "START" once something has been stopped.
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "Start", "PAUSE", false, true, false}));
    EXPECT_THAT(items(), ElementsAre("Bass", "Theme", "Bass+Theme"));

    control.select(SongControl::kBassThemeItem);
    control.pressStart(bridge);
    EXPECT_EQ(buttons(), (Buttons{State::Playing, "STOP", "PAUSE", true, false, true}));
    EXPECT_TRUE(a.hasEvents());
    EXPECT_TRUE(b.hasEvents());
    // The first tick only starts the events; their time counts from the next one. The theme's
    // whole note therefore ends at 5'000 + 2'000'000 paused + 1'000'000 played = 3'005'000.
    tick();
    EXPECT_THAT(bridge.calls,
                ElementsAre(BridgeCall{5'000, On, 76, 20})); // the bass starts with a rest

    control.pressPause();
    EXPECT_EQ(buttons(), (Buttons{State::PlayingPaused, "STOP", "RESUME", true, false, true}));
    tick(400); // two seconds dropped
    EXPECT_EQ(bridge.calls.size(), 1u);
    control.pressPause();
    EXPECT_EQ(buttons(), (Buttons{State::Playing, "STOP", "PAUSE", true, false, true}));
    tick(200); // one second of play: the bass rest and the first pedal note end together
    // Song a is advanced before song b, so the bass note-on comes ahead of the theme's note-off.
    EXPECT_THAT(bridge.calls,
                ElementsAre(BridgeCall{5'000, On, 76, 20}, BridgeCall{3'005'000, On, 33, 100},
                            BridgeCall{3'005'000, Off, 76, 0}, BridgeCall{3'005'000, On, 76, 20}));

    bridge.calls.clear();
    control.pressStart(bridge);
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "START", "PAUSE", false, true, false}));
    // Stopping sends AllOff first, then a note-off for each song with a note still sounding.
    EXPECT_THAT(bridge.calls,
                ElementsAre(BridgeCall{3'005'000, AllOff, 0, 0}, BridgeCall{3'005'000, Off, 33, 0},
                            BridgeCall{3'005'000, Off, 76, 0}));
    EXPECT_FALSE(a.hasEvents());
    EXPECT_FALSE(b.hasEvents());
}

TEST_F(SongControlTest, RecordingsJoinTheListNumberedFromOne)
{
    control.pressRecord();
    EXPECT_EQ(buttons(), (Buttons{State::Recording, "STOP REC", "PAUSE REC", true, false, false}));
    ASSERT_NE(control.recorder(), nullptr);
    control.pressPause();
    EXPECT_EQ(buttons(),
              (Buttons{State::RecordingPaused, "STOP REC", "RESUME REC", true, false, false}));
    control.pressPause();
    EXPECT_EQ(buttons(), (Buttons{State::Recording, "STOP REC", "PAUSE REC", true, false, false}));

    // While recording, the Start button ends the take. An empty take uses up no number: the next
    // one is still #1.
    control.pressStart(bridge); // nothing played: no item
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "START", "PAUSE", false, true, false}));
    EXPECT_EQ(control.recorder(), nullptr);
    EXPECT_THAT(items(), ElementsAre("Bass", "Theme", "Bass+Theme"));
    EXPECT_EQ(control.selection(), SongControl::kBassItem);

    for (int take = 0; take < 2; ++take) {
        control.pressRecord();
        recordNote(60 + take, 300'000);
        control.pressStart(bridge);
    }
    EXPECT_THAT(items(),
                ElementsAre("Bass", "Theme", "Bass+Theme", "Recording #1", "Recording #2"));
    EXPECT_EQ(control.selection(), 4);
    EXPECT_EQ(buttons().state, State::Idle);
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(SongControlTest, ARecordingFromTheListPlaysACopyInPlayerA)
{
    control.pressRecord();
    recordNote(64, 500'000);
    control.pressStart(bridge);
    ASSERT_EQ(control.selection(), 3);

    // Stopping clears song a, yet the second round plays the same notes, so the list has to keep
    // its own events.
    for (int round = 0; round < 2; ++round) {
        control.pressStart(bridge);
        EXPECT_EQ(buttons().state, State::Playing);
        EXPECT_FALSE(b.hasEvents());
        // One tick starts the note and 100 more make up its 500'000. It has ended by the time of
        // the stop, so AllOff goes out without another note-off.
        tick(101);
        control.pressStart(bridge);
    }
    // Each playback starts on its first tick and ends on Start; the gap is kept.
    EXPECT_THAT(bridge.calls,
                ElementsAre(BridgeCall{5'000, On, 64, 100}, BridgeCall{505'000, Off, 64, 0},
                            BridgeCall{505'000, AllOff, 0, 0}, BridgeCall{510'000, On, 64, 100},
                            BridgeCall{1'010'000, Off, 64, 0},
                            BridgeCall{1'010'000, AllOff, 0, 0}));
}

TEST_F(SongControlTest, RecordIsRefusedWhilePlayingAndAnUploadStopsEverything)
{
    control.pressStart(bridge);
    control.pressRecord();
    EXPECT_EQ(control.recorder(), nullptr);
    control.stopPlayingAndRecording(bridge);
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "START", "PAUSE", false, true, false}));

    control.pressRecord();
    recordNote(60, 1'000);
    // The unfinished take is kept as a fourth item, but it is not loaded into song a.
    control.stopPlayingAndRecording(bridge);
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "START", "PAUSE", false, true, false}));
    EXPECT_EQ(control.itemCount(), 4);
    EXPECT_FALSE(a.hasEvents());
}

TEST_F(SongControlTest, AKeptRecordingIsReadWhenPlayedAndEachTimeAgain)
{
    std::vector<int> asked;
    bool readable = true;
    // Stands in for reading a file: logs the number asked for and fills the song with note 67 at
    // velocity 90 for 200'000, followed by its note-off. While readable is false it reports
    // failure and leaves the song untouched.
    control.setRecordingReader([&](int number, Song& into) {
        asked.push_back(number);
        const std::vector<SongEvent> events{{67, 200'000, 90, 0}, {67, 100'000, 0, 0}};
        return readable && into.setRecordedEvents(events);
    });
    // A null song enters a recording by its number alone; it takes index 3, and its events come
    // through the reader on Start.
    EXPECT_EQ(control.addRecording(4, nullptr), 3);
    EXPECT_THAT(items(), ElementsAre("Bass", "Theme", "Bass+Theme", "Recording #4"));
    EXPECT_EQ(control.recordingAt(3), nullptr);
    EXPECT_TRUE(asked.empty()); // listing reads nothing

    control.select(3);
    for (int round = 0; round < 2; ++round) {
        control.pressStart(bridge);
        EXPECT_EQ(buttons().state, State::Playing);
        tick(41);
        control.pressStart(bridge);
    }
    // Two plays make two reads: the events of the first are not kept for the second.
    EXPECT_THAT(asked, ElementsAre(4, 4));
    EXPECT_THAT(bridge.calls,
                ElementsAre(BridgeCall{5'000, On, 67, 90}, BridgeCall{205'000, Off, 67, 0},
                            BridgeCall{205'000, AllOff, 0, 0}, BridgeCall{210'000, On, 67, 90},
                            BridgeCall{410'000, Off, 67, 0}, BridgeCall{410'000, AllOff, 0, 0}));

    // A file gone bad since the start: nothing plays, the buttons stay as they were.
    readable = false;
    bridge.calls.clear();
    control.pressStart(bridge);
    EXPECT_EQ(buttons(), (Buttons{State::Idle, "START", "PAUSE", false, true, false}));
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(SongControlTest, NumbersPastTheHighestAFileNameHoldsTakeTheLowestFree)
{
    struct Case
    {
        const char* name;
        std::vector<int> kept;
        int next;
    };
    // The next number is one above the highest, whatever gaps lie below: {2, 7} gives 8. Only when
    // the highest is kMaxRecordingNumber does the lowest free number come next, so {1, 2, 4,
    // kMaxRecordingNumber} gives 3.
    const Case cases[] = {
        {"none", {}, 1},
        {"after the highest", {2, 7}, 8},
        {"after a gap below the highest", {1, 3, kMaxRecordingNumber - 1}, kMaxRecordingNumber},
        {"at the highest", {1, 2, 4, kMaxRecordingNumber}, 3},
        {"at the highest, none below", {kMaxRecordingNumber}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case, since numbers added for one would count in the next.
        SongControl fresh{a, b, ticks};
        for (const int number : c.kept)
            fresh.addRecording(number, nullptr);
        EXPECT_EQ(fresh.nextRecordingNumber(), c.next);
    }
    // A take after the highest joins the list under that number.
    control.addRecording(kMaxRecordingNumber, nullptr);
    control.pressRecord();
    recordNote(60, 100'000);
    control.pressStart(bridge);
    EXPECT_EQ(control.itemText(control.selection()), "Recording #1");
}
