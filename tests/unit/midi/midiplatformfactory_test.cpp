#include "midi/midiplatformfactory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MidiPlatformFactoryTest, UnknownApiRunsWithoutMidiAndSaysWhy)
{
    const MidiPlatformChoice choice = createMidiPlatform("winmm");
    ASSERT_NE(choice.platform, nullptr);
    EXPECT_EQ(choice.api, "none");
    EXPECT_NE(choice.notice.find("\"winmm\""), std::string::npos);
    EXPECT_EQ(choice.platform->deviceCount(MidiDirection::output), 0);
}

} // namespace
