/*
 * Exercises a single MidiPort against a virtual platform with one input and one output. A port is
 * built from a direction, a stored channel and an optional selector, and can send only once
 * attach() has given it an opened device. The channel and the selector are tied both ways:
 * detectChannel() updates the selector's text, and channelSelectionChanged() takes the selector's
 * position over into the port.
 */
#include "midi/midiport.h"
#include "midi/midiselectors.h"
#include "midi/virtualmidiplatform.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

class MidiPortTest : public ::testing::Test
{
protected:
    MidiPortTest()
    {
        platform.addDevice(MidiDirection::input, "Keys");
        platform.addDevice(MidiDirection::output, "KV5");
    }
    VirtualMidiPlatform platform;
};

TEST_F(MidiPortTest, StoredChannelIsValidatedAtCreation)
{
    struct Case
    {
        bool input;
        int stored;
        int channel;
    };
    // An output accepts 0 to 15 and falls back to 0. An input also accepts -1 (omni) and 16
    // (detect) and falls back to -1, so 16 is valid for one direction only.
    const Case cases[] = {
        {false, 0, 0}, {false, 15, 15}, {false, 16, 0}, {false, -1, 0},
        {true, -1, -1}, {true, 0, 0},   {true, 16, 16}, {true, 17, -1}, {true, -2, -1},
    };
    for (const Case& c : cases) {
        MidiPort port(platform, c.input, c.stored, nullptr);
        EXPECT_EQ(port.channel(), c.channel) << (c.input ? "input " : "output ") << c.stored;
    }
}

TEST_F(MidiPortTest, OutputSendsWithItsChannelAndDropsIncompleteMessages)
{
    MidiPort port(platform, false, 4, nullptr);
    EXPECT_FALSE(port.send(0x90, 60, 100)); // closed
    port.attach(platform.openOutput(0), 0, "KV5");
    EXPECT_TRUE(port.send(0x90, 60, 100));
    // 0x80 is above 127, the highest value of a data byte, so the message counts as incomplete and
    // leaves no bytes.
    EXPECT_FALSE(port.send(0x90, 0x80, 0x40));
    EXPECT_TRUE(port.send(0xFF, 0xFD, 0xFD));
    EXPECT_TRUE(port.send(0xC0, 3, 0xFD));
    EXPECT_EQ(platform.sentBytes("KV5"), (Bytes{0x94, 60, 100, 0xFF, 0xC4, 3}));
}

TEST_F(MidiPortTest, InputPortNeverSends)
{
    // An output with the input's own name exists, so a message sent by mistake would have a device
    // to go to.
    platform.addDevice(MidiDirection::output, "Keys");
    MidiPort port(platform, true, -1, nullptr);
    EXPECT_FALSE(port.send(0xFE, 0xFD, 0xFD));
    port.attach(platform.openInput(0), 0, "Keys");
    EXPECT_FALSE(port.send(0xFE, 0xFD, 0xFD));
    EXPECT_FALSE(port.send(0x90, 60, 100));
    const uint8_t piece[] = {0xF0, 1};
    EXPECT_FALSE(port.sendLong(piece, 2));
    EXPECT_TRUE(platform.sent().empty());
}

TEST_F(MidiPortTest, SendToVanishedDeviceClosesThePort)
{
    MidiPort port(platform, false, 0, nullptr);
    port.attach(platform.openOutput(0), 0, "KV5");
    platform.removeDevice(MidiDirection::output, "KV5");
    // The port does not know of the removal until this send fails. It then closes itself and gives
    // back the handle, but keeps the name of the lost device.
    EXPECT_FALSE(port.send(0x90, 60, 100));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.deviceNumber(), -1);
    EXPECT_EQ(port.name(), "KV5");
    // Reading the flag clears it, so one loss is reported once.
    EXPECT_TRUE(port.takeDeviceLost());
    EXPECT_FALSE(port.takeDeviceLost());
    EXPECT_EQ(platform.openHandleCount(), 0);
}

TEST_F(MidiPortTest, DetectAdoptsOnlyInDetectModeOnAnInput)
{
    PlainChannelSelector selector(true);
    MidiPort detecting(platform, true, MidiPort::kDetect, &selector);
    // 16 and -1 are the port's marks for detect and omni, not channels a message can have.
    EXPECT_FALSE(detecting.detectChannel(16));
    EXPECT_FALSE(detecting.detectChannel(-1));
    EXPECT_TRUE(detecting.detectChannel(4));
    EXPECT_EQ(detecting.channel(), 4);
    EXPECT_EQ(selector.currentText(), "5");
    // Adopting channel 4 ended detect mode, so a later channel no longer changes the port.
    EXPECT_FALSE(detecting.detectChannel(5));
    EXPECT_EQ(detecting.channel(), 4);

    MidiPort omni(platform, true, MidiPort::kOmni, nullptr);
    EXPECT_FALSE(omni.detectChannel(3));
    EXPECT_EQ(omni.channel(), MidiPort::kOmni);
    MidiPort output(platform, false, 0, nullptr);
    EXPECT_FALSE(output.detectChannel(3));
    EXPECT_EQ(output.channel(), 0);
}

TEST_F(MidiPortTest, InputChannelSelectionMapsPositions)
{
    struct Case
    {
        int position;
        int channel;
        const char* shown;
    };
    // Position 0 is omni, positions 1 to 16 are channels 0 to 15, and 17 is detect, stored as 16.
    const Case cases[] = {
        {0, -1, "omni"}, {1, 0, "1"}, {16, 15, "16"}, {17, 16, "detect"}, {3, 2, "3"},
        {-1, 2, "3"}, // no selection: the port's channel is shown again
    };
    for (const Case& c : cases) {
        PlainChannelSelector selector(true);
        MidiPort port(platform, true, 2, &selector);
        selector.setPosition(c.position);
        port.channelSelectionChanged();
        EXPECT_EQ(port.channel(), c.channel) << c.position;
        EXPECT_EQ(selector.currentText(), c.shown) << c.position;
    }
}

TEST_F(MidiPortTest, OutputChannelSelectionKeepsChannelWithoutSelection)
{
    PlainChannelSelector selector(false);
    MidiPort port(platform, false, 3, &selector);
    // An output has no omni entry, so the position is the channel itself: 9 stays 9 and is shown
    // as "10".
    selector.setPosition(9);
    port.channelSelectionChanged();
    EXPECT_EQ(port.channel(), 9);
    EXPECT_EQ(selector.currentText(), "10");
    // Without a selection the port keeps its channel and writes it back to the selector.
    selector.setPosition(-1);
    port.channelSelectionChanged();
    EXPECT_EQ(port.channel(), 9);
    EXPECT_EQ(selector.currentText(), "10");
}

} // namespace
