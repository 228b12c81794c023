/*
 * Checks which MIDI system createMidiPlatform() settles on and what notice it gives. The fallback
 * from ALSA to JACK to none is walked with replaced probes and openers, so no real sequencer or
 * server is needed. A platform object is expected in every outcome, even when MIDI is off.
 */
#include "midi/midiplatformfactory.h"

#include "midi/alsaseqplatform.h"
#include "midi/virtualmidiplatform.h"
#include "support/fakealsaseq.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MidiPlatformFactoryTest, UnknownApiRunsWithoutMidiAndSaysWhy)
{
    const MidiPlatformChoice choice = createMidiPlatform("winmm");
    ASSERT_NE(choice.platform, nullptr);
    EXPECT_EQ(choice.api, "none");
    EXPECT_NE(choice.notice.find("\"winmm\""), std::string::npos);
    // The platform behind "none" can be queried like another one; it just has no devices.
    EXPECT_EQ(choice.platform->deviceCount(MidiDirection::output), 0);
}

TEST(MidiPlatformFactoryTest, ASequencerThatCannotBeOpenedLeavesMidiToJackAndSaysWhy)
{
    struct Case
    {
        // An empty api means automatic choice. A server may answer and still refuse the client,
        // which has a notice of its own.
        std::string api;
        bool jackAnswers;
        bool jackOpens;
        std::string chosen;
        std::string notice;
    };
    const std::string refused = "the ALSA sequencer cannot be opened (Permission denied)";
    const Case cases[] = {
        {"", true, true, "jack", "MIDI runs on JACK: " + refused + "."},
        {"", false, false, "none", "MIDI is off: " + refused + ", and no JACK server answers."},
        {"", true, false, "none",
         "MIDI is off: " + refused + ", and the JACK server refused the editor's client."},
        // Asked for by name, ALSA it is or nothing.
        {"alsa", true, true, "none", "MIDI is off: " + refused + "."},
    };
    for (const Case& c : cases) {
        FakeAlsaSeq sequencer;
        // A negative errno value; its system text is the "Permission denied" in the expected
        // notices.
        sequencer.openResult = -EACCES;
        bool jackTried = false;
        MidiPlatformSystems systems;
        systems.sequencerExists = [] { return true; };
        systems.openAlsa = [&sequencer](std::string& why) -> std::unique_ptr<MidiPlatform> {
            auto platform = std::make_unique<AlsaSeqPlatform>(sequencer, false);
            // Read before returning, since a null result destroys the platform together with its
            // error text.
            why = platform->openError();
            return platform->isOpen() ? std::move(platform) : nullptr;
        };
        systems.jackAnswers = [&] {
            jackTried = true;
            return c.jackAnswers;
        };
        systems.openJack = [&c]() -> std::unique_ptr<MidiPlatform> {
            return c.jackOpens ? std::make_unique<VirtualMidiPlatform>() : nullptr;
        };
        const MidiPlatformChoice choice = createMidiPlatform(c.api, systems);
        EXPECT_EQ(choice.api, c.chosen) << c.notice;
        EXPECT_EQ(choice.notice, c.notice);
        EXPECT_NE(choice.platform, nullptr);
        // JACK may be probed only in automatic choice; asking for ALSA by name must not even touch
        // it.
        EXPECT_EQ(jackTried, c.api.empty());
    }
}

} // namespace
