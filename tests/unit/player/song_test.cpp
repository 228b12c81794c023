/*
 * Plays scripts through Song into a fake bridge that logs note-ons and note-offs with their times.
 * A script is loaded first; then playSong steps the song at a fixed interval up to an end time, or
 * a test calls advance itself to choose step lengths and tempos. The log is then compared with
 * expected calls in microseconds. Entry values divide a whole note, which lasts 1'000'000 at tempo
 * 100, so the expected times add up from the script.
 */
#include "player/song.h"
#include "playerfakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using testing::ElementsAreArray;

namespace {

constexpr auto On = BridgeCall::On;
constexpr auto Off = BridgeCall::Off;
constexpr auto AllOff = BridgeCall::AllOff;

// Cuts the log to its first n calls. A shorter log comes back whole instead of being read past its
// end, and the matcher then reports the missing calls.
std::vector<BridgeCall> firstCalls(const std::vector<BridgeCall>& calls, size_t n)
{
    return {calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(n, calls.size()))};
}

// Four eighths without a setting entry, so they sound untransposed at velocity 100. One round
// lasts 500'000 µs at tempo 100 and 250'000 at tempo 200. The entry with code -1 ends the script
// and is no event.
const SongScriptEntry kEighths[] = {{60, 8, 0}, {62, 8, 0}, {64, 8, 0}, {65, 8, 0}, {-1, -1, 0}};
const SongScript kEighthsScript{"eighths", kEighths};

} // namespace

