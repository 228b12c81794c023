#include "midi/midiplatformfactory.h"

#include "midi/virtualmidiplatform.h"

#include <cstdlib>
#include <cstring>

std::string requestedMidiApi(int argc, const char* const* argv)
{
    const std::string option = "--midi-api";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == option && i + 1 < argc) {
            return argv[i + 1];
        }
        if (argument.rfind(option + "=", 0) == 0) {
            return argument.substr(option.size() + 1);
        }
    }
    const char* fromEnvironment = std::getenv("KV5EDIT_MIDI_API");
    return fromEnvironment != nullptr ? std::string(fromEnvironment) : std::string();
}

MidiPlatformChoice createMidiPlatform(const std::string& api)
{
    MidiPlatformChoice choice;
    choice.api = "none";
    choice.platform = std::make_unique<VirtualMidiPlatform>();
    choice.notice = "MIDI API \"" + api + "\" is not available";
    return choice;
}
