/*
 * Feeds raw messages into two virtual inputs and checks where MidiRouter takes them: notes to the
 * dialog bridge, controllers and program changes to the sound page, modulation to the wheel,
 * others straight to the outputs or nowhere. An injected message waits until a pump, when the
 * manager hands it to the router as its incoming handler. The receiving input's channel setting
 * decides whether a channel message passes, and each output puts its own channel into what it
 * sends. Small fakes record the calls or switch the overrides on.
 */
#include "midi/midirouter.h"
#include "midifixtures.h"

#include <gtest/gtest.h>

namespace {

// Answers 90 where the tests play 100, so a replaced velocity can be told from the original.
class FakeVelocity final : public VelocityOverride
{
public:
    bool useForMidiIn() const override { return mOn; }
    int velocity() const override { return 90; }
    bool mOn = false;
};

// Like the window's wheel: controller 1 goes on only when the value changed.
class FakeWheel final : public ModulationWheel
{
public:
    explicit FakeWheel(MidiOutput& outputs) : mOutputs(outputs) {}
    void setBoundedValue(int value) override
    {
        // The value starts at 0, so a first setting of 0 would send nothing.
        if (value != mValue) {
            mValue = value;
            mOutputs.sendToOutputs(0xB0, 1, value);
        }
    }
    MidiOutput& mOutputs;
    int mValue = 0;
};

class FakeLearner final : public ControllerLearner
{
public:
    bool learnControlChange(int controller, int) override
    {
        // Recorded whether learning or not; the result tells the router if the controller has been
        // used up here.
        mSeen.push_back(controller);
        return mLearning;
    }
    bool mLearning = false;
    std::vector<int> mSeen;
};

class FakeBypass final : public ControllerBypass
{
public:
    bool bypassMidiControllers() const override { return mOn; }
    bool mOn = false;
};

// Keys on input 1, Pads on input 2; output 1 on channel 3 (KV5), output 2 on channel 10.
class MidiRouterTest : public ::testing::Test
{
protected:
    MidiRouterTest()
    {
        rig.storeNames("Keys", "Pads", "KV5", "Synth B");
        // Channels are stored counting from 0, so 2 and 9 are channels 3 and 10. For the inputs,
        // -1 is omni and 16 is detect. They are set before start() so that the manager comes up
        // with them.
        rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 2;
        rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 9;
        rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN1"}] = -1;
        rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN2"}] = 16;
        MidiDeviceManager& manager = rig.start();
        // The router and the wheel take the running manager, so they can only be built after
        // start().
        router = std::make_unique<MidiRouter>(manager);
        wheel = std::make_unique<FakeWheel>(manager);
        bridge.mOutputs = &manager;
        router->setDlgBridge(&bridge);
        router->setVelocityOverride(&velocity);
        router->setModulationWheel(wheel.get());
        router->setSoundPage(&soundPage);
        router->setControllerLearner(&learner);
        router->setControllerBypass(&bypass);
        manager.setIncomingHandler(router.get());
        rig.platform.clearSent();
    }

    void receive(const std::string& device, const Bytes& bytes)
    {
        // Injecting only queues the message; the router sees it during the pump.
        rig.platform.inject(device, bytes);
        rig.pump();
    }

