// What the JACK backend knows about ports before it sends a firmware stream through them.
#include "midi/jackplatform.h"

#include <gtest/gtest.h>

namespace {

TEST(JackPlatformTest, AFirmwareStreamIsRefusedForA2jmididsBridgeOnly)
{
    struct Case
    {
        const char* port;
        bool refused;
    };
    const Case cases[] = {
        // a2jmidid's playback port of a sequencer port, and of a USB interface's.
        {"a2j:Virtual Raw MIDI 0-0 [20] (playback): VirMIDI 0-0", true},
        {"a2j:UM-ONE [24] (playback): UM-ONE MIDI 1", true},
        // jack2's raw-MIDI driver, a soft synth, the system ports of the ALSA MIDI driver,
        // and names that merely contain "a2j".
        {"system:midi_playback_1", false},
        {"alsarawmidi:midiC0D0_playback_1", false},
        {"FLUID Synth:midi_00", false},
        {"a2jx:port", false},
        {"synth:a2j: in", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string refusal = jackLongMessageRefusalForPort(c.port);
        EXPECT_EQ(!refusal.empty(), c.refused);
        if (c.refused) {
            // The user learns which port and both ways out.
            EXPECT_NE(refusal.find(c.port), std::string::npos);
            EXPECT_NE(refusal.find("raw-MIDI driver"), std::string::npos);
            EXPECT_NE(refusal.find("ALSA backend"), std::string::npos);
        }
    }
}

} // namespace
