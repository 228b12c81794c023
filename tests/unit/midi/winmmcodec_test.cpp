// The WinMM backend's arithmetic as tables: names, twins, identities, the driver's packed
// words and the lane's passes.
#include "midi/winmmcodec.h"

#include <gtest/gtest.h>

namespace {

TEST(WinMmCodecTest, NamesAreUtf8AndTwinsAreNumberedByTheOrderOfTheirNumbers)
{
    struct Case
    {
        const char* what;
        std::vector<std::u16string> names;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"apart", {u"KV5", u"UM-ONE"}, {"KV5", "UM-ONE"}},
        {"twins",
         {u"UM-ONE", u"KV5", u"UM-ONE", u"UM-ONE"},
         {"UM-ONE", "KV5", "UM-ONE #2", "UM-ONE #3"}},
        // A device whose own name is a twin's number keeps it; the twin takes the next.
        {"alike, not twins", {u"A #2", u"A", u"A"}, {"A #2", "A", "A #3"}},
        {"wide characters",
         {u"Klänge \u00e9", u"\u97f3\u6e90"},
         {"Kl\xc3\xa4nge \xc3\xa9", "\xe9\x9f\xb3\xe6\xba\x90"}},
        {"surrogate pair", {u"Pads \U0001F3B9"}, {"Pads \xf0\x9f\x8e\xb9"}},
        {"lone surrogates",
         {std::u16string(u"X") + char16_t(0xD83C), std::u16string(1, char16_t(0xDC00)) + u"Y"},
         {"X\xef\xbf\xbd", "\xef\xbf\xbdY"}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(winMmListedNames(c.names), c.listed);
    }
}

TEST(WinMmCodecTest, ATwinKeepsItsIdentityWhenTheOneBeforeItGoes)
{
    const std::u16string usb1 = u"\\\\?\\usb#vid_0582&pid_012a#1";
    const std::u16string usb2 = u"\\\\?\\usb#vid_0582&pid_012a#2";
    // Two alike interfaces, then the first unplugged: the second's listed name becomes the
    // first's, its identity stays.
    const std::vector<std::string> both = winMmIdentities({u"UM-ONE", u"UM-ONE"}, {usb1, usb2});
    const std::vector<std::string> second = winMmIdentities({u"UM-ONE"}, {usb2});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    EXPECT_EQ(second[0], both[1]);
    EXPECT_EQ(winMmListedNames({u"UM-ONE"})[0], "UM-ONE");

    // The two ports of one interface share its device interface and are told apart by
    // their names; two alike ports on one (rare) by their place on it.
    const std::vector<std::string> ports =
        winMmIdentities({u"MIDIOUT2 (UM-2)", u"UM-2", u"UM-2"}, {usb1, usb1, usb1});
    EXPECT_NE(ports[0], ports[1]);
    EXPECT_NE(ports[1], ports[2]);

    // Without interfaces the listed names are the identities.
    EXPECT_EQ(winMmIdentities({u"A", u"A"}, {{}, {}}), (std::vector<std::string>{"A", "A #2"}));
}

TEST(WinMmCodecTest, PackedWordsGiveTheBytesTheirStatusCarries)
{
    struct Case
    {
        uint32_t packed;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x407F90, {0x90, 0x7F, 0x40}}, // note on
        {0x0005C3, {0xC3, 0x05}},       // program change: the rest of the word is not read
        {0x7F05C3, {0xC3, 0x05}},
        {0x0020D0, {0xD0, 0x20}},
        {0x0000F8, {0xF8}}, // timing clock
        {0x0000FE, {0xFE}},
        {0x0012F1, {0xF1, 0x12}},
        {0x0310F2, {0xF2, 0x10, 0x03}},
        {0x0000F0, {}}, // system exclusive comes as long data
        {0x0000F7, {}},
        {0x0000F4, {}}, // undefined
        {0x0000FD, {}},
        {0x000040, {}}, // no status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        const WinMmShortMessage message = winMmUnpack(c.packed);
        EXPECT_EQ(
            std::vector<uint8_t>(message.bytes.begin(), message.bytes.begin() + message.length),
            c.bytes);
    }
}

TEST(WinMmCodecTest, APassWritesWhatIsDueByNowInMicroseconds)
{
    const LaneCycle cycle = winMmLaneCycle(12'345'678);
    EXPECT_EQ(cycle.start, 12'345'678u);
    EXPECT_EQ(cycle.startMicroseconds, 12'345'678u);
    EXPECT_EQ(cycle.length, 1u);
    EXPECT_EQ(cycle.unitsPerSecond, 1'000'000u);
    EXPECT_EQ(cycle.period, kWinMmPassMicroseconds);
}

} // namespace