    // Declared first and so destroyed last: the wheel refers to the manager that the rig owns.
    MidiRig rig;
    FakeDlgBridge bridge;
    FakeVelocity velocity;
    FakeSoundPage soundPage;
    FakeLearner learner;
    FakeBypass bypass;
    std::unique_ptr<FakeWheel> wheel;
    std::unique_ptr<MidiRouter> router;
};

TEST_F(MidiRouterTest, RoutesEveryKindOfMessage)
{
    struct Case
    {
        Bytes in;
        std::vector<std::string> bridgeCalls;
        std::vector<std::string> soundPageCalls;
        Bytes toKv5; // what output 1 (channel 3) sends; output 2 sends the same on 10
    };
    // The incoming channel is replaced, so 0x85 leaves as 0x82 on output 1. A note-on with
    // velocity 0 is treated as a note-off and also leaves as one. Channel pressure, start and song
    // position go nowhere.
    const Case cases[] = {
        {{0x85, 60, 30}, {"off 60 30"}, {}, {0x82, 60, 30}},
        {{0x90, 61, 100}, {"on 61 100"}, {}, {0x92, 61, 100}},
        {{0x90, 62, 0}, {"off 62 0"}, {}, {0x82, 62, 0}},
        {{0xA4, 60, 20}, {}, {}, {0xA2, 60, 20}},
        {{0xB0, 17, 99}, {}, {"cc 17 99"}, {}},
        {{0xC7, 12}, {}, {"select 12"}, {}},
        {{0xD0, 50}, {}, {}, {}},
        {{0xE1, 0, 70}, {}, {}, {0xE2, 0, 70}},
        {{0xF8}, {}, {"clock 1"}, {}},
        {{0xFE}, {}, {}, {0xFE}},
        {{0xFA}, {}, {}, {}},
        {{0xF2, 1, 2}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The records are emptied for each row, so a row sees only its own effects.
        bridge.mCalls.clear();
        soundPage.mCalls.clear();
        rig.platform.clearSent();
        receive("Keys", c.in);
        EXPECT_EQ(bridge.mCalls, c.bridgeCalls) << std::hex << int(c.in[0]);
        EXPECT_EQ(soundPage.mCalls, c.soundPageCalls) << std::hex << int(c.in[0]);
        EXPECT_EQ(rig.platform.sentBytes("KV5"), c.toKv5) << std::hex << int(c.in[0]);
        Bytes toSynthB = c.toKv5;
        // Only a channel message has a channel to replace: 0x92 becomes 0x99, while 0xFE stays as
        // it is.
        if (!toSynthB.empty() && toSynthB[0] < 0xF0) {
            toSynthB[0] = static_cast<uint8_t>((toSynthB[0] & 0xF0) | 9);
        }
        EXPECT_EQ(rig.platform.sentBytes("Synth B"), toSynthB) << std::hex << int(c.in[0]);
    }
    // Not reset between rows; the total matches the three note rows of the table.
    EXPECT_EQ(bridge.mRepaints, 3);
}

TEST_F(MidiRouterTest, ActiveSensingGoesOutAsOneByteOnBothOutputs)
{
    // Input 2 is still detecting, but this message has no channel and so passes. Output 1 sends it
    // before output 2.
    receive("Pads", {0xFE});
    const auto sent = rig.platform.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].device, "KV5");
    EXPECT_EQ(sent[0].bytes, Bytes{0xFE});
    EXPECT_EQ(sent[1].device, "Synth B");
    EXPECT_EQ(sent[1].bytes, Bytes{0xFE});
}

TEST_F(MidiRouterTest, ClockNamesItsInput)
{
    // The number in the recorded call is the input the clock came from: Pads is 2, Keys is 1.
    receive("Pads", {0xF8});
    receive("Keys", {0xF8});
    EXPECT_EQ(soundPage.mCalls, (std::vector<std::string>{"clock 2", "clock 1"}));
}

TEST_F(MidiRouterTest, DetectModeAdoptsTheFirstChannelMessage)
{
    // Input 2 (Pads) detects.
    receive("Pads", {0xFE});
    receive("Pads", {0xD3, 40}); // channel pressure takes no part
    EXPECT_EQ(rig.manager->input2().channel(), MidiPort::kDetect);
    EXPECT_EQ(rig.input2Channel.currentText(), "detect");

    // The status carries channel 4, which is adopted and shown as "5", and the note that revealed
    // it is still routed. After that 0x95 is dropped as another channel, while 0x84 matches.
    receive("Pads", {0x94, 60, 100});
    EXPECT_EQ(rig.manager->input2().channel(), 4);
    EXPECT_EQ(rig.input2Channel.currentText(), "5");
    receive("Pads", {0x95, 62, 100});
    receive("Pads", {0x84, 60, 0});
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"on 60 100", "off 60 0"}));
}

