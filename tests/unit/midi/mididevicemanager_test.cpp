#include "midi/midirouter.h"
#include "midifixtures.h"
#include "support/forwardingmidiplatform.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(MidiDeviceManagerTest, FirstStartOpensFirstOutputOnly)
{
    MidiRig rig;
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(manager.output1().deviceNumber(), 0);
    EXPECT_EQ(manager.output1().name(), "Synth A");
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_FALSE(manager.input1().isOpen());
    EXPECT_FALSE(manager.input2().isOpen());
    EXPECT_EQ(rig.input1.items(), (std::vector<std::string>{"none", "Keys", "Pads"}));
    EXPECT_EQ(rig.output1.items(), (std::vector<std::string>{"Synth A", "KV5", "Synth B"}));
    EXPECT_EQ(rig.output2.items(), (std::vector<std::string>{"none", "Synth A", "KV5", "Synth B"}));
    EXPECT_EQ(rig.output1.currentText(), "Synth A");
    EXPECT_EQ(rig.output2.currentText(), "none");
    EXPECT_EQ(rig.input1Channel.currentText(), "omni");
    EXPECT_EQ(rig.output1Channel.currentText(), "1");
    // The opened output learns the playing program.
    EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
}

TEST(MidiDeviceManagerTest, RestoresDevicesAndChannelsByStoredName)
{
    MidiRig rig({"Keys", "Pads"}, {"Synth A", "KV5", "Synth B"});
    rig.storeNames("Pads", "Keys", "KV5", "Synth B");
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 2;
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 9;
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN1"}] = 16;
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN2"}] = 0;
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(manager.input1().name(), "Pads");
    EXPECT_EQ(manager.input2().name(), "Keys");
    EXPECT_EQ(manager.output1().name(), "KV5");
    EXPECT_EQ(manager.output2().name(), "Synth B");
    EXPECT_EQ(rig.input1.currentText(), "Pads");
    EXPECT_EQ(rig.output2.currentText(), "Synth B");
    EXPECT_EQ(rig.input1Channel.currentText(), "detect");
    EXPECT_EQ(rig.input2Channel.currentText(), "1");
    EXPECT_EQ(rig.output1Channel.currentText(), "3");
    EXPECT_EQ(rig.output2Channel.currentText(), "10");
}

TEST(MidiDeviceManagerTest, UnknownStoredNamesLeavePortsClosedButOutput1FallsBack)
{
    MidiRig rig;
    rig.storeNames("Gone", "Gone", "Gone", "Gone");
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(manager.output1().name(), "Synth A");
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_FALSE(manager.input1().isOpen());
    EXPECT_FALSE(manager.input2().isOpen());
}

TEST(MidiDeviceManagerTest, LaterDeviceOfTheSameNameWins)
{
    MidiRig rig({"Keys", "Keys"}, {"KV5", "KV5"});
    rig.storeNames("Keys", "", "KV5", "KV5");
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(manager.input1().deviceNumber(), 1);
    EXPECT_EQ(manager.output1().deviceNumber(), 1);
    EXPECT_EQ(manager.output2().deviceNumber(), 1);
}

TEST(MidiDeviceManagerTest, SendsToOutput1ThenOutput2WithTheirChannels)
{
    MidiRig rig;
    rig.storeNames("", "", "KV5", "Synth B");
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 1;
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 6;
    MidiDeviceManager& manager = rig.start();
    rig.platform.clearSent();
    EXPECT_TRUE(manager.sendToOutputs(0xB0, 17, 64));
    const auto sent = rig.platform.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].device, "KV5");
    EXPECT_EQ(sent[0].bytes, (Bytes{0xB1, 17, 64}));
    EXPECT_EQ(sent[1].device, "Synth B");
    EXPECT_EQ(sent[1].bytes, (Bytes{0xB6, 17, 64}));
    // An incomplete message reaches neither output.
    EXPECT_FALSE(manager.sendToOutputs(0x90, 60, 0xFD));
    EXPECT_EQ(rig.platform.sent().size(), 2u);
}

TEST(MidiDeviceManagerTest, SendWithNoOutputOpenFails)
{
    MidiRig rig({}, {});
    MidiDeviceManager& manager = rig.start();
    EXPECT_FALSE(manager.anyOutputOpen());
    EXPECT_FALSE(manager.sendToOutputs(0xB0, 1, 2));
}

