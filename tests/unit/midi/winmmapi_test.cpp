// The real table of winmm calls, where Windows (or wine) is underneath: what every system
// answers the same, whatever MIDI devices it has.
#include "midi/winmmapi.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(WinMmApiTest, TheSystemAnswersForDevicesItDoesNotHave)
{
    WinMmApi& api = systemWinMmApi();
    const unsigned int inputs = api.inGetNumDevs();
    const unsigned int outputs = api.outGetNumDevs();
    std::u16string name = u"unchanged";
    EXPECT_EQ(api.inGetDevCapsW(inputs + 7, name), kWinMmBadDeviceId);
    EXPECT_EQ(api.outGetDevCapsW(outputs + 7, name), kWinMmBadDeviceId);
    EXPECT_EQ(name, u"unchanged");
    EXPECT_TRUE(api.outDeviceInterface(outputs + 7).empty());
    WinMmHandle handle = nullptr;
    EXPECT_NE(api.outOpen(&handle, outputs + 7, nullptr, 0), kWinMmNoError);
    EXPECT_NE(api.inOpen(&handle, inputs + 7, nullptr, 0), kWinMmNoError);
}

TEST(WinMmApiTest, TheLanesThreadGetsATimerAndAPriorityAndGivesThemBack)
{
    WinMmApi& api = systemWinMmApi();
    bool highResolution = false;
    WinMmPriority priority = WinMmPriority::none;
    // On a thread of its own, as the lane's: the priority goes with the thread.
    std::thread lane([&] {
        void* timer = api.createLaneTimer(highResolution);
        ASSERT_NE(timer, nullptr);
        for (int i = 0; i < 3; ++i) {
            api.waitLaneTimer(timer, 1000);
        }
        priority = api.raiseThread();
        api.lowerThread();
        api.closeLaneTimer(timer);
    });
    lane.join();
    // Which of them a system grants is its own affair; the figures are the bench's.
    RecordProperty("high_resolution_timer", highResolution ? "yes" : "no");
    RecordProperty("priority", static_cast<int>(priority));
}

} // namespace