TEST_F(MidiRouterTest, FixedChannelDropsOtherChannels)
{
    rig.input1Channel.setPosition(3); // channel 3 (2 inside)
    // Moving the selector alone does not change the port; this call takes the position over.
    rig.manager->input1().channelSelectionChanged();
    receive("Keys", {0x91, 60, 100});
    receive("Keys", {0xB1, 17, 5});
    receive("Keys", {0x92, 61, 100});
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"on 61 100"}));
    EXPECT_TRUE(soundPage.mCalls.empty());
}

TEST_F(MidiRouterTest, OmniPassesEveryChannel)
{
    for (int channel = 0; channel < 16; ++channel) {
        receive("Keys", {static_cast<uint8_t>(0x90 | channel), 60, 100});
    }
    EXPECT_EQ(bridge.mCalls.size(), 16u);
}

TEST_F(MidiRouterTest, VelocityOverrideReplacesIncomingVelocity)
{
    velocity.mOn = true;
    receive("Keys", {0x90, 60, 100});
    // Velocity 0 has to be judged before the override applies, otherwise the release would turn
    // into a note-on at 90 and the note would hang.
    receive("Keys", {0x90, 60, 0}); // still a note-off
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"on 60 90", "off 60 0"}));
}

TEST_F(MidiRouterTest, ModulationIsSentOnOnlyWhenItChanged)
{
    receive("Keys", {0xB0, 1, 40});
    // The same value again: the wheel already stands at 40, so nothing is sent. Controller 1 goes
    // to the wheel and not to the sound page.
    receive("Keys", {0xB0, 1, 40});
    receive("Keys", {0xB0, 1, 41});
    EXPECT_EQ(wheel->mValue, 41);
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xB2, 1, 40, 0xB2, 1, 41}));
    EXPECT_TRUE(soundPage.mCalls.empty());
}

TEST_F(MidiRouterTest, BypassPassesEveryControllerUnchanged)
{
    bypass.mOn = true;
    receive("Keys", {0xB0, 1, 40});
    // The repeat is sent too, since a bypassed controller skips the wheel and its check for a
    // change. Only the channel is still replaced, 0xB0 becoming 0xB2.
    receive("Keys", {0xB0, 1, 40});
    receive("Keys", {0xB0, 17, 3});
    EXPECT_EQ(rig.platform.sentBytes("KV5"),
              (Bytes{0xB2, 1, 40, 0xB2, 1, 40, 0xB2, 17, 3}));
    EXPECT_EQ(wheel->mValue, 0);
    EXPECT_TRUE(soundPage.mCalls.empty());
}

TEST_F(MidiRouterTest, LearnModeTakesControllersFirst)
{
    learner.mLearning = true;
    // Bypass is on as well, to show that the learner comes before it: a learned controller reaches
    // neither the outputs nor the wheel.
    bypass.mOn = true;
    receive("Keys", {0xB0, 20, 1});
    receive("Keys", {0xB0, 1, 5});
    EXPECT_EQ(learner.mSeen, (std::vector<int>{20, 1}));
    EXPECT_TRUE(rig.platform.sent().empty());
    EXPECT_EQ(wheel->mValue, 0);
}

TEST_F(MidiRouterTest, InputOfAClosedPortIsDropped)
{
    // The note is already waiting when input 1 is closed by choosing position 0, so the pump has
    // to discard it.
    rig.platform.inject("Keys", {0x90, 60, 100});
    rig.input1.setPosition(0);
    rig.manager->openInput(0);
    rig.pump();
    EXPECT_TRUE(bridge.mCalls.empty());
}

TEST_F(MidiRouterTest, MessagesAreRoutedInArrivalOrder)
{
    rig.platform.inject("Keys", {0x90, 60, 100});
    rig.platform.inject("Pads", {0x90, 61, 100});
    rig.platform.inject("Keys", {0x80, 60, 0});
    // Both inputs share one order of arrival. Emptying them one after the other would put "off 60
    // 0" ahead of "on 61 100".
    rig.pump();
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"on 60 100", "on 61 100", "off 60 0"}));
}

} // namespace