TEST(MidiDeviceManagerTest, UpdateBlocksOutputAndInput)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    FakeDlgBridge bridge;
    MidiRouter router(manager);
    router.setDlgBridge(&bridge);
    manager.setIncomingHandler(&router);
    rig.platform.clearSent();

    manager.setUpdateActive(true);
    EXPECT_FALSE(manager.sendToOutputs(0xB0, 1, 2));
    EXPECT_FALSE(manager.sendToOutputs(0xF8, 0xFD, 0xFD));
    rig.platform.inject("Keys", {0x90, 60, 100});
    rig.pump();
    EXPECT_TRUE(rig.platform.sent().empty());
    EXPECT_TRUE(bridge.mCalls.empty());
    // Notes-off at once (another output 2 chosen, the notes-off button) go to output 2
    // only: output 1 carries the stream.
    manager.silenceNow();
    manager.sendNoteToOutputs(0x90, 60, 100, rig.clock.nowMicroseconds() + 1000);
    rig.clock.advanceMilliseconds(5);
    rig.pump();
    EXPECT_TRUE(rig.platform.sent().empty());
    // The port's own send is not blocked: the update's resets use it.
    EXPECT_TRUE(manager.output1().send(0xFF, 0xFD, 0xFD));

    manager.setUpdateActive(false);
    rig.platform.inject("Keys", {0x90, 60, 100});
    rig.pump();
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"on 60 100"}));
}

TEST(MidiDeviceManagerTest, EnumeratesAtMost255Devices)
{
    MidiRig rig({}, {});
    for (int i = 0; i < 300; ++i) {
        rig.platform.addDevice(MidiDirection::input, "In " + std::to_string(i));
        rig.platform.addDevice(MidiDirection::output, "Out " + std::to_string(i));
    }
    MidiDeviceManager& manager = rig.start();
    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        EXPECT_EQ(manager.inputDevices()[static_cast<size_t>(i)].valid, i <= 254) << i;
        EXPECT_EQ(manager.outputDevices()[static_cast<size_t>(i)].valid, i <= 254) << i;
    }
    EXPECT_EQ(manager.outputDevices()[254].name, "Out 254");
    EXPECT_EQ(rig.input1.items().size(), 256u);
    EXPECT_EQ(rig.output1.items().size(), 255u);
}

TEST(MidiDeviceManagerTest, UnreadableDeviceDoesNotShiftTheOthers)
{
    MidiRig rig({"Keys", "Broken", "Pads"}, {"Synth A", "Broken", "KV5"});
    rig.platform.setNameUnreadable(MidiDirection::input, "Broken", true);
    rig.platform.setNameUnreadable(MidiDirection::output, "Broken", true);
    rig.storeNames("Pads", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(rig.input1.items(), (std::vector<std::string>{"none", "Keys", "Pads"}));
    EXPECT_EQ(manager.input1().deviceNumber(), 2);
    EXPECT_EQ(manager.input1().name(), "Pads");
    EXPECT_EQ(manager.output1().deviceNumber(), 2);
    rig.output2.setPosition(2);
    manager.openOutput2(rig.output2.position());
    EXPECT_EQ(manager.output2().name(), "KV5");
}

TEST(MidiDeviceManagerTest, ChoosingTheOpenDeviceAgainChangesNothing)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    const MidiHandle in = manager.input1().handle();
    const MidiHandle out1 = manager.output1().handle();
    const MidiHandle out2 = manager.output2().handle();
    rig.soundPage.mCalls.clear();
    manager.openInput(0);
    manager.openOutput1(rig.output1.position());
    manager.openOutput2(rig.output2.position());
    EXPECT_EQ(manager.input1().handle(), in);
    EXPECT_EQ(manager.output1().handle(), out1);
    EXPECT_EQ(manager.output2().handle(), out2);
    EXPECT_TRUE(rig.soundPage.mCalls.empty());
    EXPECT_TRUE(rig.bridge.mCalls.empty());
}

// The old device hears its notes-off at once, even while a gap holds everything else back
// (a program change a moment ago), is closed 50 ms later, and the new device hears none of it.
TEST(MidiDeviceManagerTest, ChangingOutputSilencesTheOldDeviceAndReselectsTheProgram)
{
    for (const bool gapRunning : {false, true}) {
        MidiRig rig;
        MidiDeviceManager& manager = rig.start();
        rig.soundPage.mCalls.clear();
        rig.platform.clearSent();
        if (gapRunning) {
            manager.pause(100);
        }
        manager.openOutput1(1);
        EXPECT_EQ(manager.output1().name(), "KV5");
        EXPECT_EQ(rig.bridge.mCalls, (std::vector<std::string>{"release"}));
        EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
        EXPECT_EQ(rig.platform.sentBytes("Synth A"), (Bytes{0xB0, 120, 0, 0xB0, 123, 0}));
        EXPECT_EQ(rig.platform.openHandleCount(), 2) << "closed only after 50 ms";
        rig.clock.advanceMilliseconds(49);
        rig.pump();
        EXPECT_EQ(rig.platform.openHandleCount(), 2);
        rig.clock.advanceMilliseconds(200);
        rig.pump();
        EXPECT_EQ(rig.platform.openHandleCount(), 1);
        const Bytes toNew = rig.platform.sentBytes("KV5");
        for (size_t i = 0; i + 1 < toNew.size(); ++i) {
            EXPECT_FALSE(toNew[i] == 0xB0 && (toNew[i + 1] == 120 || toNew[i + 1] == 123))
                << "the new device got a notes-off";
        }
        EXPECT_EQ(rig.platform.sentBytes("Synth A"), (Bytes{0xB0, 120, 0, 0xB0, 123, 0}));
    }
}

