/*
 * Checks the conversions between piano keys, PC scan codes and key labels, and the step before
 * them that turns a native key code into a scan code. A key press takes that path: native code to
 * scan code, then scan code to piano key. Values without a counterpart must give a fixed "nothing"
 * result at each stage.
 */
#include "ui/pckeymap.h"

#include <gtest/gtest.h>

using PcKeyMap::NativeKeyCodes;

TEST(PcKeyMapTest, EveryTableKeyMapsBothWays)
{
    struct Row
    {
        int key;
        int scan;
        char label;
    };
    // The keys run from 12 to 40 without a gap. The lower letter rows start at Z, and Q lies
    // twelve keys, one octave, above it.
    const Row rows[] = {
        {12, 44, 'Z'}, {13, 31, 'S'}, {14, 45, 'X'}, {15, 32, 'D'}, {16, 46, 'C'}, {17, 47, 'V'},
        {18, 34, 'G'}, {19, 48, 'B'}, {20, 35, 'H'}, {21, 49, 'N'}, {22, 36, 'J'}, {23, 50, 'M'},
        {24, 16, 'Q'}, {25, 3, '2'},  {26, 17, 'W'}, {27, 4, '3'},  {28, 18, 'E'}, {29, 19, 'R'},
        {30, 6, '5'},  {31, 20, 'T'}, {32, 7, '6'},  {33, 21, 'Y'}, {34, 8, '7'},  {35, 22, 'U'},
        {36, 23, 'I'}, {37, 10, '9'}, {38, 24, 'O'}, {39, 11, '0'}, {40, 25, 'P'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(PcKeyMap::scanToKey(row.scan), row.key);
        EXPECT_EQ(PcKeyMap::keyToScan(row.key), row.scan);
        EXPECT_EQ(PcKeyMap::usKeyLabel(row.scan), row.label);
    }
}

TEST(PcKeyMapTest, KeysAndScanCodesOutsideTheTableMapToNothing)
{
    // Includes gaps inside the table, not just its ends: 5 lies between the codes for '3' and '5'.
    // The values -1 and 255 try codes far outside it.
    for (int scan : {0, 1, 2, 5, 9, 12, 26, 30, 33, 37, 51, 57, 255, -1}) {
        EXPECT_EQ(PcKeyMap::scanToKey(scan), -1) << scan;
        EXPECT_EQ(PcKeyMap::usKeyLabel(scan), '\0') << scan;
    }
    // Here "nothing" is 0 and not -1. Keys 11 and 41 are the direct neighbours of the mapped
    // range.
    for (int key : {-1, 0, 11, 41, 59, 60}) {
        EXPECT_EQ(PcKeyMap::keyToScan(key), 0) << key;
    }
}

TEST(PcKeyMapTest, NativeKeyCodesGiveTheScanCode)
{
    struct Row
    {
        uint32_t native;
        NativeKeyCodes kind;
        int scan;
    };
    // Evdev codes lie 8 above the scan code: 24 gives 16, and anything below 8 gives -1. PC scan
    // codes pass unchanged, but extended ones must be refused whole: the low byte of 0x110 is 16,
    // which would otherwise play Q.
    const Row rows[] = {
        {24, NativeKeyCodes::Evdev, 16},        // Q
        {11, NativeKeyCodes::Evdev, 3},         // 2
        {8, NativeKeyCodes::Evdev, 0},
        {7, NativeKeyCodes::Evdev, -1},
        {0, NativeKeyCodes::Evdev, -1},         // synthetic events carry no key code
        {16, NativeKeyCodes::PcScanCode, 16},
        {0x110, NativeKeyCodes::PcScanCode, -1}, // E0 10: previous track, not Q
        {0x130, NativeKeyCodes::PcScanCode, -1}, // E0 30: volume up, not B
        {0, NativeKeyCodes::PcScanCode, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PcKeyMap::scanCodeFromNative(row.native, row.kind), row.scan) << row.native;
    }
}
