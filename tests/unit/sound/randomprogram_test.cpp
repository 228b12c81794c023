/*
 * Checks how raw draws become parameter values and how a whole random program is built from them.
 * Most tests replace the random source by a fixed list of draws, so that the result can be worked
 * out by hand; the others use the seeded source to check its range and that a seed repeats. The
 * order of the draws matters, as each one belongs to a certain parameter.
 */
#include "sound/randomprogram.h"

#include "sound/kv5data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Hands out the given draws in turn, then repeats the last.
RandomDraw sequence(std::vector<int> draws)
{
    // The list and the position live inside the lambda, which is why it is mutable; a copy of it
    // counts on by itself. The list needs at least one draw, since the last index is taken from
    // its size.
    return [draws = std::move(draws), i = size_t{0}]() mutable {
        const int r = draws[std::min(i, draws.size() - 1)];
        ++i;
        return r;
    };
}

TEST(RandomProgramTest, RandomInRangeCoversItsLimits)
{
    struct Case
    {
        int r;
        int lo;
        int hi;
        int expected;
    };
    // The expected values agree with lo + r * (hi - lo + 1) / 32768, rounded down: for 0..3, 16383
    // * 4 / 32768 is just below 2 and gives 1, while 16384 gives exactly 2.
    const Case cases[] = {
        {0, 0, 3, 0},     {32767, 0, 3, 3}, {16383, 0, 3, 1},      {16384, 0, 3, 2},
        {0, 32, 127, 32}, {1, 32, 127, 32}, {32767, 32, 127, 127}, {0, 0, 1, 0},
        {16383, 0, 1, 0}, {16384, 0, 1, 1}, {32767, 0, 127, 127},  {-5, 0, 3, 0},
        {40000, 0, 3, 3}, // a draw outside 0..32767 is limited
    };
    for (const Case& c : cases) {
        EXPECT_EQ(randomInRange(sequence({c.r}), c.lo, c.hi), c.expected)
            << c.r << " in " << c.lo << ".." << c.hi;
    }
}

TEST(RandomProgramTest, RandomInRangeNeverLeavesItsRange)
{
    RandomSource source(1234);
    // std::ref makes each draw advance this source and not a copy of it.
    const RandomDraw draw = std::ref(source);
    for (int i = 0; i < 2000; ++i) {
        const int v = randomInRange(draw, 32, 127);
        ASSERT_GE(v, 32);
        ASSERT_LE(v, 127);
    }
}

TEST(RandomProgramTest, SourceGivesFifteenBitsAndRepeatsForASeed)
{
    RandomSource a(42);
    RandomSource b(42);
    RandomSource c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const int x = a();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, kRandomMax);
        ASSERT_EQ(x, b());
        // Once a difference is found, c is no longer drawn from; one differing draw in 1000 is
        // enough.
        differs = differs || x != c();
    }
    EXPECT_TRUE(differs);
}

TEST(RandomProgramTest, DrawsFillTheParametersInOrder)
{
    // One draw per parameter, in the order the program is filled.
    const std::vector<int> draws = {
        32767,                                            // OscillatorMode 3
        16384,                                            // Waveform 2
        16383,                                            // NoteFlags: draw 1 gives 0x20
        32767,                                            // Portamento 64
        0,                                                // PortamentoTime 0
        0,                                                // OutVolume 32
        32767, 0, 32767, 0, 32767, 0, 32767,              // the seven switches
        32767,                                            // PreFilterVolume 127
        32767, 0, 32767, 0, 32767, 0, 32767, 0, 32767, 0, // ten 0..127 parameters
        32767, // DigitalFilterType: draw 3 gives "Low Pass"
        32767, // ModWheelMode 127
    };
    KV5Data program;
    // Set beforehand to show that the parameter is cleared, ending as (0,255), and not just left
    // alone.
    program[Param::Controller3Mode].set(2);
    makeRandomProgram(sequence(draws), program);

    EXPECT_EQ(program.toText(),
              "KV5*(1,3)(1,2)(1,32)(1,64)(1,0)(1,32)(1,64)(1,0)(1,64)(1,0)(1,64)(1,0)(1,64)(1,127)"
              "(1,127)(1,0)(1,127)(1,0)(1,127)(1,0)(1,127)(1,0)(1,127)(1,0)(1,0)(1,127)(0,255)-");
    // Holds although Controller3Mode is unknown, so that parameter does not count here.
    EXPECT_TRUE(program.isAllKnown());
}

TEST(RandomProgramTest, FilterTypeDrawOfTwoGivesHighPass)
{
    std::vector<int> draws(26, 0);
    // Index 24 follows 6 single parameters, 7 switches, PreFilterVolume and 10 plain parameters.
    // 16384 * 4 / 32768 gives 2, which is stored as it is, whereas draw 3 is stored as 0.
    draws[24] = 16384; // draw 2
    KV5Data program;
    makeRandomProgram(sequence(draws), program);
    EXPECT_EQ(program[Param::DigitalFilterType].value(), 2);
    EXPECT_EQ(program[Param::OutVolume].value(), 32);
}

TEST(RandomProgramTest, FixedSeedGivesTheSameProgram)
{
    RandomSource a(7);
    RandomSource b(7);
    KV5Data first;
    KV5Data second;
    makeRandomProgram(std::ref(a), first);
    makeRandomProgram(std::ref(b), second);
    EXPECT_EQ(first.toText(), second.toText());
    EXPECT_FALSE(first[Param::Controller3Mode].isKnown());
}

} // namespace
