/*
 * Checks the translation between raw MIDI bytes and ALSA sequencer events, and the rules for
 * listing, naming and losing sequencer ports. The tests fill in events, port entries and notices
 * by hand and pass them to the codec functions, so no sequencer has to be opened. Short messages
 * go from bytes to an event and back, while sysex goes out as raw pieces on a path of its own. The
 * port tests take 128 as the editor's own client number.
 */
#include "midi/alsaseqcodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Three bytes hold the longest short message. A returned length of 0 means that the event has no
// such message and gives an empty vector.
Bytes bytesOf(const snd_seq_event_t& event)
{
    uint8_t out[3] = {};
    const size_t length = alsaEventToBytes(event, out);
    return Bytes(out, out + length);
}

TEST(AlsaSeqCodecTest, ShortMessagesSurviveTheRoundTrip)
{
    // Covers lengths of one to three bytes, since the status byte decides how many data bytes
    // follow. The note-on with velocity 0 must come back as 0x90 and not as a note-off, although
    // receivers treat the two alike.
    const Bytes messages[] = {
        {0x80, 60, 0},   {0x93, 61, 100}, {0x90, 62, 0},  {0xAF, 10, 20}, {0xB2, 17, 127},
        {0xC4, 63},      {0xD5, 33},      {0xE0, 0, 0},   {0xE6, 0x7F, 0x7F},
        {0xE1, 0, 0x40}, {0xF1, 0x25},    {0xF2, 5, 0x40}, {0xF3, 9},      {0xF6},
        {0xF8},          {0xFA},          {0xFB},         {0xFC},         {0xFE},
        {0xFF},
    };
    for (const Bytes& message : messages) {
        snd_seq_event_t event;
        // The event is an uninitialised local, so it is cleared before the codec fills in the
        // fields its type needs.
        snd_seq_ev_clear(&event);
        ASSERT_TRUE(alsaBytesToEvent(message.data(), message.size(), event))
            << std::hex << int(message[0]);
        EXPECT_EQ(bytesOf(event), message) << std::hex << int(message[0]);
    }
}

TEST(AlsaSeqCodecTest, PitchBendCentreIsZeroOnTheSequencer)
{
    // The low seven bits come first: 0x00 + (0x40 << 7) = 8192. ALSA counts pitch bend from -8192
    // to 8191, so 8192 is taken off and the centre becomes 0.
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
    // In order: nothing at all, a missing velocity, a data byte above 0x7F, a missing program
    // number, no status byte, a sysex, two undefined status bytes, and a realtime message with a
    // byte too many.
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
    // A sysex event refers to a buffer of any length, which the three-byte result cannot stand
    // for, so the short path yields nothing.
    alsaSetSysexPiece(event, data, 3);
    EXPECT_TRUE(bytesOf(event).empty());
    event.type = SND_SEQ_EVENT_PORT_START;
    EXPECT_TRUE(bytesOf(event).empty());
    // A pitch bend outside the 14-bit range is not passed on as garbage.
    event.type = SND_SEQ_EVENT_PITCHBEND;
    // The largest bend is 8191; 9000 + 8192 = 17192 would not fit into 14 bits.
    event.data.control.value = 9000;
    EXPECT_TRUE(bytesOf(event).empty());
}