TEST(MidiDeviceManagerTest, NoneForInput1ClosesItButKeepsItsStoredName)
{
    MidiRig rig;
    rig.storeNames("Pads", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    rig.input1.setPosition(0);
    manager.openInput(0);
    EXPECT_FALSE(manager.input1().isOpen());
    manager.saveAndClose();
    EXPECT_EQ((rig.settings.mStrings[{"LAST_IN_DEVICE1", "NAME"}]), "Pads");
}

TEST(MidiDeviceManagerTest, NoneForOutput2ClosesItAndOpensNothing)
{
    MidiRig rig;
    rig.storeNames("", "", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    rig.soundPage.mCalls.clear();
    manager.openOutput2(0);
    EXPECT_FALSE(manager.output2().isOpen());
    rig.clock.advanceMilliseconds(60);
    rig.pump();
    EXPECT_EQ(rig.platform.openHandleCount(), 1);
    EXPECT_TRUE(rig.soundPage.mCalls.empty());
}

TEST(MidiDeviceManagerTest, OpenFailureIsShownAndTheSelectorPutBack)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "");
    rig.platform.setOpenFails(MidiDirection::input, "Pads", true);
    rig.platform.setOpenFails(MidiDirection::output, "Synth B", true);
    MidiDeviceManager& manager = rig.start();

    rig.input1.setPosition(2);
    manager.openInput(0);
    EXPECT_EQ(rig.notice.mShown, 1);
    EXPECT_EQ(manager.input1().name(), "Keys"); // unchanged, still open
    EXPECT_TRUE(manager.input1().isOpen());
    EXPECT_EQ(rig.input1.currentText(), "Keys");

    manager.openOutput2(3);
    EXPECT_EQ(rig.notice.mShown, 2);
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_EQ(rig.output2.currentText(), "none");

    manager.openOutput1(2);
    EXPECT_EQ(rig.notice.mShown, 3);
    EXPECT_FALSE(manager.output1().isOpen());
    EXPECT_EQ(manager.output1().deviceNumber(), -1);
    EXPECT_EQ(rig.output1.position(), -1);
}

TEST(MidiDeviceManagerTest, SaveAndCloseWritesExactlyOnce)
{
    MidiRig rig;
    rig.storeNames("Keys", "Pads", "KV5", "Synth B");
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN2"}] = 16;
    MidiDeviceManager& manager = rig.start();
    rig.output1Channel.setPosition(4);
    manager.output1().channelSelectionChanged();
    rig.settings.mStrings.clear();
    rig.settings.mInts.clear();
    rig.settings.mWrites = 0;

    manager.saveAndClose();
    EXPECT_EQ(rig.settings.mWrites, 8);
    const std::map<std::pair<std::string, std::string>, std::string> names = {
        {{"LAST_IN_DEVICE1", "NAME"}, "Keys"},
        {{"LAST_IN_DEVICE2", "NAME"}, "Pads"},
        {{"LAST_OUT_DEVICE", "NAME"}, "KV5"},
        {{"LAST_OUT_DEVICE2", "NAME"}, "Synth B"},
    };
    EXPECT_EQ(rig.settings.mStrings, names);
    const std::map<std::pair<std::string, std::string>, int32_t> channels = {
        {{"LAST_SETTINGS", "CHANNEL_IN1"}, -1},
        {{"LAST_SETTINGS", "CHANNEL_IN2"}, 16},
        {{"LAST_SETTINGS", "CHANNEL_OUT"}, 4},
        {{"LAST_SETTINGS", "CHANNEL_OUT2"}, 0},
    };
    EXPECT_EQ(rig.settings.mInts, channels);
    EXPECT_EQ(rig.platform.openHandleCount(), 0);
    EXPECT_FALSE(manager.anyOutputOpen());

    manager.saveAndClose();
    rig.manager.reset(); // destruction saves again, which does nothing
    EXPECT_EQ(rig.settings.mWrites, 8);
}

TEST(MidiDeviceManagerTest, NothingIsSavedBeforeTheWindowWasInitialised)
{
    MidiRig rig;
    {
        MidiDeviceManager manager(rig.platform, rig.settings, rig.clock);
    }
    EXPECT_EQ(rig.settings.mWrites, 0);
}

