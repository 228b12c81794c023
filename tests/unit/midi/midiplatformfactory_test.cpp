#include "midi/midiplatformfactory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MidiPlatformFactoryTest, ApiComesFromCommandLineBeforeEnvironment)
{
    ::setenv("KV5EDIT_MIDI_API", "jack", 1);
    const char* separate[] = {"kv5edit", "--midi-api", "alsa"};
    EXPECT_EQ(requestedMidiApi(3, separate), "alsa");
    const char* joined[] = {"kv5edit", "--midi-api=alsa"};
    EXPECT_EQ(requestedMidiApi(2, joined), "alsa");
    const char* without[] = {"kv5edit", "--screenshot", "x.png"};
    EXPECT_EQ(requestedMidiApi(3, without), "jack");
    const char* dangling[] = {"kv5edit", "--midi-api"};
    EXPECT_EQ(requestedMidiApi(2, dangling), "jack");
    ::unsetenv("KV5EDIT_MIDI_API");
    EXPECT_EQ(requestedMidiApi(3, without), "");
}

TEST(MidiPlatformFactoryTest, UnknownApiRunsWithoutMidiAndSaysWhy)
{
    const MidiPlatformChoice choice = createMidiPlatform("winmm");
    ASSERT_NE(choice.platform, nullptr);
    EXPECT_EQ(choice.api, "none");
    EXPECT_NE(choice.notice.find("\"winmm\""), std::string::npos);
    EXPECT_EQ(choice.platform->deviceCount(MidiDirection::output), 0);
}

} // namespace