TEST(AlsaSeqCodecTest, SysexPieceIsOneRawVariableEvent)
{
    // A piece from the middle of a sysex, without 0xF0 or 0xF7: a long dump can be split, so no
    // framing is asked for or added.
    const uint8_t piece[] = {0x12, 0x34, 0x56};
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    alsaSetSysexPiece(event, piece, sizeof piece);
    EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
    EXPECT_EQ(event.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
    EXPECT_EQ(event.data.ext.len, 3u);
    // The event holds the caller's pointer and not a copy, so the buffer must outlive every use of
    // the event.
    EXPECT_EQ(event.data.ext.ptr, piece);
}

TEST(AlsaSeqCodecTest, PortNameCarriesNoNumbers)
{
    EXPECT_EQ(alsaPortName("KV5 USB", "KV5 USB MIDI 1"), "KV5 USB:KV5 USB MIDI 1");
    // A null client name counts as empty, and the colon stays.
    EXPECT_EQ(alsaPortName(nullptr, "x"), ":x");
}

TEST(AlsaSeqCodecTest, ListsOnlyPortsOpenToTheEditor)
{
    // A connection needs the plain capability and the matching subscription one, so each mask
    // holds both bits; one alone does not get a port listed.
    constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    constexpr unsigned int both = readable | writable;
    struct Case
    {
        bool forInput;
        int client;
        unsigned int capabilities;
        int direction;
        bool listed;
    };
    // Direction 0 states nothing and leaves the choice to the capabilities, 3 means both ways. The
    // direction is seen from the port: one that takes data in is an output for the editor, so
    // kAlsaPortDirectionIn is listed with forInput false.
    const Case cases[] = {
        {true, 20, readable, 0, true},
        {true, 20, writable, 0, false},
        {false, 20, writable, 0, true},
        {false, 20, both, 0, true},
        {true, 20, SND_SEQ_PORT_CAP_READ, 0, false}, // not open to subscription
        {true, 0, readable, 0, false},               // the system client
        {true, 128, readable, 0, false},             // the editor itself
        {true, 20, readable | SND_SEQ_PORT_CAP_NO_EXPORT, 0, false},
        // A MIDI 2.0 group port that is not in use.
        {true, 24, both | kAlsaPortCapInactive, 0, false},
        {false, 24, both | kAlsaPortCapInactive, 3, false},
        // A port with both capabilities that says it goes one way is listed that way only.
        {true, 24, both, kAlsaPortDirectionIn, false},
        {false, 24, both, kAlsaPortDirectionIn, true},
        {true, 24, both, kAlsaPortDirectionOut, true},
        {false, 24, both, kAlsaPortDirectionOut, false},
        {true, 24, both, 3, true},
        {false, 24, both, 3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alsaPortIsListed(c.forInput, c.client, 128, c.capabilities, c.direction),
                  c.listed)
            << c.forInput << " " << c.client << " " << c.capabilities << " " << c.direction;
    }
}

TEST(AlsaSeqCodecTest, ControllersOfFourteenBitsAndParameterNumbersBecomeTheirControllers)
{
    struct Case
    {
        snd_seq_event_type_t type;
        unsigned int param;
        int value;
        std::vector<Bytes> messages;
    };
    // A 14-bit value is split into value >> 7 and value & 0x7F: 0x1234 gives 0x24 and 0x34. The
    // low part goes to the controller 32 higher, so 1 pairs with 33 and 7 with 39. Parameter
    // numbers are split the same way, on 99 and 98 or on 101 and 100, and must precede the data on
    // 6 and 38, which applies to the parameter last selected.
    const Case cases[] = {
        // Modulation 0x1234: most significant bits on 1, the rest on 33.
        {SND_SEQ_EVENT_CONTROL14, 1, 0x1234, {{0xB5, 1, 0x24}, {0xB5, 33, 0x34}}},
        {SND_SEQ_EVENT_CONTROL14, 7, 0x3FFF, {{0xB5, 7, 0x7F}, {0xB5, 39, 0x7F}}},
        // Above 31 a controller has no partner: its 7 bits go alone.
        {SND_SEQ_EVENT_CONTROL14, 74, 0x45, {{0xB5, 74, 0x45}}},
        {SND_SEQ_EVENT_NONREGPARAM, 0x0123, 0x2001,
         {{0xB5, 99, 0x02}, {0xB5, 98, 0x23}, {0xB5, 6, 0x40}, {0xB5, 38, 0x01}}},
        {SND_SEQ_EVENT_REGPARAM, 0, 0x0100,
         {{0xB5, 101, 0}, {0xB5, 100, 0}, {0xB5, 6, 0x02}, {0xB5, 38, 0}}},
        // Values outside 14 bits are not passed on as garbage.
        {SND_SEQ_EVENT_CONTROL14, 1, 0x4000, {}},
        {SND_SEQ_EVENT_NONREGPARAM, 0x4000, 1, {}},
        {SND_SEQ_EVENT_REGPARAM, 1, -1, {}},
    };
    for (const Case& c : cases) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        event.type = c.type;
        // Channel 5 in the event becomes the low half of the status byte, hence 0xB5 in all
        // expected messages.
        event.data.control.channel = 5;
        event.data.control.param = c.param;
        event.data.control.value = c.value;
        const AlsaShortMessages messages = alsaEventToMessages(event);
        std::vector<Bytes> got;
        // Only the first count messages are filled, and each is cut to its own length, before
        // comparing.
        for (size_t i = 0; i < messages.count; ++i) {
            got.emplace_back(messages.bytes[i].begin(),
                             messages.bytes[i].begin() + messages.lengths[i]);
        }
        EXPECT_EQ(got, c.messages) << int(c.type) << " " << c.param << " " << c.value;
    }
    // Everything else is the one message it always was.
    const Bytes note = {0x92, 60, 100};
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    ASSERT_TRUE(alsaBytesToEvent(note.data(), note.size(), event));
    const AlsaShortMessages messages = alsaEventToMessages(event);
    ASSERT_EQ(messages.count, 1u);
    EXPECT_EQ(Bytes(messages.bytes[0].begin(), messages.bytes[0].end()), note);
}

