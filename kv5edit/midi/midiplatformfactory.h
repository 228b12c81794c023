#pragma once
// Chooses the MIDI backend the editor runs on.
#include "midi/midiplatform.h"

#include <memory>
#include <string>

struct MidiPlatformChoice
{
    std::unique_ptr<MidiPlatform> platform; // never null: a platform without devices at worst
    std::string api;                        // "alsa", "jack" or "none"
    std::string notice;                     // why there is no MIDI; empty when there is
};

// api is "alsa", "jack" or empty for the default: ALSA when the sequencer device exists,
// else JACK when a server answers, else none.
[[nodiscard]] MidiPlatformChoice createMidiPlatform(const std::string& api);

