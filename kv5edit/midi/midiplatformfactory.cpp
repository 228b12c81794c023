/*
 * Builds the MIDI backend and reports which one was chosen and why. The one-argument
 * createMidiPlatform gathers the system's probes and openers in a MidiPlatformSystems and passes
 * it to the two-argument form, which makes the decision by calling them; on Windows that table is
 * empty and goes unread. Failures pass through none(), so the caller still gets a platform object,
 * with api set to "none" and the reason in notice.
 */
#include "midi/midiplatformfactory.h"

#ifndef _WIN32
#include "midi/alsaseqplatform.h"
#include "midi/jackplatform.h"
#endif
#include "midi/virtualmidiplatform.h"
#ifdef _WIN32
#include "midi/winmmplatform.h"
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The virtual platform fills the pointer so that callers need no null check; they recognise this
// case by api being "none".
MidiPlatformChoice none(std::string notice)
{
    MidiPlatformChoice choice;
    choice.platform = std::make_unique<VirtualMidiPlatform>();
    choice.api = "none";
    choice.notice = std::move(notice);
    return choice;
}

#ifndef _WIN32
const char* const kSequencerDevice = "/dev/snd/seq";

MidiPlatformChoice chosen(std::unique_ptr<MidiPlatform> platform, std::string api,
                          std::string notice = {})
{
    MidiPlatformChoice choice;
    choice.platform = std::move(platform);
    choice.api = std::move(api);
    choice.notice = std::move(notice);
    return choice;
}
#endif

} // namespace

#ifdef _WIN32
MidiPlatformSystems systemMidiPlatforms(const std::string& /*clientName*/)
{
    return {};
}
#else
MidiPlatformSystems systemMidiPlatforms(const std::string& clientName)
{
    MidiPlatformSystems systems;
    systems.sequencerExists = [] {
        struct stat info{};
        // stat only asks whether the path exists and opens nothing. A device the user may not open
        // still counts as present, and openAlsa then supplies the reason.
        return ::stat(kSequencerDevice, &info) == 0;
    };
    // The name is captured by value because the function object outlives this call and its
    // reference parameter.
    systems.openAlsa = [clientName](std::string& why) -> std::unique_ptr<MidiPlatform> {
        auto platform = std::make_unique<AlsaSeqPlatform>(systemAlsaSeqApi(), true, clientName);
        if (!platform->isOpen()) {
            // The reason goes into the caller's string before the return destroys the platform
            // that was asked for it.
            why = platform->openError();
            return nullptr;
        }
        return platform;
    };
    systems.jackAnswers = [] { return JackPlatform::serverAnswers(); };
    systems.openJack = [clientName]() -> std::unique_ptr<MidiPlatform> {
        auto platform = std::make_unique<JackPlatform>(clientName);
        if (!platform->isOpen()) {
            return nullptr;
        }
        return platform;
    };
    return systems;
}
#endif

MidiPlatformChoice createMidiPlatform(const std::string& api)
{
    return createMidiPlatform(api, systemMidiPlatforms());
}

#ifdef _WIN32
const char* midiApiChoices()
{
    return "winmm";
}

bool isMidiApiName(const std::string& name)
{
    return name == "winmm";
}

MidiPlatformChoice createMidiPlatform(const std::string& api,
                                      const MidiPlatformSystems& /*systems*/)
{
    // Windows has one MIDI system: winmm.
    if (!api.empty() && api != "winmm") {
        return none("MIDI is off: unknown MIDI API \"" + api + "\" (choose winmm).");
    }
    MidiPlatformChoice choice;
    choice.platform = std::make_unique<WinMmPlatform>(systemWinMmApi());
    choice.api = "winmm";
    return choice;
}
#else
const char* midiApiChoices()
{
    return "alsa or jack";
}

bool isMidiApiName(const std::string& name)
{
    return name == "alsa" || name == "jack";
}

MidiPlatformChoice createMidiPlatform(const std::string& api, const MidiPlatformSystems& systems)
{
    // JACK, asked once whether a server answers (a probe is a client the patchbays see);
    // silent says why MIDI is off when none does.
    const auto jack = [&systems](const std::string& before, const std::string& silent) {
        // Asking before opening keeps two failures apart: no server gives the silent text, while a
        // server that turns the client away gives the refusal text with before put in front.
        if (!systems.jackAnswers()) {
            return none(silent);
        }
        auto platform = systems.openJack();
        if (!platform) {
            return none("MIDI is off: " + before + "the JACK server refused the editor's client.");
        }
        return chosen(std::move(platform), "jack");
    };
    // A named "jack" never looks at the sequencer, so there is no ALSA reason to put in front.
    if (api == "jack") {
        return jack("", "MIDI is off: no JACK server answers.");
    }
    if (!api.empty() && api != "alsa") {
        return none("MIDI is off: unknown MIDI API \"" + api + "\" (choose alsa or jack).");
    }
    // A named "alsa" skips the existence check through the short circuit; if the device is
    // missing, the opener's reason reports it.
    if (api == "alsa" || systems.sequencerExists()) {
        std::string why;
        auto platform = systems.openAlsa(why);
        if (platform) {
            return chosen(std::move(platform), "alsa");
        }
        const std::string refused = "the ALSA sequencer cannot be opened (" + why + ")";
        // Whoever named ALSA gets ALSA or nothing; only the empty default goes on to JACK.
        if (api == "alsa") {
            return none("MIDI is off: " + refused + ".");
        }
        // There but not for the editor (its permissions, a sandbox): JACK may still serve.
        MidiPlatformChoice choice =
            jack(refused + ", and ", "MIDI is off: " + refused + ", and no JACK server answers.");
        // Only a successful fallback needs this text. With api "none", the notice from jack()
        // already holds the ALSA reason and must not be overwritten.
        if (choice.api == "jack") {
            choice.notice = "MIDI runs on JACK: " + refused + ".";
        }
        return choice;
    }
    return jack("", "MIDI is off: there is no ALSA sequencer (/dev/snd/seq) and no JACK server "
                    "answers.");
}
#endif