TEST(MidiDeviceManagerTest, UnpluggingOutput2ShowsNone)
{
    MidiRig rig;
    rig.storeNames("", "", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    rig.platform.removeDevice(MidiDirection::output, "Synth B");
    rig.platform.notifyDevicesChanged();
    rig.pump();
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_EQ(rig.output2.currentText(), "none");
    EXPECT_EQ(rig.output2.items(), (std::vector<std::string>{"none", "Synth A", "KV5"}));
    EXPECT_EQ(manager.output1().name(), "KV5");
    EXPECT_EQ(rig.platform.openHandleCount(), 1);
}

TEST(MidiDeviceManagerTest, UnpluggingOutput1LeavesItWithoutSelection)
{
    MidiRig rig;
    rig.storeNames("", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    rig.platform.removeDevice(MidiDirection::output, "KV5");
    manager.rescanDevices();
    EXPECT_FALSE(manager.output1().isOpen());
    EXPECT_EQ(rig.output1.position(), -1);
    EXPECT_EQ(rig.notice.mShown, 0);
}

TEST(MidiDeviceManagerTest, UnpluggingAnotherDeviceRenumbersThePorts)
{
    MidiRig rig({"Keys", "Pads", "Drums"}, {"Synth A", "KV5", "Synth B"});
    rig.storeNames("Drums", "Pads", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    rig.platform.removeDevice(MidiDirection::output, "Synth A");
    rig.platform.removeDevice(MidiDirection::input, "Keys");
    manager.rescanDevices();

    EXPECT_EQ(manager.output1().deviceNumber(), 0);
    EXPECT_EQ(manager.output2().deviceNumber(), 1);
    EXPECT_EQ(manager.input1().deviceNumber(), 1);
    EXPECT_EQ(manager.input2().deviceNumber(), 0);
    EXPECT_EQ(rig.output1.currentText(), "KV5");
    EXPECT_EQ(rig.output2.currentText(), "Synth B");
    EXPECT_EQ(rig.input1.currentText(), "Drums");
    EXPECT_EQ(rig.input2.currentText(), "Pads");
    rig.platform.clearSent();
    EXPECT_TRUE(manager.sendToOutputs(0x90, 60, 100));
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(rig.platform.sentBytes("Synth B"), (Bytes{0x90, 60, 100}));

    // Choosing again by position now reaches the same devices.
    manager.openOutput1(rig.output1.position());
    EXPECT_EQ(manager.output1().name(), "KV5");
}

TEST(MidiDeviceManagerTest, DeviceAppearingInFrontRenumbersThePorts)
{
    MidiRig rig({"Keys"}, {"KV5"});
    rig.storeNames("Keys", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    // A new device that sorts before the open one.
    rig.platform.removeDevice(MidiDirection::output, "KV5");
    rig.platform.addDevice(MidiDirection::output, "A Interface");
    rig.platform.addDevice(MidiDirection::output, "KV5");
    EXPECT_TRUE(manager.checkDeviceSet());
    EXPECT_FALSE(manager.checkDeviceSet());
    EXPECT_EQ(manager.output1().deviceNumber(), 1);
    EXPECT_EQ(rig.output1.currentText(), "KV5");
    EXPECT_EQ(rig.output2.items(), (std::vector<std::string>{"none", "A Interface", "KV5"}));
}

TEST(MidiDeviceManagerTest, DevicesThatSwappedTheirNumbersKeepTheirPorts)
{
    // Two interfaces that came back in the other order (their cards swapped numbers): the
    // same names, so nothing vanished and nothing appeared, but the ports follow them.
    MidiRig rig({"Keys", "Pads"}, {"Synth A", "KV5"});
    rig.storeNames("Pads", "", "KV5", "Synth A");
    MidiDeviceManager& manager = rig.start();
    rig.platform.removeDevice(MidiDirection::output, "Synth A");
    rig.platform.addDevice(MidiDirection::output, "Synth A");
    rig.platform.removeDevice(MidiDirection::input, "Keys");
    rig.platform.addDevice(MidiDirection::input, "Keys");
    EXPECT_TRUE(manager.checkDeviceSet());

    EXPECT_EQ(manager.output1().deviceNumber(), 0);
    EXPECT_EQ(manager.output2().deviceNumber(), 1);
    EXPECT_EQ(manager.input1().deviceNumber(), 0);
    EXPECT_EQ(rig.output1.currentText(), "KV5");
    EXPECT_EQ(rig.output2.currentText(), "Synth A");
    EXPECT_EQ(rig.input1.currentText(), "Pads");
    // Choosing the shown device changes nothing; another position reaches what it shows.
    manager.openOutput1(rig.output1.position());
    EXPECT_EQ(manager.output1().name(), "KV5");
    rig.output2.setPosition(1);
    manager.openOutput2(rig.output2.position());
    EXPECT_EQ(manager.output2().name(), "KV5");
}

TEST(MidiDeviceManagerTest, SendFailureClosesTheOutputAndCarriesOn)
{
    MidiRig rig;
    rig.storeNames("", "", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    rig.platform.removeDevice(MidiDirection::output, "Synth B");
    rig.platform.clearSent();
    EXPECT_TRUE(manager.sendToOutputs(0xB0, 7, 100));
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_EQ(rig.output2.currentText(), "none");
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xB0, 7, 100}));
}

// A backend that gains a device between the enumeration and the signature's reading: the
// device is in neither list, and only a signature read before the lists lets the next check
// find it.
class LatePortPlatform final : public ForwardingMidiPlatform
{
public:
    explicit LatePortPlatform(VirtualMidiPlatform& inner)
        : ForwardingMidiPlatform(inner), mInner(inner)
    {
    }
    int deviceCount(MidiDirection direction) override
    {
        const int count = mInner.deviceCount(direction);
        if (direction == MidiDirection::output && mAddAfterOutputs) {
            mAddAfterOutputs = false;
            mInner.addDevice(MidiDirection::output, "Late");
        }
        return count;
    }

    VirtualMidiPlatform& mInner;
    bool mAddAfterOutputs = false;
};

TEST(MidiDeviceManagerTest, APortAddedWhileTheListsAreReadIsListedByTheNextCheck)
{
    FakeMidiClock clock;
    VirtualMidiPlatform inner(&clock);
    inner.addDevice(MidiDirection::output, "KV5");
    LatePortPlatform platform(inner);
    MemorySettings settings;
    MidiDeviceManager manager(platform, settings, clock);
    manager.enumerateDevices();
    manager.restoreDevices();
    platform.mAddAfterOutputs = true;
    inner.addDevice(MidiDirection::output, "Synth");
    manager.rescanDevices(); // lists KV5 and Synth; "Late" comes meanwhile
    EXPECT_TRUE(manager.checkDeviceSet());
    EXPECT_EQ(manager.outputDevices()[2].name, "Late");
    EXPECT_FALSE(manager.checkDeviceSet());
}

// An input that goes while its notes sound: the notes it started end on the outputs and on
// the keys, whether it was unplugged or the user chose "none" or another device.
TEST(MidiDeviceManagerTest, AnInputThatClosesEndsTheNotesItStarted)
{
    enum class How
    {
        unplugged,
        none,
        other
    };
    for (const How how : {How::unplugged, How::none, How::other}) {
        MidiRig rig;
        rig.storeNames("Keys", "Pads", "KV5", "");
        MidiDeviceManager& manager = rig.start();
        FakeDlgBridge bridge(&manager);
        MidiRouter router(manager);
        router.setDlgBridge(&bridge);
        manager.setIncomingHandler(&router);
        rig.platform.inject("Keys", {0x90, 60, 100});
        rig.platform.inject("Keys", {0x90, 62, 100});
        rig.platform.inject("Keys", {0x90, 64, 100});
        rig.platform.inject("Keys", {0x80, 64, 0});
        rig.platform.inject("Pads", {0x90, 70, 100}); // input 2's note stays
        rig.pump();
        rig.platform.clearSent();
        bridge.mCalls.clear();
        switch (how) {
        case How::unplugged:
            rig.platform.removeDevice(MidiDirection::input, "Keys");
            manager.rescanDevices();
            break;
        case How::none:
            rig.input1.setPosition(0);
            manager.openInput(0);
            break;
        case How::other:
            rig.input1.setPosition(2); // "Pads"
            manager.openInput(0);
            break;
        }
        EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"off 60 0", "off 62 0"}))
            << static_cast<int>(how);
        EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0x80, 60, 0, 0x80, 62, 0}));
    }
}

