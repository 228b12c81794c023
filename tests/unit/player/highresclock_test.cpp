/*
 * Checks a clock that turns counter ticks into microseconds and nanoseconds. A hand-moved counter
 * supplies the ticks, so the expected values are exact and no test sleeps. The table covers
 * conversion at several rates, and the tests after it cover restarting and the real steady
 * counter.
 */
#include "player/highresclock.h"
#include "playerfakes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct TickCase
{
    uint64_t ticksPerSecond;
    uint64_t ticks;
    uint64_t microseconds;
    uint64_t nanoseconds;
};

void PrintTo(const TickCase& c, std::ostream* out)
{
    *out << c.ticks << " ticks at " << c.ticksPerSecond << " Hz";
}

class TickConversionTest : public testing::TestWithParam<TickCase>
{
};

TEST_P(TickConversionTest, ElapsedTicksAreTruncatedToWholeUnits)
{
    const TickCase& c = GetParam();
    // Starts at 1000 and not 0, so a clock that forgot to subtract its starting reading would
    // fail.
    FakeTicks counter(c.ticksPerSecond, 1000);
    HighResClock clock(counter);
    counter.advance(c.ticks);
    // Passing false leaves the starting point alone, so both readings cover the same span.
    EXPECT_EQ(clock.elapsedMicroseconds(false), c.microseconds);
    EXPECT_EQ(clock.elapsedNanoseconds(false), c.nanoseconds);
}

// The last row guards against overflow: 10^16 ticks times 10^9 is 10^25, far past 64 bits,
// although the result of 10^18 fits.
INSTANTIATE_TEST_SUITE_P(
    Counters, TickConversionTest,
    testing::Values(TickCase{10'000'000, 55, 5, 5'500},                   // 0.1 µs per tick
                    TickCase{10'000'000, 50'000, 5'000, 5'000'000},       // 5 ms
                    TickCase{1'000'000'000, 4'999'999, 4'999, 4'999'999}, // the steady clock's rate
                    TickCase{3'579'545, 3'579'545, 1'000'000,
                             1'000'000'000},        // an odd rate, one second
                    TickCase{3'579'545, 1, 0, 279}, // less than a microsecond
                    TickCase{10'000'000, 10'000'000'000'000'000, 1'000'000'000'000'000,
                             1'000'000'000'000'000'000}), // 31 years
    [](const testing::TestParamInfo<TickCase>& param) {
        // gtest allows only letters, digits and underscores here and needs unique names, such as
        // 55TicksAt10000000Hz.
        return std::to_string(param.param.ticks) + "TicksAt" +
               std::to_string(param.param.ticksPerSecond) + "Hz";
    });

TEST(HighResClockTest, ReadingWithRestartMeasuresFromThePreviousReading)
{
    FakeTicks counter(10'000'000);
    HighResClock clock(counter);

    counter.advance(50'000);
    EXPECT_EQ(clock.elapsedMicroseconds(true), 5'000u);
    counter.advance(50'000);
    EXPECT_EQ(clock.elapsedMicroseconds(true), 5'000u);

    counter.advance(20'000);
    const uint64_t first = clock.elapsedMicroseconds(false);
    counter.advance(10'000);
    // The reading before did not restart, so this one covers 20,000 + 10,000 ticks, or 3,000
    // microseconds, and then restarts.
    const uint64_t second = clock.elapsedMicroseconds(true);
    EXPECT_EQ(first, 2'000u);
    EXPECT_EQ(second, 3'000u);
    EXPECT_EQ(clock.elapsedMicroseconds(false), 0u);

    counter.advance(7);
    // Drops the 7 ticks; only the 55 after it count, at 100 ns each.
    clock.restart();
    counter.advance(55);
    EXPECT_EQ(clock.elapsedNanoseconds(true), 5'500u);
}

TEST(HighResClockTest, SteadyCounterHasARate)
{
    initClock();
    EXPECT_GT(steadyTickSource().ticksPerSecond(), 1'000'000u);
}