TEST(AlsaSeqCodecTest, NamesCarryNoProcessIdAndAlikePortsAreToldApart)
{
    std::map<int, std::string> longNames;
    // Builds an entry and, as a side effect, notes the long name of its card for the lookup below.
    // A card or pid of -1 means there is none.
    auto port = [&longNames](int client, const char* clientName, const char* portName, int card,
                             int pid, const char* longName) {
        AlsaPortEntry entry;
        entry.client = client;
        entry.clientName = clientName;
        entry.portName = portName;
        entry.card = card;
        entry.pid = pid;
        if (card >= 0) {
            longNames[card] = longName;
        }
        return entry;
    };
    struct Case
    {
        std::vector<AlsaPortEntry> ports;
        std::vector<std::string> names;
    };
    // The process id is cut only where it is the entry's own and ends the name in brackets: "(12)"
    // stays for pid 4712, and so does "(4711)" with an x after it. Names are compared after the
    // cut, which is what makes the three synths alike. Alike names first get the card's long name,
    // and those still alike are numbered from the second on.
    const Case cases[] = {
        {{port(14, "Midi Through", "Midi Through Port-0", 0, -1, "Dummy")},
         {"Midi Through:Midi Through Port-0"}},
        // A program's process id in its names changes with every start.
        {{port(130, "FLUID Synth (4711)", "Synth input port (4711:0)", -1, 4711, "")},
         {"FLUID Synth:Synth input port"}},
        {{port(130, "Synth (4711)", "in (12)", -1, 4712, "")}, {"Synth (4711):in (12)"}},
        {{port(130, "Synth(4711)x", "in", -1, 4711, "")}, {"Synth(4711)x:in"}},
        // Two of the same interface: told apart by where they are plugged in.
        {{port(20, "UM-ONE", "UM-ONE MIDI 1", 1, -1, "Roland UM-ONE at usb-0000:00:14.0-2"),
          port(24, "UM-ONE", "UM-ONE MIDI 1", 2, -1, "Roland UM-ONE at usb-0000:00:14.0-1"),
          port(28, "KV5", "KV5 MIDI 1", 3, -1, "KV5 at usb-0000:00:14.0-3")},
         {"UM-ONE:UM-ONE MIDI 1 (Roland UM-ONE at usb-0000:00:14.0-2)",
          "UM-ONE:UM-ONE MIDI 1 (Roland UM-ONE at usb-0000:00:14.0-1)", "KV5:KV5 MIDI 1"}},
        // Programs have no card: numbered in order, the first keeps its name.
        {{port(130, "FLUID Synth (4711)", "Synth input port (4711:0)", -1, 4711, ""),
          port(131, "FLUID Synth (4800)", "Synth input port (4800:0)", -1, 4800, ""),
          port(132, "FLUID Synth (4900)", "Synth input port (4900:0)", -1, 4900, "")},
         {"FLUID Synth:Synth input port", "FLUID Synth:Synth input port #2",
          "FLUID Synth:Synth input port #3"}},
        // Cards whose long names are alike as well.
        {{port(20, "X", "p", 5, -1, "Same"), port(24, "X", "p", 6, -1, "Same")},
         {"X:p (Same)", "X:p (Same) #2"}},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        // Records each card it is asked about, so the test can tell which lookups were made as
        // well as what names came out.
        const auto cardLongName = [&](int card) {
            asked.push_back(card);
            return longNames[card];
        };
        EXPECT_EQ(alsaListedNames(c.ports, cardLongName), c.names) << c.ports.front().clientName;
        // A card is asked for its long name only where names are alike.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), 0);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 3), 0);
    }
}