// ---- With a real-time lane ----

TEST(MidiDeviceManagerLaneTest, InputPassesInTheLaneAndTheWindowFollows)
{
    MidiRig rig;
    rig.platform.enableLane();
    rig.storeNames("Keys", "", "KV5", "Synth B");
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 1;
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 6;
    MidiDeviceManager& manager = rig.start();
    FakeDlgBridge bridge(&manager);
    MidiRouter router(manager);
    router.setDlgBridge(&bridge);
    router.setSoundPage(&rig.soundPage);
    manager.setIncomingHandler(&router);
    auto cycle = [&rig] {
        rig.platform.runLane(1000);
        rig.clock.advanceMilliseconds(1);
        rig.pump();
    };
    cycle();
    rig.platform.clearSent();
    rig.soundPage.mCalls.clear();

    rig.platform.inject("Keys", {0x90, 60, 100});
    rig.platform.inject("Keys", {0xE0, 0, 64});
    rig.platform.inject("Keys", {0xB0, 73, 5});
    cycle();
    // Written by the lane in its cycle, each output with its channel...
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0x91, 60, 100, 0xE1, 0, 64}));
    EXPECT_EQ(rig.platform.sentBytes("Synth B"), (Bytes{0x96, 60, 100, 0xE6, 0, 64}));
    // ... and the window follows: the key, the controller for the sound page.
    EXPECT_EQ(bridge.mCalls, (std::vector<std::string>{"played on 60 100"}));
    EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"cc 73 5"}));

    // The window's own note for a sounding key is not started twice: one table of held notes.
    rig.platform.clearSent();
    EXPECT_TRUE(manager.sendNoteToOutputs(0x90, 60, 90, 0));
    EXPECT_TRUE(manager.sendNoteToOutputs(0x90, 61, 90, 0));
    cycle();
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0x91, 61, 90}));
}

