/*
 * Walks the two built-in scripts and compares their counts, code range, note lengths and opening
 * with figures written down here. The parameterized test gathers these in one pass and requires
 * each script to last 145 whole notes, which lets the two voices repeat together. A separate test
 * pins the closing rests of the bass.
 */
#include "player/songscript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

using testing::ElementsAreArray;

namespace {

struct Entry
{
    int code;
    int value;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.code << "/" << e.value << "}";
}

// The figures expected of one script. entries counts settings and the end entry too: the theme has
// 718 events, four settings and one end, 723 in all. lowest and highest are codes as written,
// before transposing, and leave out rests.
struct ScriptShape
{
    const SongScript& (*script)();
    const char* name;
    size_t entries;
    int events;
    int rests;
    int lowest;
    int highest;
    std::set<int> lengths;
    std::vector<Entry> start;
};

void PrintTo(const ScriptShape& shape, std::ostream* out)
{
    *out << shape.name;
}

class SongScriptTest : public testing::TestWithParam<ScriptShape>
{
};

} // namespace

TEST_P(SongScriptTest, HasItsShapeAndLastsOneHundredFortyFiveWholeNotes)
{
    const ScriptShape& shape = GetParam();
    const SongScript& script = shape.script();
    EXPECT_STREQ(script.name, shape.name);
    // Stops the test on a wrong count, before back() is used on the entries.
    ASSERT_EQ(script.entries.size(), shape.entries);
    EXPECT_EQ(script.entries.back().code, kScriptEnd);
    EXPECT_EQ(script.entries.back().value, -1);

    int events = 0;
    int rests = 0;
    int lowest = 127;
    int highest = 0;
    int eighths = 0;
    std::set<int> lengths;
    std::vector<Entry> start;
    // Stops short of the end entry, whose code of -1 would fail the check for an early end.
    for (size_t i = 0; i + 1 < script.entries.size(); ++i) {
        const SongScriptEntry& e = script.entries[i];
        EXPECT_EQ(e.reserved, 0);
        ASSERT_GE(e.code, 0) << "entry " << i << " ends the script early";
        // Keeps as many entries as the expected opening has, settings included.
        if (start.size() < shape.start.size())
            start.push_back({e.code, e.value});
        // Settings take no time and are not events.
        if (e.code == kScriptTranspose || e.code == kScriptVelocity)
            continue;
        ASSERT_LE(e.code, 127) << "entry " << i;
        ++events;
        lengths.insert(e.value);
        // Limits the divisor before it is used: 0 would divide by zero, and 3 would not give whole
        // eighths. A whole note then adds 8 eighths and a quarter 2.
        ASSERT_TRUE(e.value == 1 || e.value == 2 || e.value == 4 || e.value == 8) << "entry " << i;
        eighths += 8 / e.value;
        if (e.code == 0) {
            ++rests;
        } else {
            lowest = std::min(lowest, e.code);
            highest = std::max(highest, e.code);
        }
    }
    EXPECT_EQ(events, shape.events);
    EXPECT_EQ(rests, shape.rests);
    EXPECT_EQ(lowest, shape.lowest);
    EXPECT_EQ(highest, shape.highest);
    EXPECT_EQ(lengths, shape.lengths);
    // 1'160 eighths, or 145 seconds a round at tempo 100.
    EXPECT_EQ(eighths, 145 * 8);
    EXPECT_THAT(start, ElementsAreArray(shape.start));
}

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, SongScriptTest,
    testing::Values(ScriptShape{bassScript,
                                "Bass",
                                858,
                                856,
                                103,
                                29,
                                57,
                                {1, 4, 8},
                                {{129, 100},
                                 {0, 1},
                                 {33, 4},
                                 {45, 8},
                                 {40, 8},
                                 {33, 4},
                                 {45, 8},
                                 {40, 8},
                                 {33, 4},
                                 {45, 8},
                                 {40, 8},
                                 {33, 8},
                                 {36, 8},
                                 {40, 8},
                                 {45, 8}}},
                    ScriptShape{themeScript,
                                "Theme",
                                723,
                                718,
                                324,
                                45,
                                71,
                                {1, 2, 4, 8},
                                {{128, 12}, {129, 20}, {64, 1},   {64, 1}, {64, 1}, {64, 1},
                                 {129, 50}, {64, 2},   {129, 70}, {57, 8}, {0, 8},  {55, 8},
                                 {0, 8},    {57, 8},   {0, 8},    {52, 8}, {0, 8},  {48, 8},
                                 {0, 8},    {52, 8},   {0, 8},    {45, 4}, {0, 4}}}),
    [](const testing::TestParamInfo<ScriptShape>& param) { return std::string(param.param.name); });

TEST(SongScriptTest, BassEndsWithFiveWholeRests)
{
    const auto entries = bassScript().entries;
    ASSERT_GE(entries.size(), 6u);
    // Covers the five entries before the end entry, at size - 6 to size - 2. The entry ahead of
    // them must not be a rest, so the count is exactly five.
    for (size_t i = entries.size() - 6; i + 1 < entries.size(); ++i) {
        EXPECT_EQ(entries[i].code, 0);
        EXPECT_EQ(entries[i].value, 1);
    }
    EXPECT_NE(entries[entries.size() - 7].code, 0);
}
