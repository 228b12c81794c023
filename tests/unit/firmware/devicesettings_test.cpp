/*
 * Checks the conversions between selection positions and stored bytes for tempo and polyphony.
 * Each pair is exercised in both directions, and values outside the known range must land on a
 * fixed default instead of failing.
 */
#include "firmware/devicesettings.h"

#include <gtest/gtest.h>

TEST(DeviceSettingsTest, TempoCodeAndIndexRoundTrip)
{
    for (int position = 0; position < kTempoCount; ++position)
        EXPECT_EQ(tempoIndex(tempoCode(position)), position);
    // Position 7 and code 64 form the default pair, so an unknown code such as 100 reads as 7 and
    // is written back as 64.
    EXPECT_EQ(tempoCode(0), 127);
    EXPECT_EQ(tempoCode(11), 49);
    for (int outside : {-1, 12, 1000})
        EXPECT_EQ(tempoCode(outside), 64) << outside;
    for (int unknown : {100, 0, 128, 255})
        EXPECT_EQ(tempoIndex(unknown), 7) << unknown;
}

TEST(DeviceSettingsTest, PolyphonyIndexFollowsTheVoiceCount)
{
    // The high nibble is the voice code and the low nibble the index, which is lowered when it
    // exceeds what the new code permits: 0x33 moved to code 1 becomes 0x11.
    int byte = polyphonyWithIndexPosition(polyphonyWithCountPosition(0, 4), 3); // "6", index 3
    EXPECT_EQ(byte, 0x63);
    byte = polyphonyWithCountPosition(byte, 3); // "4" keeps index 3
    EXPECT_EQ(byte, 0x33);
    byte = polyphonyWithCountPosition(byte, 1); // "2" clamps it
    EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(polyphonyWithCountPosition(byte, 0), 0); // "off" is the whole byte 0
    EXPECT_EQ(polyphonyWithIndexPosition(0x70, 9), 0x77);
    EXPECT_EQ(polyphonyWithIndexPosition(0x30, -1), 0x33); // no selection reads as the highest
}

TEST(DeviceSettingsTest, PolyphonyByteReading)
{
    struct Case { int byte; int position; int count; int normalized; };
    // 0x25 has code 2 with index 5, so normalizing lowers the index and gives 0x22.
    const Case cases[] = {
        {0x00, 0, 0, 0x00}, {0x07, 0, 0, 0x00}, {0x11, 1, 2, 0x11}, {0x1F, 1, 2, 0x11},
        {0x25, 2, 3, 0x22}, {0x63, 4, 6, 0x63}, {0x7F, 5, 8, 0x77}, {0xFF, 6, 16, 0xFF},
        {0x53, 0, 0, 0x00}, // code 5 is no voice code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(polyphonyPosition(c.byte), c.position) << c.byte;
        EXPECT_EQ(polyphonyVoiceCount(c.byte), c.count) << c.byte;
        EXPECT_EQ(normalizedPolyphony(c.byte), c.normalized) << c.byte;
    }
}
