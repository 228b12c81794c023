#pragma once
// Chooses the MIDI backend the editor runs on.
#include "midi/midiplatform.h"

#include <functional>
#include <memory>
#include <string>

struct MidiPlatformChoice
{
    std::unique_ptr<MidiPlatform> platform; // never null: a platform without devices at worst
    std::string api;                        // "alsa", "jack", "winmm" or "none"
    // Why there is no MIDI ("none"), or why it runs on another system than it would have;
    // empty when there is nothing to say.
    std::string notice;
};

// What the choice depends on; the system's by default, others in tests.
struct MidiPlatformSystems
{
    std::function<bool()> sequencerExists;
    // The opened sequencer, or nullptr with the reason in why.
    std::function<std::unique_ptr<MidiPlatform>(std::string& why)> openAlsa;
    std::function<bool()> jackAnswers;
    // The JACK client, or nullptr when the server refused it.
    std::function<std::unique_ptr<MidiPlatform>()> openJack;
};
// clientName: what the system's patchbays and other programs see of the client.
[[nodiscard]] MidiPlatformSystems systemMidiPlatforms(const std::string& clientName = "KV5-Editor");

// The names of the MIDI systems this build can be asked for, as a sentence gives them
// ("alsa or jack"; "winmm" on Windows), and whether name is one of them.
[[nodiscard]] const char* midiApiChoices();
[[nodiscard]] bool isMidiApiName(const std::string& name);

// api is "alsa", "jack" or empty for the default: ALSA when the sequencer device exists
// (and JACK when it exists but cannot be opened), else JACK when a server answers, else none.
// On Windows: WinMM ("winmm" or empty).
[[nodiscard]] MidiPlatformChoice createMidiPlatform(const std::string& api);
[[nodiscard]] MidiPlatformChoice createMidiPlatform(const std::string& api,
                                                    const MidiPlatformSystems& systems);