// The lane has no room for a send (the window handed over a burst): the message is lost,
// not the device. The port stays open, and the notice line says once for a burst of drops
// that messages were dropped, again only after a quiet while.
TEST(MidiDeviceManagerLaneTest, AFullLaneKeepsThePortOpenAndDropsAreSaidOncePerBurst)
{
    MidiRig rig;
    rig.platform.enableLane();
    rig.storeNames("", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    rig.platform.runLane(1000);
    rig.pump();
    rig.notice.mNotices.clear();
    MidiLane& lane = *manager.lane();
    while (lane.clearHeldNotes()) {
    }
    EXPECT_FALSE(manager.output1().send(0xB0, 7, 100));
    EXPECT_TRUE(manager.output1().isOpen());
    EXPECT_FALSE(manager.output1().takeDeviceLost());

    const std::string dropped = "MIDI could not keep up: some messages were dropped.";
    struct Step
    {
        uint64_t afterMilliseconds; // since the last step
        bool drop;                  // the lane drops a message before the pump
        size_t notices;             // said so far
    };
    const Step steps[] = {
        {0, false, 1},    // the refused send above
        {500, true, 1},   // the same burst
        {1500, true, 1},  // still the same burst: never 2 s without a drop
        {2500, false, 1}, // quiet
        {10, true, 2},    // a new burst after more than 2 s
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(step++);
        rig.clock.advanceMilliseconds(s.afterMilliseconds);
        rig.platform.runLane(1000);
        if (s.drop) {
            while (lane.clearHeldNotes()) {
            }
        }
        rig.pump();
        EXPECT_EQ(rig.notice.mNotices, std::vector<std::string>(s.notices, dropped));
    }
}

// Spoken allophones, 10 ms apart: the window hands them to the lane ahead of time with their
// due times, so the spacing on the wire is exact however late the window's timer runs.
TEST(MidiDeviceManagerLaneTest, GapsComeOutExactWhenTheWindowPumpsLate)
{
    MidiRig rig;
    rig.platform.enableLane();
    rig.storeNames("", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    rig.platform.runLane(1000);
    rig.pump();
    rig.platform.clearSent();
    for (int note = 40; note < 46; ++note) {
        manager.sendToOutputs(0x90, note, 127);
        manager.pause(10);
    }
    // The window gets round to pumping only every 7 ms; the lane runs every millisecond.
    for (int ms = 1; ms <= 120; ++ms) {
        rig.platform.runLane(1000);
        rig.clock.advanceMilliseconds(1);
        if (ms % 7 == 0) {
            rig.pump();
        }
    }
    std::vector<uint64_t> times;
    for (const auto& sent : rig.platform.sent()) {
        times.push_back(sent.microseconds);
    }
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 2; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], 10'000u) << i;
    }
    // The first gap is counted from the end of the first message's cycle: never shorter.
    EXPECT_GE(times[1] - times[0], 10'000u);
}

// ---- Remembered devices ----

std::string storedAfterClose(MidiRig& rig, const char* section)
{
    rig.manager->saveAndClose();
    return rig.settings.mStrings[{section, "NAME"}];
}

// What the user chose stays chosen: a session without the device, a fallback, a rescan do
// not overwrite it; only a pick in a selector does.
TEST(RememberedDevicesTest, TheStoredChoiceIsTheUsersChoice)
{
    struct Case
    {
        const char* name;
        std::function<void(MidiRig&)> act;
        const char* section;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"output 1 absent: fallback for the session", [](MidiRig&) {}, "LAST_OUT_DEVICE", "Gone"},
        {"input absent: closed", [](MidiRig&) {}, "LAST_IN_DEVICE1", "Gone In"},
        {"input 1 set to none keeps its name",
         [](MidiRig& rig) {
             rig.input1.setPosition(2); // "Pads"
             rig.manager->openInput(0);
             rig.input1.setPosition(0);
             rig.manager->openInput(0);
         },
         "LAST_IN_DEVICE1", "Pads"},
        {"another output picked: its name", [](MidiRig& rig) { rig.manager->openOutput1(2); },
         "LAST_OUT_DEVICE", "Synth B"},
        {"output 2 picked", [](MidiRig& rig) { rig.manager->openOutput2(2); }, "LAST_OUT_DEVICE2",
         "KV5"},
    };
    for (const Case& c : cases) {
        MidiRig rig;
        rig.storeNames("Gone In", "", "Gone", "");
        MidiDeviceManager& manager = rig.start();
        EXPECT_EQ(manager.output1().name(), "Synth A") << c.name; // the session's fallback
        EXPECT_TRUE(manager.isOutput1OnFallback()) << c.name;
        EXPECT_FALSE(manager.input1().isOpen()) << c.name;
        c.act(rig);
        EXPECT_EQ(storedAfterClose(rig, c.section), c.stored) << c.name;
    }
}

