#include "midi/midimessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct EncodeCase
{
    int status, data1, data2, channel;
    std::vector<uint8_t> wire;
};

TEST(MidiMessageTest, EncodesCompleteMessagesOnly)
{
    const EncodeCase cases[] = {
        // one-byte system messages
        {0xFF, 0xFD, 0xFD, 3, {0xFF}},
        {0xFE, 0xFD, 0xFD, 3, {0xFE}},
        {0xF8, 0xFD, 0xFD, 0, {0xF8}},
        // data bytes a system real-time message does not carry are not sent
        {0xF8, 0x10, 0x20, 0, {0xF8}},
        // the output's channel goes into channel messages only
        {0x90, 60, 100, 5, {0x95, 60, 100}},
        {0xB0, 1, 0, 15, {0xBF, 1, 0}},
        {0xC0, 12, 0xFD, 2, {0xC2, 12}},
        {0xD0, 40, 0xFD, 1, {0xD1, 40}},
        {0xE0, 0, 64, 0, {0xE0, 0, 64}},
        // a channel already in the status is replaced by the output's
        {0x93, 60, 100, 1, {0x91, 60, 100}},
        {0xF2, 1, 2, 7, {0xF2, 1, 2}},
        {0xF3, 5, 0xFD, 0, {0xF3, 5}},
        // incomplete messages put nothing on the wire
        {0x90, 0x80, 0x40, 0, {}},
        {0x90, 60, 0xFD, 0, {}},
        {0xB0, 0xFD, 0xFD, 0, {}},
        {0xC0, 0xFD, 0xFD, 0, {}},
        {0xF2, 1, 0xFD, 0, {}},
        // not a status, or system exclusive
        {0x40, 1, 2, 0, {}},
        {0xF0, 1, 2, 0, {}},
        {0xF7, 0xFD, 0xFD, 0, {}},
    };
    for (const EncodeCase& c : cases) {
        const ShortMessageBytes encoded = encodeShortMessage(c.status, c.data1, c.data2, c.channel);
        const std::vector<uint8_t> wire(encoded.bytes.begin(),
                                        encoded.bytes.begin() + static_cast<long>(encoded.length));
        EXPECT_EQ(wire, c.wire) << std::hex << "status " << c.status << " data " << c.data1
                                << " " << c.data2;
    }
}

TEST(MidiMessageTest, PacksReceivedBytes)
{
    const uint8_t note[] = {0x94, 60, 100};
    EXPECT_EQ(packShortMessage(note, 3), 0x94u | 60u << 8 | 100u << 16);
    const uint8_t program[] = {0xC1, 9};
    EXPECT_EQ(packShortMessage(program, 2), 0xC1u | 9u << 8);
    const uint8_t sensing[] = {0xFE};
    EXPECT_EQ(packShortMessage(sensing, 1), 0xFEu);
    const uint8_t sysex[] = {0xF0, 1, 0xF7};
    EXPECT_EQ(packShortMessage(sysex, 3), 0u);
    const uint8_t data[] = {0x10, 0x20};
    EXPECT_EQ(packShortMessage(data, 2), 0u);
    EXPECT_EQ(packShortMessage(note, 0), 0u);
}

} // namespace
