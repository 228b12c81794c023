#include "midi/midiplatformfactory.h"

#include "midi/alsaseqplatform.h"
#include "midi/jackplatform.h"
#include "midi/virtualmidiplatform.h"

#include <sys/stat.h>

namespace {

const char* const kSequencerDevice = "/dev/snd/seq";

bool sequencerDeviceExists()
{
    struct stat info{};
    return ::stat(kSequencerDevice, &info) == 0;
}

MidiPlatformChoice none(std::string notice)
{
    MidiPlatformChoice choice;
    choice.platform = std::make_unique<VirtualMidiPlatform>();
    choice.api = "none";
    choice.notice = std::move(notice);
    return choice;
}

MidiPlatformChoice jack()
{
    if (!JackPlatform::serverAnswers()) {
        return none("MIDI is off: no JACK server answers.");
    }
    auto platform = std::make_unique<JackPlatform>();
    if (!platform->isOpen()) {
        return none("MIDI is off: the JACK server refused the editor's client.");
    }
    MidiPlatformChoice choice;
    choice.platform = std::move(platform);
    choice.api = "jack";
    return choice;
}

MidiPlatformChoice alsa()
{
    auto platform = std::make_unique<AlsaSeqPlatform>();
    if (!platform->isOpen()) {
        return none("MIDI is off: the ALSA sequencer cannot be opened.");
    }
    MidiPlatformChoice choice;
    choice.platform = std::move(platform);
    choice.api = "alsa";
    return choice;
}

} // namespace

MidiPlatformChoice createMidiPlatform(const std::string& api)
{
    if (api == "alsa") {
        return alsa();
    }
    if (api == "jack") {
        return jack();
    }
    if (!api.empty()) {
        return none("MIDI is off: unknown MIDI API \"" + api + "\" (choose alsa or jack).");
    }
    if (sequencerDeviceExists()) {
        return alsa();
    }
    if (JackPlatform::serverAnswers()) {
        return jack();
    }
    return none("MIDI is off: there is no ALSA sequencer (/dev/snd/seq) and no JACK server "
                "answers.");
}