// Output 1 falls back to real hardware first, and never to ALSA's "Midi Through".
TEST(RememberedDevicesTest, Output1FallsBackToHardwareAndNeverToMidiThrough)
{
    {
        MidiRig rig({}, {"Midi Through:Midi Through Port-0", "Soft Synth:in", "USB MIDI:out"});
        rig.platform.setHardware(MidiDirection::output, "USB MIDI:out", true);
        rig.storeNames("", "", "KV5", "");
        EXPECT_EQ(rig.start().output1().name(), "USB MIDI:out");
    }
    {
        MidiRig rig({}, {"Midi Through:Midi Through Port-0", "Soft Synth:in"});
        EXPECT_EQ(rig.start().output1().name(), "Soft Synth:in");
    }
    {
        MidiRig rig({}, {"Midi Through:Midi Through Port-0"});
        EXPECT_FALSE(rig.start().output1().isOpen());
    }
}

// Output 1 taken without the user's choice is said in the notice line, naming the device,
// before the editor sends it anything; the device the user chose says nothing.
TEST(RememberedDevicesTest, Output1TakenWithoutTheUsersChoiceIsNamedInANotice)
{
    const struct
    {
        const char* name;
        std::vector<std::string> outputs;
        std::string stored;
        std::vector<std::string> notices;
    } cases[] = {
        {"nothing chosen yet",
         {"Soft Synth:in", "KV5"},
         "",
         {"KV5: no MIDI output chosen yet, sending to Soft Synth:in. Choose the KV5's output "
          "on the Settings page."}},
        {"the chosen one absent",
         {"Soft Synth:in"},
         "KV5",
         {"KV5: KV5 is not there, sending to Soft Synth:in until it comes back. Choose another "
          "output on the Settings page."}},
        {"the chosen one present", {"Soft Synth:in", "KV5"}, "KV5", {}},
        {"no output at all", {}, "KV5", {}},
    };
    for (const auto& c : cases) {
        MidiRig rig({}, c.outputs);
        rig.storeNames("", "", c.stored, "");
        (void)rig.start();
        EXPECT_EQ(rig.notice.mNotices, c.notices) << c.name;
        EXPECT_EQ(rig.notice.mShown, 0) << c.name;
    }
}

// The instrument plugged in after the start: taken at once with its channel, the user told,
// the program sent once; unplugged: told, "none" shown, the name kept; back: taken again.
TEST(RememberedDevicesTest, ARememberedDeviceIsTakenWhenItComesAndAgainWhenItReturns)
{
    MidiRig rig({"Keys"}, {"Synth A"});
    rig.storeNames("Pads", "", "KV5", "");
    rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 4;
    MidiDeviceManager& manager = rig.start();
    EXPECT_EQ(manager.output1().name(), "Synth A");
    EXPECT_EQ(rig.notice.mNotices,
              (std::vector<std::string>{RememberedDevices::output1Fallback("KV5", "Synth A")}));
    rig.notice.mNotices.clear();
    rig.soundPage.mCalls.clear();

    rig.platform.addDevice(MidiDirection::output, "KV5");
    rig.platform.addDevice(MidiDirection::input, "Pads");
    rig.platform.clearSent();
    manager.rescanDevices();
    EXPECT_EQ(manager.output1().name(), "KV5");
    EXPECT_EQ(manager.output1().channel(), 4);
    EXPECT_EQ(manager.input1().name(), "Pads");
    EXPECT_FALSE(manager.isOutput1OnFallback());
    EXPECT_EQ(rig.output1.currentText(), "KV5");
    // The program goes once the interface had two seconds to settle.
    EXPECT_TRUE(rig.soundPage.mCalls.empty());
    EXPECT_TRUE(manager.hasTimedWork());
    rig.clock.advanceMilliseconds(1999);
    rig.pump();
    EXPECT_TRUE(rig.soundPage.mCalls.empty());
    rig.clock.advanceMilliseconds(1);
    rig.pump();
    EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
    EXPECT_EQ(rig.notice.mNotices,
              (std::vector<std::string>{"MIDI In 1 connected: Pads", "KV5 connected: KV5"}));
    EXPECT_EQ(rig.notice.mShown, 0);

    rig.notice.mNotices.clear();
    rig.platform.removeDevice(MidiDirection::input, "Pads");
    manager.rescanDevices();
    EXPECT_FALSE(manager.input1().isOpen());
    EXPECT_EQ(rig.input1.currentText(), "none");
    EXPECT_EQ(rig.notice.mNotices, (std::vector<std::string>{"MIDI In 1 disconnected: Pads"}));
    EXPECT_EQ(manager.storedName(MidiDeviceManager::kInput1), "Pads");

    rig.platform.addDevice(MidiDirection::input, "Pads");
    manager.rescanDevices();
    EXPECT_EQ(manager.input1().name(), "Pads");
    EXPECT_TRUE(manager.input1().isOpen());
}

