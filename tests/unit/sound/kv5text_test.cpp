/*
 * Checks the text form of a program, written by toText and read by fromText. It consists of a
 * header, one group "(known,value)" for each parameter in order, and a closing "-". The header
 * "KV5*" calls for 27 groups and the older "KV5+" for 26. Reading succeeds as a whole or changes
 * nothing, so a text has to be checked to its end before the first value is stored.
 */
#include "sound/kv5data.h"

#include "soundfakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// 26 groups "(1,v)" for v = 0..25.
std::string groups26()
{
    // The first group, "(1,0)", is five characters long; tests cut it off with substr(5) to put
    // another in its place.
    std::string s;
    for (int i = 0; i < 26; ++i) {
        s += "(1," + std::to_string(i) + ")";
    }
    return s;
}

// Parses text from a heap block of exactly its length, so that a read past the end is
// caught by the address sanitizer.
bool parseExact(KV5Data& program, const std::string& text)
{
    // The block has no terminating zero, so the parser must go by the length of the view. An empty
    // text gives a valid block of length zero.
    auto block = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), block.get());
    return program.fromText(std::string_view(block.get(), text.size()));
}

TEST(KV5TextTest, AllUnknownProgramGives27UnknownGroups)
{
    KV5Data program;
    std::string expected = "KV5*";
    for (int i = 0; i < kParamCount; ++i) {
        expected += "(0,255)";
    }
    expected += "-";
    EXPECT_EQ(program.toText(), expected);
}

TEST(KV5TextTest, RoundTripRestoresKnownFlagsAndValues)
{
    KV5Data source;
    for (int i = 0; i < kParamCount; ++i) {
        // The largest value is 26 * 9 = 234, which still fits a byte.
        source[static_cast<Param>(i)].set(static_cast<uint8_t>(i * 9));
    }
    source[Param::Pwm2].clear();
    source[Param::FilterDcOffset].set(200);

    KV5Data copy;
    // Makes Pwm2 known so that the group (0,0) has something to clear. A parameter that was never
    // set would stay at 255, and the two texts would differ.
    copy[Param::Pwm2].set(5);
    ASSERT_TRUE(copy.fromText(source.toText()));
    EXPECT_EQ(copy.toText(), source.toText());
    EXPECT_FALSE(copy[Param::Pwm2].isKnown());
    EXPECT_EQ(copy[Param::FilterDcOffset].value(), 200);
}

TEST(KV5TextTest, OldHeaderWith26GroupsSetsController3ModeNormal)
{
    KV5Data program;
    ASSERT_TRUE(program.fromText("KV5+" + groups26() + "-"));
    EXPECT_TRUE(program[Param::Controller3Mode].isKnown());
    EXPECT_EQ(program[Param::Controller3Mode].value(), 0);
    // The last of the 26 groups, (1,25), belongs to ModWheelMode; Controller3Mode has no group of
    // its own and becomes a known 0.
    EXPECT_EQ(program[Param::ModWheelMode].value(), 25);
    EXPECT_TRUE(program.isAllKnown());
}

TEST(KV5TextTest, GroupValuesAndKnownFlags)
{
    const std::string rest = groups26().substr(5); // groups 2..26 after "(1,0)"
    struct Case
    {
        const char* firstGroup;
        bool knownBefore;
        bool known;
        int value;
    };
    // Values wrap at 256: 300 gives 44. For the long number its last eight digits suffice, as
    // 100000000 is a multiple of 256: 67890123 modulo 256 is 203. The value of an unknown group is
    // ignored, so 77 never shows up; a known parameter is cleared to 0.
    const Case cases[] = {
        {"(1,300)", false, true, 44},
        {"(1,00077)", false, true, 77},
        {"(01,5)", false, true, 5},
        {"(1,12345678901234567890123)", false, true,
         203}, // the number modulo 256, without overflow
        {"(0,77)", false, false, 255},
        {"(0,77)", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstGroup);
        KV5Data program;
        if (c.knownBefore) {
            program[Param::OscillatorMode].set(3);
        }
        ASSERT_TRUE(program.fromText(std::string("KV5+") + c.firstGroup + rest + "-"));
        EXPECT_EQ(program[Param::OscillatorMode].isKnown(), c.known);
        EXPECT_EQ(program[Param::OscillatorMode].value(), c.value);
    }
}

TEST(KV5TextTest, BadTextsFailAndChangeNothing)
{
    const std::string g26 = groups26();
    const std::string full = "KV5*" + g26 + "(1,3)-";
    const std::string cases[] = {
        "",
        "KV5",
        "KV5*",
        "KV6*" + g26 + "(1,3)-",
        "kv5*" + g26 + "(1,3)-",
        "KV5*" + g26 + "-",       // 26 groups under the current header
        "KV5*" + g26 + "(1,3)",   // no closing "-"
        "KV5* " + g26 + "(1,3)-", // a blank after the header
        "KV5*" + g26 + "(1, 3)-",
        "KV5*(2,5)" + g26.substr(5) + "(1,3)-",
        "KV5*(1,)" + g26.substr(5) + "(1,3)-",
        "KV5*(,1)" + g26.substr(5) + "(1,3)-",
        "KV5*(1;1)" + g26.substr(5) + "(1,3)-",
        "KV5*(1,1" + g26.substr(5) + "(1,3)-",
        "KV5*(-1,1)" + g26.substr(5) + "(1,3)-",
        "KV5*(1,-1)" + g26.substr(5) + "(1,3)-",
        "KV5*(1,1)(1,",
        "KV5*(1,12",
        "KV5*(1",
        "KV5*(",
        full.substr(0, full.size() - 1),
        full.substr(0, full.size() - 2),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        RecordingListener listener;
        KV5Data program;
        program.initialize(&listener);
        // A known value makes a partial store visible: many of the texts begin with good groups
        // that would overwrite it.
        program[Param::AdsrAttack].set(99);
        const std::string before = program.toText();
        listener.heard.clear();

        EXPECT_FALSE(parseExact(program, text));
        EXPECT_EQ(program.toText(), before);
        EXPECT_TRUE(listener.heard.empty());
    }
}

TEST(KV5TextTest, TextAfterTheEndMarkIsIgnored)
{
    KV5Data program;
    EXPECT_TRUE(parseExact(program, "KV5*" + groups26() + "(1,3)-\r\nanything"));
    EXPECT_EQ(program[Param::Controller3Mode].value(), 3);
}

} // namespace
