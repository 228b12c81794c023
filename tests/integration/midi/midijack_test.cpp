// The editor's MIDI transport over a real JACK server, against the peer program.
#include "midi/midirouter.h"
#include "midi/rtmidiplatform.h"
#include "integration/midi/peerprocess.h"
#include "unit/midi/midifixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kWaitLimitMs = "10000";

class MidiJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RtMidiPlatform::jackServerAnswers()) << "no JACK server";
        ASSERT_TRUE(mPeer.start(KV5_MIDI_PEER));
        mPlatform = std::make_unique<RtMidiPlatform>();
        mSettings.mStrings[{"LAST_IN_DEVICE1", "NAME"}] = "kv5peer-keys:out";
        mSettings.mStrings[{"LAST_OUT_DEVICE", "NAME"}] = "kv5peer-instrument1:in";
        mSettings.mStrings[{"LAST_OUT_DEVICE2", "NAME"}] = "kv5peer-instrument2:in";
        mSettings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 2;
        mSettings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 9;
        mManager = std::make_unique<MidiDeviceManager>(*mPlatform, mSettings, mClock);
        mRouter = std::make_unique<MidiRouter>(*mManager);
        mBridge.mOutputs = mManager.get();
        mRouter->setDlgBridge(&mBridge);
        mRouter->setSoundPage(&mSoundPage);
        mManager->setIncomingHandler(mRouter.get());
        mManager->eventQueue().setWake([this] {
            {
                std::lock_guard lock(mWakeMutex);
                mWoken = true;
            }
            mWake.notify_one();
        });
        mManager->enumerateDevices();
        mManager->restoreDevices();
        settle();
    }

    // A new JACK connection carries data only from the cycle after the server took it
    // into its graph; until then messages are lost. Active sensing is sent round the whole
    // way (keyboard, editor, both outputs) until it arrives, then everything is forgotten.
    void settle()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (mPeer.command("send fe") != "ok") {
                break;
            }
            if (takeInput(std::chrono::milliseconds(500)) &&
                mPeer.command("wait 1 1 500") == "got 1" &&
                mPeer.command("wait 2 1 500") == "got 1") {
                break;
            }
        }
        mManager->pump(mClock.nowMicroseconds());
        {
            std::lock_guard lock(mWakeMutex);
            mWoken = false;
        }
        mPeer.command("clear");
        mSoundPage.mCalls.clear();
        mBridge.mCalls.clear();
    }

    void TearDown() override
    {
        mManager.reset();
        mPlatform.reset();
    }

    // Waits until the transport reports input, then lets the UI side take it, as the
    // window's wake-up does. Returns false when nothing came.
    bool takeInput(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mWakeMutex);
        const bool woken = mWake.wait_for(lock, limit, [this] { return mWoken; });
        mWoken = false;
        lock.unlock();
        mManager->pump(mClock.nowMicroseconds());
        return woken;
    }

    PeerProcess mPeer;
    SteadyMidiClock mClock;
    MemorySettings mSettings;
    std::unique_ptr<RtMidiPlatform> mPlatform;
    std::unique_ptr<MidiDeviceManager> mManager;
    std::unique_ptr<MidiRouter> mRouter;
    FakeDlgBridge mBridge;
    FakeSoundPage mSoundPage;
    std::mutex mWakeMutex;
    std::condition_variable mWake;
    bool mWoken = false;
};

TEST_F(MidiJackTest, StoredNamesOpenThePeersPorts)
{
    EXPECT_EQ(mManager->input1().name(), "kv5peer-keys:out");
    EXPECT_TRUE(mManager->input1().isOpen());
    EXPECT_EQ(mManager->output1().name(), "kv5peer-instrument1:in");
    EXPECT_TRUE(mManager->output1().isOpen());
    EXPECT_EQ(mManager->output2().name(), "kv5peer-instrument2:in");
    EXPECT_TRUE(mManager->output2().isOpen());
    EXPECT_FALSE(mManager->input2().isOpen());
    // The editor's own ports are not offered as devices.
    for (const MidiDeviceEntry& entry : mManager->outputDevices()) {
        EXPECT_EQ(entry.name.rfind("KV5-Editor", 0), std::string::npos) << entry.name;
    }
}

TEST_F(MidiJackTest, NoteOnComesBackOnBothOutputsWithTheirChannels)
{
    ASSERT_EQ(mPeer.command("send 90 3c 64"), "ok");
    ASSERT_TRUE(takeInput());
    EXPECT_EQ(mBridge.mCalls, (std::vector<std::string>{"on 60 100"}));
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.command(std::string("wait 2 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.received(1), (std::vector<std::string>{"92 3c 64"}));
    EXPECT_EQ(mPeer.received(2), (std::vector<std::string>{"99 3c 64"}));
}

TEST_F(MidiJackTest, ActiveSensingComesBackAsOneByte)
{
    ASSERT_EQ(mPeer.command("send fe"), "ok");
    ASSERT_TRUE(takeInput());
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.command(std::string("wait 2 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.received(1), (std::vector<std::string>{"fe"}));
    EXPECT_EQ(mPeer.received(2), (std::vector<std::string>{"fe"}));
}

TEST_F(MidiJackTest, KeyboardMessagesReachTheirReceivers)
{
    ASSERT_EQ(mPeer.command("send b0 11 40"), "ok");
    ASSERT_EQ(mPeer.command("send c0 05"), "ok");
    ASSERT_EQ(mPeer.command("send f8"), "ok");
    std::vector<std::string> expected = {"cc 17 64", "select 5", "clock 1"};
    for (int round = 0; round < 3 && mSoundPage.mCalls.size() < expected.size(); ++round) {
        ASSERT_TRUE(takeInput());
    }
    EXPECT_EQ(mSoundPage.mCalls, expected);
}

TEST_F(MidiJackTest, LongPiecesArriveWhole)
{
    std::vector<uint8_t> stream(600, 0x22);
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    ASSERT_TRUE(mManager->sendLongOnOutput1(stream.data(), 256));
    ASSERT_TRUE(mManager->sendLongOnOutput1(stream.data() + 256, 256));
    ASSERT_TRUE(mManager->sendLongOnOutput1(stream.data() + 512, 88));
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    const std::vector<std::string> received = mPeer.received(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 600u * 3 - 1);
    EXPECT_EQ(received[0].substr(0, 5), "f0 22");
    EXPECT_EQ(received[0].substr(received[0].size() - 5), "22 f7");
}

TEST_F(MidiJackTest, PeerLeavingClosesItsPortsOnThePoll)
{
    mPeer.stop();
    EXPECT_TRUE(mManager->checkDeviceSet());
    EXPECT_FALSE(mManager->input1().isOpen());
    EXPECT_FALSE(mManager->output1().isOpen());
    EXPECT_FALSE(mManager->output2().isOpen());
    // The names stay for the next start.
    EXPECT_EQ(mManager->output2().name(), "kv5peer-instrument2:in");
    EXPECT_FALSE(mManager->sendToOutputs(0xB0, 7, 100));
}

} // namespace