TEST(SongTest, BassStartsWithAWholeRestThenItsFigure)
{
    Song song;
    ASSERT_TRUE(song.loadScript(bassScript()));
    FakeBridge bridge;
    playSong(song, bridge, 100, 5'000, 1'500'000);
    // The whole rest makes no call, so the log opens at 1'000'000. The quarter on 33 adds 250'000
    // and each eighth 125'000; a note-off comes before the next note-on of the same time.
    EXPECT_THAT(firstCalls(bridge.calls, 6),
                ElementsAreArray(std::vector<BridgeCall>{{1'000'000, On, 33, 100},
                                                         {1'250'000, Off, 33, 0},
                                                         {1'250'000, On, 45, 100},
                                                         {1'375'000, Off, 45, 0},
                                                         {1'375'000, On, 40, 100},
                                                         {1'500'000, Off, 40, 0}}));
}

TEST(SongTest, ThemeHoldsItsQuietPedalThenPlaysTransposedWithSilentRests)
{
    Song song;
    ASSERT_TRUE(song.loadScript(themeScript()));
    FakeBridge bridge;
    playSong(song, bridge, 100, 5'000, 5'000'000);
    // The script's transpose of 12 turns code 64 into 76. It must not touch code 0, or the rests
    // would sound as note 12. Velocity entries act on the notes after them: 20 for four whole
    // notes, 50 for the half, then 70.
    EXPECT_THAT(firstCalls(bridge.calls, 13),
                ElementsAreArray(std::vector<BridgeCall>{
                    {0, On, 76, 20},
                    {1'000'000, Off, 76, 0},
                    {1'000'000, On, 76, 20},
                    {2'000'000, Off, 76, 0},
                    {2'000'000, On, 76, 20},
                    {3'000'000, Off, 76, 0},
                    {3'000'000, On, 76, 20},
                    {4'000'000, Off, 76, 0},
                    {4'000'000, On, 76, 50},
                    {4'500'000, Off, 76, 0},
                    // Code 57 sounds as 69; the rest after it stays an eighth of silence.
                    {4'500'000, On, 69, 70},
                    {4'625'000, Off, 69, 0},
                    {4'750'000, On, 67, 70}}));
}

// A tempo and the lengths it must give. The whole note is 100'000'000 / tempo cut down to a
// multiple of 100 µs: tempo 130 gives 769'230, so 769'200, with a quarter of 192'300. Tempos
// outside 15 to 200 use the nearer limit, so -5 and 10 share the values of 15.
struct TempoCase
{
    int tempo;
    uint64_t wholeRest;
    uint64_t quarter;
};

void PrintTo(const TempoCase& c, std::ostream* out)
{
    *out << "tempo " << c.tempo;
}

class SongTempoTest : public testing::TestWithParam<TempoCase>
{
};

TEST_P(SongTempoTest, NoteLengthsFollowTheTempoWithinItsLimits)
{
    const TempoCase& c = GetParam();
    Song song;
    ASSERT_TRUE(song.loadScript(bassScript()));
    FakeBridge bridge;
    // Ticks of 50 µs land on every boundary of these tempos.
    playSong(song, bridge, c.tempo, 50, c.wholeRest + c.quarter);
    EXPECT_THAT(firstCalls(bridge.calls, 3),
                ElementsAreArray(std::vector<BridgeCall>{{c.wholeRest, On, 33, 100},
                                                         {c.wholeRest + c.quarter, Off, 33, 0},
                                                         {c.wholeRest + c.quarter, On, 45, 100}}));
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, SongTempoTest,
    testing::Values(TempoCase{100, 1'000'000, 250'000}, TempoCase{130, 769'200, 192'300},
                    TempoCase{15, 6'666'600, 1'666'650}, TempoCase{10, 6'666'600, 1'666'650},
                    TempoCase{200, 500'000, 125'000}, TempoCase{250, 500'000, 125'000},
                    TempoCase{-5, 6'666'600, 1'666'650}),
    [](const testing::TestParamInfo<TempoCase>& param) {
        // Test names may hold only letters, digits and underscores, so the minus sign of -5 is
        // spelled out.
        return param.param.tempo < 0 ? "TempoMinus" + std::to_string(-param.param.tempo)
                                     : "Tempo" + std::to_string(param.param.tempo);
    });

TEST(SongTest, ShortEventsEachGetTheirNoteOnAndOffInOrder)
{
    const std::vector<BridgeCall> cycle = {{0, On, 60, 100}, {0, Off, 60, 0},  {0, On, 62, 100},
                                           {0, Off, 62, 0},  {0, On, 64, 100}, {0, Off, 64, 0},
                                           {0, On, 65, 100}, {0, Off, 65, 0}};
    auto withoutTimes = [](std::vector<BridgeCall> calls) {
        for (BridgeCall& call : calls)
            call.at = 0;
        return calls;
    };

    // Eighths of 62.5 ms at tempo 200 under the 5 ms timer: two rounds of the song.
    Song ticked;
    ASSERT_TRUE(ticked.loadScript(kEighthsScript));
    FakeBridge byTicks;
    // An eighth is 12.5 ticks here, so every other boundary falls between two ticks and is heard
    // on the later one. The order is compared without times for that reason.
    playSong(ticked, byTicks, 200, 5'000, 500'000);
    std::vector<BridgeCall> twoRounds = cycle;
    twoRounds.insert(twoRounds.end(), cycle.begin(), cycle.end());
    twoRounds.push_back({0, On, 60, 100});
    EXPECT_THAT(withoutTimes(byTicks.calls), ElementsAreArray(twoRounds));
    // The time left over from one event is not lost: the fifth eighth starts at 500 ms, not later.
    EXPECT_EQ(byTicks.calls.back().at, 500'000u);

    // One late tick plays everything it covers.
    Song late;
    ASSERT_TRUE(late.loadScript(kEighthsScript));
    FakeBridge oneTick;
    bool changed = false;
    // An advance of 0 starts the first event. The next 250'000 covers exactly four eighths of
    // 62'500, so note 60 starts again within the same call.
    late.advance(oneTick, 0, changed, 200);
    late.advance(oneTick, 250'000, changed, 200);
    std::vector<BridgeCall> oneRound = cycle;
    oneRound.push_back({0, On, 60, 100});
    EXPECT_THAT(withoutTimes(oneTick.calls), ElementsAreArray(oneRound));
    EXPECT_TRUE(changed);
}

TEST(SongTest, ANewTempoTakesEffectAtTheNextEvent)
{
    Song song;
    ASSERT_TRUE(song.loadScript(kEighthsScript));
    FakeBridge bridge;
    bool changed = false;
    song.advance(bridge, 0, changed, 100);       // 60 starts, 125 ms at tempo 100
    song.advance(bridge, 100'000, changed, 200); // its length stays
    // Rescaled to tempo 200, the note would have ended at 62'500 and logged more calls. Instead
    // 25'000 of its 125'000 are still left.
    EXPECT_EQ(bridge.calls.size(), 1u);
    song.advance(bridge, 25'000, changed, 200); // 62 starts, 62.5 ms
    song.advance(bridge, 62'500, changed, 200);
    EXPECT_THAT(bridge.calls, ElementsAreArray(std::vector<BridgeCall>{{0, On, 60, 100},
                                                                       {0, Off, 60, 0},
                                                                       {0, On, 62, 100},
                                                                       {0, Off, 62, 0},
                                                                       {0, On, 64, 100}}));
}

TEST(SongTest, BassAndThemeStartAgainOnTheSameTick)
{
    Song bass;
    Song theme;
    ASSERT_TRUE(bass.loadScript(bassScript()));
    ASSERT_TRUE(theme.loadScript(themeScript()));
    FakeBridge bridge;
    bool changed = false;
    bass.advance(bridge, 0, changed, 100);
    theme.advance(bridge, 0, changed, 100);
    int bassRounds = 0;
    int themeRounds = 0;
    const uint64_t round = 145'000'000;
    for (uint64_t now = 5'000; now <= 2 * round; now += 5'000) {
        bass.advance(bridge, 5'000, changed, 100);
        theme.advance(bridge, 5'000, changed, 100);
        // Position 0 lasts for the whole first event, one second in both songs. The positions are
        // therefore compared on each tick, while only a multiple of the round counts as a restart.
        const bool bassAgain = bass.position() == 0;
        const bool themeAgain = theme.position() == 0;
        EXPECT_EQ(bassAgain, themeAgain) << "at " << now << " µs";
        if (bassAgain && now % round == 0)
            ++bassRounds;
        if (themeAgain && now % round == 0)
            ++themeRounds;
        if (bassAgain != themeAgain)
            break;
    }
    EXPECT_EQ(bassRounds, 2);
    EXPECT_EQ(themeRounds, 2);
}

TEST(SongTest, ClearingEndsTheSoundingNoteThroughTheBridge)
{
    Song song;
    ASSERT_TRUE(song.loadScript(themeScript()));
    FakeBridge bridge;
    bool changed = false;
    song.advance(bridge, 0, changed, 100);
    EXPECT_EQ(song.soundingNote(), 76);

    // The note-off must go out before the events are dropped, or 76 would hang. It carries the
    // sounding number, not the script's code 64.
    song.clearSong(&bridge);
    EXPECT_THAT(bridge.calls,
                ElementsAreArray(std::vector<BridgeCall>{{0, On, 76, 20}, {0, Off, 76, 0}}));
    EXPECT_EQ(bridge.repaints, 1);
    EXPECT_FALSE(song.hasEvents());
    EXPECT_EQ(song.soundingNote(), -1);

    // An empty song plays nothing.
    song.advance(bridge, 1'000'000, changed, 100);
    EXPECT_EQ(bridge.calls.size(), 2u);
}

TEST(SongTest, AScriptWithoutNotesOrEndLoadsSafely)
{
    // Settings make no event and the note after the end entry is not reached, so nothing is left
    // to play and the load fails.
    const SongScriptEntry onlySettings[] = {{128, 12, 0}, {129, 50, 0}, {-1, -1, 0}, {60, 4, 0}};
    Song song;
    EXPECT_FALSE(song.loadScript({"settings", onlySettings}));
    EXPECT_FALSE(song.hasEvents());

    // No end entry: the script ends with its last entry. A zero divisor lasts a whole note.
    const SongScriptEntry unterminated[] = {{60, 0, 0}, {200, 5, 0}, {0, 2, 0}};
    ASSERT_TRUE(song.loadScript({"unterminated", unterminated}));
    // Code 200 is skipped, which leaves the note and the rest. They last 1'000'000 and 500'000, so
    // the note restarts at 1'500'000.
    ASSERT_EQ(song.count(), 2);
    FakeBridge bridge;
    playSong(song, bridge, 100, 5'000, 1'500'000);
    EXPECT_THAT(bridge.calls,
                ElementsAreArray(std::vector<BridgeCall>{
                    {0, On, 60, 100}, {1'000'000, Off, 60, 0}, {1'500'000, On, 60, 100}}));
}
