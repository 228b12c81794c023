#include "midi/alsaseqcodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const snd_seq_event_t& event)
{
    uint8_t out[3] = {};
    const size_t length = alsaEventToBytes(event, out);
    return Bytes(out, out + length);
}

TEST(AlsaSeqCodecTest, ShortMessagesSurviveTheRoundTrip)
{
    const Bytes messages[] = {
        {0x80, 60, 0},   {0x93, 61, 100}, {0x90, 62, 0},  {0xAF, 10, 20}, {0xB2, 17, 127},
        {0xC4, 63},      {0xD5, 33},      {0xE0, 0, 0},   {0xE6, 0x7F, 0x7F},
        {0xE1, 0, 0x40}, {0xF1, 0x25},    {0xF2, 5, 0x40}, {0xF3, 9},      {0xF6},
        {0xF8},          {0xFA},          {0xFB},         {0xFC},         {0xFE},
        {0xFF},
    };
    for (const Bytes& message : messages) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        ASSERT_TRUE(alsaBytesToEvent(message.data(), message.size(), event))
            << std::hex << int(message[0]);
        EXPECT_EQ(bytesOf(event), message) << std::hex << int(message[0]);
    }
}

TEST(AlsaSeqCodecTest, PitchBendCentreIsZeroOnTheSequencer)
{
    const Bytes centre = {0xE3, 0x00, 0x40};
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    ASSERT_TRUE(alsaBytesToEvent(centre.data(), centre.size(), event));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_PITCHBEND);
    EXPECT_EQ(event.data.control.channel, 3);
    EXPECT_EQ(event.data.control.value, 0);
}

TEST(AlsaSeqCodecTest, IncompleteOrUnknownBytesMakeNoEvent)
{
    const Bytes refused[] = {
        {},  {0x90, 60}, {0x90, 60, 0x80}, {0xC0}, {0x40, 1}, {0xF0, 1, 0xF7}, {0xF4}, {0xFD},
        {0xF8, 1},
    };
    for (const Bytes& bytes : refused) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        EXPECT_FALSE(alsaBytesToEvent(bytes.data(), bytes.size(), event)) << bytes.size();
    }
}

TEST(AlsaSeqCodecTest, EventsWithoutShortMessageGiveNoBytes)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    const uint8_t data[] = {0xF0, 1, 0xF7};
    alsaSetSysexPiece(event, data, 3);
    EXPECT_TRUE(bytesOf(event).empty());
    event.type = SND_SEQ_EVENT_PORT_START;
    EXPECT_TRUE(bytesOf(event).empty());
    // A pitch bend outside the 14-bit range is not passed on as garbage.
    event.type = SND_SEQ_EVENT_PITCHBEND;
    event.data.control.value = 9000;
    EXPECT_TRUE(bytesOf(event).empty());
}

TEST(AlsaSeqCodecTest, SysexPieceIsOneRawVariableEvent)
{
    const uint8_t piece[] = {0x12, 0x34, 0x56};
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    alsaSetSysexPiece(event, piece, sizeof piece);
    EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
    EXPECT_EQ(event.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
    EXPECT_EQ(event.data.ext.len, 3u);
    EXPECT_EQ(event.data.ext.ptr, piece);
}

TEST(AlsaSeqCodecTest, PortNameCarriesNoNumbers)
{
    EXPECT_EQ(alsaPortName("KV5 USB", "KV5 USB MIDI 1"), "KV5 USB:KV5 USB MIDI 1");
    EXPECT_EQ(alsaPortName(nullptr, "x"), ":x");
}

TEST(AlsaSeqCodecTest, ListsOnlyPortsOpenToTheEditor)
{
    constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    struct Case
    {
        bool forInput;
        int client;
        unsigned int capabilities;
        bool listed;
    };
    const Case cases[] = {
        {true, 20, readable, true},
        {true, 20, writable, false},
        {false, 20, writable, true},
        {false, 20, readable | writable, true},
        {true, 20, SND_SEQ_PORT_CAP_READ, false},   // not open to subscription
        {true, 0, readable, false},                 // the system client
        {true, 128, readable, false},               // the editor itself
        {true, 20, readable | SND_SEQ_PORT_CAP_NO_EXPORT, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alsaPortIsListed(c.forInput, c.client, 128, c.capabilities), c.listed)
            << c.forInput << " " << c.client << " " << c.capabilities;
    }
}

TEST(AlsaSeqCodecTest, AnnouncementsOfClientsAndPortsChangeTheDevices)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    for (auto type : {SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_CLIENT_EXIT,
                      SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_PORT_EXIT,
                      SND_SEQ_EVENT_PORT_CHANGE}) {
        event.type = static_cast<snd_seq_event_type_t>(type);
        EXPECT_TRUE(alsaEventChangesDevices(event)) << type;
    }
    for (auto type : {SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_PORT_UNSUBSCRIBED,
                      SND_SEQ_EVENT_NOTEON}) {
        event.type = static_cast<snd_seq_event_type_t>(type);
        EXPECT_FALSE(alsaEventChangesDevices(event)) << type;
    }
}

} // namespace
