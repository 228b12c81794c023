#include "midifixtures.h"
#include "midi/midirouter.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(rig.output2.items(),
              (std::vector<std::string>{"none", "Synth A", "KV5", "Synth B"}));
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

} // namespace
