/*
 * Drives the MIDI clock generator with invented times in microseconds, so no test waits for a
 * timer. With the Editor as source, pump() sends the ticks that have fallen due. With a port as
 * source, clockIn() passes its clocks on and pump() gives the port up after too long a silence.
 * setSource() also takes the current time, from which the first tick is counted. When a lane is
 * attached, the generator stops ticking and follows the lane's reports.
 */
#include "sound/midiclockgenerator.h"

#include "midi/midilane.h"

#include "soundfakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ClockCase
{
    int tempo;
    uint64_t period;
};

class MidiClockGeneratorTest : public ::testing::Test
{
protected:
    MidiClockGeneratorTest()
    {
        clock.setSourceListener([this](ClockSource s) { changes.push_back(s); });
    }
    [[nodiscard]] size_t ticks() const
    {
        size_t n = 0;
        for (const SentMessage& m : output.sent) {
            // 0xF8 is the MIDI timing clock, which has no data bytes; 0xFD fills the two unused
            // places.
            n += m == SentMessage{0xF8, 0xFD, 0xFD} ? 1 : 0;
        }
        EXPECT_EQ(n, output.sent.size()) << "only timing clocks are sent";
        return n;
    }

    // Declared before the clock, which is constructed with it and sends into it.
    RecordingOutput output;
    MidiClockGenerator clock{output};
    std::vector<ClockSource> changes;
};

TEST_F(MidiClockGeneratorTest, PeriodIsTwentyFourTicksPerBeat)
{
    // Periods are microseconds rounded down: 60000000 / (130 * 24) is 19230.8 and gives 19230.
    for (const ClockCase& c : {ClockCase{130, 19230}, ClockCase{30, 83333}, ClockCase{300, 8333}}) {
        EXPECT_EQ(MidiClockGenerator::periodForTempo(c.tempo), c.period) << c.tempo;
    }
}

TEST_F(MidiClockGeneratorTest, TempoOutsideItsRangeIsRefused)
{
    EXPECT_TRUE(clock.setTempo(250));
    EXPECT_FALSE(clock.setTempo(301));
    EXPECT_FALSE(clock.setTempo(29));
    // Setting the current tempo again also returns false, so the result means "changed" and not
    // just "in range".
    EXPECT_FALSE(clock.setTempo(250));
    EXPECT_EQ(clock.tempo(), 250);
    EXPECT_EQ(clock.period(), MidiClockGenerator::periodForTempo(250));
}

TEST_F(MidiClockGeneratorTest, LateExpirySendsEveryTickThatFellDue)
{
    clock.setSource(ClockSource::Editor, 1000);
    EXPECT_EQ(clock.timeToNextTick(), 19230U);
    clock.pump(1000 + 14230);
    EXPECT_EQ(ticks(), 0U);
    EXPECT_EQ(clock.timeToNextTick(), 5000U);

    // 54230 have passed since the start. Ticks were due at 19230 and 38460, and the next is due at
    // 57690, which is 3460 away.
    clock.pump(1000 + 14230 + 40000);
    EXPECT_EQ(ticks(), 2U);
    EXPECT_EQ(clock.timeToNextTick(), 3460U);
}

TEST_F(MidiClockGeneratorTest, MeanRateIsExactWhateverTheExpiryPattern)
{
    clock.setSource(ClockSource::Editor, 0);
    // Ten seconds of uneven expiries: 1, 2, ..., 7 ms, again and again.
    uint64_t now = 0;
    for (int i = 0; now < 10000000; ++i) {
        now += 1000 * static_cast<uint64_t>(1 + i % 7);
        clock.pump(now);
    }
    // The time left over at a late expiry counts towards the next tick, so the number of ticks is
    // the elapsed time divided by the period, without drift.
    EXPECT_EQ(ticks(), now / 19230);
    EXPECT_EQ(clock.timeToNextTick(), 19230 - now % 19230);
}

TEST_F(MidiClockGeneratorTest, NewTempoTakesEffectFromTheNextTick)
{
    clock.setSource(ClockSource::Editor, 0);
    clock.pump(10000);
    ASSERT_TRUE(clock.setTempo(300));
    // The tick already under way keeps its old due time, 19230 - 10000 = 9230; the shorter period
    // applies after it.
    EXPECT_EQ(clock.timeToNextTick(), 9230U);
    clock.pump(10000 + 9230 + 8333);
    EXPECT_EQ(ticks(), 2U);
    EXPECT_EQ(clock.timeToNextTick(), 8333U);
}