// Both outputs come back at once (a MIDI server that runs again): a note may still sound from
// before they went, so every note ends first; then the program goes once, not once an output.
TEST(RememberedDevicesTest, OutputsThatComeBackEndEveryNoteAndHearTheProgramOnce)
{
    MidiRig rig({"Keys"}, {"KV5", "Synth B"});
    rig.storeNames("", "", "KV5", "Synth B");
    MidiDeviceManager& manager = rig.start();
    ASSERT_TRUE(manager.output2().isOpen());
    rig.platform.removeDevice(MidiDirection::output, "KV5");
    rig.platform.removeDevice(MidiDirection::output, "Synth B");
    manager.rescanDevices();
    ASSERT_FALSE(manager.anyOutputOpen());
    // The outputs' going let go of the keys already (that is the going's business).
    EXPECT_EQ(rig.bridge.mCalls, (std::vector<std::string>{"release"}));
    rig.bridge.mCalls.clear();
    rig.soundPage.mCalls.clear();
    rig.platform.clearSent();

    rig.platform.addDevice(MidiDirection::output, "KV5");
    rig.platform.addDevice(MidiDirection::output, "Synth B");
    manager.rescanDevices();
    ASSERT_TRUE(manager.output1().isOpen());
    ASSERT_TRUE(manager.output2().isOpen());
    rig.clock.advanceMilliseconds(2000);
    rig.pump();
    EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
    for (const char* device : {"KV5", "Synth B"}) {
        const Bytes sent = rig.platform.sentBytes(device);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + std::min<size_t>(6, sent.size())),
                  (Bytes{0xB0, 120, 0, 0xB0, 123, 0}))
            << device;
    }
    EXPECT_EQ(rig.bridge.mCalls, (std::vector<std::string>{"release"}));
}

// A port the user set to "none" stays closed in this session, however the devices change.
TEST(RememberedDevicesTest, NoneChosenByTheUserIsNotUndoneByAReconnection)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    rig.input1.setPosition(0);
    manager.openInput(0);
    rig.platform.addDevice(MidiDirection::input, "Drums");
    manager.rescanDevices();
    EXPECT_FALSE(manager.input1().isOpen());
}

// At start-up and on a reconnection nobody picked the device just now: a device that cannot
// be opened is a line in the window, not a box to answer.
TEST(RememberedDevicesTest, OpenFailuresOutsideAPickAreNoticesNotBoxes)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "");
    rig.platform.setOpenFails(MidiDirection::input, "Keys", true);
    MidiDeviceManager& manager = rig.start();
    EXPECT_FALSE(manager.input1().isOpen());
    EXPECT_EQ(rig.notice.mShown, 0);
    EXPECT_EQ(rig.notice.mNotices, (std::vector<std::string>{"MIDI In 1: Keys cannot be opened"}));
    rig.input1.setPosition(1);
    manager.openInput(0);
    EXPECT_EQ(rig.notice.mShown, 1);
}

// The stored instrument comes back and cannot be opened: output 1 keeps talking to the device
// of the session, and takes the instrument when it can be had.
TEST(RememberedDevicesTest, AReturningDeviceThatCannotBeOpenedLeavesOutput1WhereItWas)
{
    MidiRig rig({"Keys"}, {"Synth A"});
    rig.storeNames("", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    // The start's notice names the device taken in the KV5's place.
    rig.notice.mNotices.clear();
    rig.platform.addDevice(MidiDirection::output, "KV5");
    rig.platform.setOpenFails(MidiDirection::output, "KV5", true);
    rig.platform.clearSent();
    manager.rescanDevices();
    EXPECT_TRUE(manager.output1().isOpen());
    EXPECT_EQ(manager.output1().name(), "Synth A");
    EXPECT_EQ(rig.output1.currentText(), "Synth A");
    EXPECT_TRUE(manager.isOutput1OnFallback());
    EXPECT_TRUE(rig.platform.sentBytes("Synth A").empty()); // no notes-off: nothing changed
    EXPECT_EQ(rig.notice.mNotices, (std::vector<std::string>{"KV5: KV5 cannot be opened"}));

    rig.platform.setOpenFails(MidiDirection::output, "KV5", false);
    rig.platform.notifyDevicesChanged();
    manager.rescanDevices();
    EXPECT_EQ(manager.output1().name(), "KV5");
    EXPECT_FALSE(manager.isOutput1OnFallback());
}

} // namespace