TEST(AlsaSeqCodecTest, NoticesOfOtherClientsChangeTheDevicesAndEndedConnectionsLosePorts)
{
    auto addr = [](int client, int port) {
        snd_seq_addr_t a{};
        a.client = static_cast<unsigned char>(client);
        a.port = static_cast<unsigned char>(port);
        return a;
    };
    auto notice = [&](int type, snd_seq_addr_t about, bool toOwnPort = false) {
        AlsaNotice n;
        n.type = type;
        n.addr = about;
        n.toOwnPort = toOwnPort;
        return n;
    };
    // An ended connection is described by its two ends in connect, where the other notices name
    // one client and port in addr.
    auto ended = [&](snd_seq_addr_t sender, snd_seq_addr_t dest, bool toOwnPort) {
        AlsaNotice n;
        n.type = SND_SEQ_EVENT_PORT_UNSUBSCRIBED;
        n.connect.sender = sender;
        n.connect.dest = dest;
        n.toOwnPort = toOwnPort;
        return n;
    };
    constexpr int own = 128;
    // Output 1 on own port 1 to 20:0; input 1 on own port 2 from 24:0.
    AlsaOpenPort output{own, 1, addr(20, 0), false};
    AlsaOpenPort input{own, 2, addr(24, 0), true};
    struct Case
    {
        const char* what;
        AlsaNotice notice;
        bool changes;
        bool losesOutput;
        bool losesInput;
    };
    // A port that goes must match in client and port: 20:1 leaves the output on 20:0 alone. A
    // client that goes takes its ports with it. Notices about client 128 are ignored, or the
    // editor's own ports would look like a change of devices. An ended connection counts only if
    // it was reported to the own port, and loses that port only if the far end matches: 21:0 is
    // not the output's 20:0.
    const Case cases[] = {
        {"another port starts", notice(SND_SEQ_EVENT_PORT_START, addr(32, 0)), true, false, false},
        {"the output's device goes", notice(SND_SEQ_EVENT_PORT_EXIT, addr(20, 0)), true, true, false},
        {"another port of its client goes", notice(SND_SEQ_EVENT_PORT_EXIT, addr(20, 1)), true, false, false},
        {"the input's client goes", notice(SND_SEQ_EVENT_CLIENT_EXIT, addr(24, 0)), true, false, true},
        {"a client changes", notice(SND_SEQ_EVENT_CLIENT_CHANGE, addr(40, 0)), true, false, false},
        {"the editor's own port", notice(SND_SEQ_EVENT_PORT_START, addr(own, 3)), false, false, false},
        {"the editor's own port goes", notice(SND_SEQ_EVENT_PORT_EXIT, addr(own, 1)), false, false, false},
        {"the output's connection ended",
         ended(addr(own, 1), addr(20, 0), true), true, true, false},
        {"the input's connection ended",
         ended(addr(24, 0), addr(own, 2), true), true, false, true},
        // The broadcast of an ended connection may be the editor's own doing.
        {"broadcast of an ended connection", ended(addr(own, 1), addr(20, 0), false), false, false, false},
        {"a connection of another device", ended(addr(own, 1), addr(21, 0), true), true, false, false},
        {"a new connection", notice(SND_SEQ_EVENT_PORT_SUBSCRIBED, addr(0, 0)), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alsaNoticeChangesDevices(c.notice, own), c.changes) << c.what;
        // Each notice is put to both open ports, so a loss meant for one must leave the other
        // untouched.
        EXPECT_EQ(alsaNoticeLosesPort(c.notice, output), c.losesOutput) << c.what;
        EXPECT_EQ(alsaNoticeLosesPort(c.notice, input), c.losesInput) << c.what;
    }
}

} // namespace