TEST_F(MidiClockGeneratorTest, FirstExternalClockMakesItsPortTheSourceAndIsPassedOn)
{
    clock.setSource(ClockSource::None, 0);
    clock.clockIn(2, 100);
    EXPECT_EQ(clock.source(), ClockSource::Port2);
    EXPECT_EQ(ticks(), 1U);
    EXPECT_EQ(changes, (std::vector{ClockSource::None, ClockSource::Port2}));
}

TEST_F(MidiClockGeneratorTest, ClockFromTheOtherPortIsDroppedAndDoesNotFeedTheWatchdog)
{
    clock.setSource(ClockSource::None, 0);
    clock.clockIn(1, 0);
    clock.clockIn(2, 400000);
    EXPECT_EQ(ticks(), 1U);
    // A silence of exactly 500000 is still accepted, and one microsecond more ends it. Had the
    // clock from port 2 counted, port 1 would have been kept until 900000.
    clock.pump(500000);
    EXPECT_EQ(clock.source(), ClockSource::Port1);
    clock.pump(500001);
    EXPECT_EQ(clock.source(), ClockSource::None);
}

TEST_F(MidiClockGeneratorTest, FollowedClockKeepsTheWatchdogQuiet)
{
    clock.setSource(ClockSource::None, 0);
    for (uint64_t t = 0; t <= 2000000; t += 20000) {
        clock.clockIn(1, t);
        clock.pump(t + 10000);
    }
    EXPECT_EQ(clock.source(), ClockSource::Port1);
    EXPECT_EQ(ticks(), 101U);
    // The last clock came at 2000000, and the port is given up when the silence exceeds the limit,
    // hence the extra microsecond.
    EXPECT_EQ(clock.timeToNextEvent(2000000), MidiClockGenerator::kWatchdogMicroseconds + 1);
}

TEST_F(MidiClockGeneratorTest, EditorClockDropsIncomingClocks)
{
    clock.setSource(ClockSource::Editor, 0);
    clock.clockIn(1, 100);
    clock.clockIn(2, 200);
    EXPECT_EQ(ticks(), 0U);
    EXPECT_EQ(clock.source(), ClockSource::Editor);
}

TEST_F(MidiClockGeneratorTest, NextEventIsTheNextTickOrNothing)
{
    clock.setSource(ClockSource::None, 0);
    EXPECT_FALSE(clock.timeToNextEvent(5).has_value());
    clock.setSource(ClockSource::Editor, 1000);
    EXPECT_EQ(clock.timeToNextEvent(1000 + 19000), 230U);
    // The tick is overdue by 5770; the result stops at 0, where an unsigned difference would wrap
    // to a huge wait.
    EXPECT_EQ(clock.timeToNextEvent(1000 + 25000), 0U);
}

// While a firmware update runs no clock can arrive: the followed port stays the source, and
// its watch starts again when the update ends.
TEST_F(MidiClockGeneratorTest, AFollowedClockIsNotGivenUpDuringAnUpdate)
{
    clock.setSource(ClockSource::None, 0);
    clock.clockIn(1, 0);
    clock.pump(300000, true);
    clock.pump(3000000, true); // a long update
    EXPECT_EQ(clock.source(), ClockSource::Port1);
    clock.pump(3400000, false); // the update ended at 3 s
    EXPECT_EQ(clock.source(), ClockSource::Port1);
    // The watch restarted at the last pump of the update, at 3000000, so the limit is passed at
    // 3500001.
    clock.pump(3500001, false);
    EXPECT_EQ(clock.source(), ClockSource::None);
}

// With a real-time lane the lane ticks and watches; the generator hands it the user's
// choices and takes its word for the source, unless the user chose again meanwhile.
TEST_F(MidiClockGeneratorTest, WithALaneTheLaneTicksAndReportsTheSource)
{
    MidiLane lane(1'000'000);
    clock.setSource(ClockSource::Editor, 0);
    clock.setLane(&lane);
    clock.pump(100000);
    EXPECT_EQ(ticks(), 0U); // the lane's to send
    EXPECT_FALSE(clock.timeToNextEvent(100000).has_value());
    // The page chose None (sequence 2); a report of the lane made before it is stale.
    clock.setSource(ClockSource::None, 0);
    clock.onLaneSource(ClockSource::Port1, 1);
    EXPECT_EQ(clock.source(), ClockSource::None);
    // This report carries the number of the latest choice, so it was made after None was chosen
    // and is accepted. The listener hears of it just as it does of a user's choice.
    clock.onLaneSource(ClockSource::Port2, 2);
    EXPECT_EQ(clock.source(), ClockSource::Port2);
    EXPECT_EQ(changes.back(), ClockSource::Port2);
}

} // namespace
