// The ALSA backend over a sequencer in memory (support/fakealsaseq.h): the lane's passes run
// on the test's own clock, the window's side as the window runs it.
#include "midifixtures.h"
#include "support/fakealsaseq.h"

#include "midi/alsaseqplatform.h"
#include "midi/alsaseqschedule.h"
#include "midi/midimessage.h"
#include "midi/midirouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <set>
#include <functional>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Written = FakeAlsaSeq::Written;

// The steady clock runs this far ahead of the queue's real time.
constexpr uint64_t kSteadyAhead = 5'000'000;

const snd_seq_addr_t kKv5 = FakeAlsaSeq::address(20, 0);
const snd_seq_addr_t kSynth = FakeAlsaSeq::address(24, 0);
const snd_seq_addr_t kKeys = FakeAlsaSeq::address(28, 0);
const char* const kKv5Name = "KV5:KV5 MIDI 1";
const char* const kSynthName = "Synth:Synth in";
const char* const kKeysName = "Keys:Keys out";

std::vector<Bytes> bytesOf(const std::vector<Written>& written)
{
    std::vector<Bytes> bytes;
    for (const Written& w : written) {
        bytes.push_back(w.bytes);
    }
    return bytes;
}

std::vector<uint64_t> tickTimes(const std::vector<Written>& written)
{
    std::vector<uint64_t> times;
    for (const Written& w : written) {
        if (w.bytes == Bytes{0xF8}) {
            times.push_back(w.time);
        }
    }
    return times;
}

// The editor's client over the fake, its passes run by hand; with a device manager on top
// where the window's side is under test.
class AlsaRig : public WindowSide
{
public:
    AlsaRig()
    {
        seq.plug(FakeAlsaSeq::device(20, 0, "KV5", "KV5 MIDI 1", 1));
        seq.plug(FakeAlsaSeq::device(24, 0, "Synth", "Synth in"));
        seq.plug(FakeAlsaSeq::device(28, 0, "Keys", "Keys out", 2));
        seq.setNow(now);
    }

    AlsaSeqPlatform& platform()
    {
        if (!mPlatform) {
            mPlatform = std::make_unique<AlsaSeqPlatform>(seq, false);
        }
        return *mPlatform;
    }
    uint64_t steadyNow() const { return kSteadyAhead + now; }
    void pass() { platform().runPass(steadyNow()); }
    // The queue's time moves on in steps, a pass after each.
    void runFor(uint64_t microseconds, uint64_t step = 1000)
    {
        const uint64_t end = now + microseconds;
        while (now < end) {
            now += step;
            seq.setNow(now);
            clock.mNow = steadyNow();
            pass();
        }
    }
    // The window's turn: what the lane's thread passed on, then the manager's pump.
    void window()
    {
        platform().readPending();
        if (manager) {
            manager->pump(clock.nowMicroseconds());
        }
    }
    // Passes with the window's turn after each, as the lane's thread wakes the window.
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            pass();
            window();
        }
    }
    // A pass, the window, and a pass for what the window sent.
    void settle()
    {
        pass();
        window();
        pass();
    }

    MidiDeviceManager& start(const std::string& out1, const std::string& out2 = "",
                             const std::string& in1 = "")
    {
        storeNames(in1, "", out1, out2);
        clock.mNow = steadyNow();
        startManager(platform());
        settle();
        return *manager;
    }

    snd_seq_addr_t own(MidiHandle handle) { return FakeAlsaSeq::address(FakeAlsaSeq::kOwnClient, platform().ownPort(handle)); }

    FakeAlsaSeq seq;
    uint64_t now = 1'000'000;
    std::unique_ptr<AlsaSeqPlatform> mPlatform;

    ~AlsaRig()
    {
        manager.reset();
        mPlatform.reset();
    }
};

// ---- Sends ----

TEST(AlsaSeqPlatformTest, AFailedSendLosesOneMessageAndNeverTheOtherOutputs)
{
    struct Case
    {
        int error;
        bool piece;
    };
    // A soft synth that stopped reading (-EAGAIN), a piece too big for a client's pool
    // (-ENOMEM), short messages and pieces alike.
    const Case cases[] = {{-EAGAIN, false}, {-EAGAIN, true}, {-ENOMEM, false}, {-ENOMEM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.piece ? " piece" : " short"));
        AlsaRig rig;
        MidiDeviceManager& manager = rig.start(kKv5Name, kSynthName);
        ASSERT_TRUE(manager.output2().isOpen());
        AlsaSeqPlatform& platform = rig.platform();
        rig.seq.refuseWritesTo(kSynth, c.error);
        const size_t before = rig.seq.arrivedAt(kKv5).size();
        const Bytes refused = {0x12, 0x34, 0x56, 0x78};
        if (c.piece) {
            ASSERT_TRUE(platform.sendLong(manager.output2().handle(), refused.data(), refused.size()));
        } else {
            EXPECT_TRUE(manager.sendToOutputs(0xB0, 17, 64));
        }
        rig.settle();
        const Bytes piece = {0xF0, 0x00, 0x21, 0x0D};
        ASSERT_TRUE(platform.sendLong(manager.output1().handle(), piece.data(), piece.size()));
        rig.settle();
        EXPECT_TRUE(manager.sendToOutputs(0xB0, 18, 1));
        rig.runFor(20'000);
        rig.window();

        // Output 1 got each message once, nothing stale in front of or between them.
        std::vector<Bytes> expected;
        if (!c.piece) {
            expected.push_back({0xB0, 17, 64});
        }
        expected.push_back(piece);
        expected.push_back({0xB0, 18, 1});
        const std::vector<Written> atKv5 = rig.seq.arrivedAt(kKv5);
        EXPECT_EQ(bytesOf({atKv5.begin() + static_cast<long>(before), atKv5.end()}), expected);
        EXPECT_TRUE(rig.seq.arrivedAt(kSynth).empty());
        EXPECT_EQ(rig.seq.bufferedCount(), 0u);
        // The slow reader keeps its port and hears what comes once it reads again.
        EXPECT_TRUE(manager.output2().isOpen());
        rig.seq.refuseWritesTo(kSynth, 0);
        EXPECT_TRUE(manager.sendToOutputs(0xB0, 19, 2));
        rig.settle();
        EXPECT_EQ(bytesOf(rig.seq.arrivedAt(kSynth)), (std::vector<Bytes>{{0xB0, 19, 2}}));
    }
}

TEST(AlsaSeqPlatformTest, APieceTheKernelsBridgeCannotTakeIsRefused)
{
    AlsaRig rig;
    MidiDeviceManager& manager = rig.start(kKv5Name);
    const std::vector<uint8_t> big(kAlsaMaxSysexPiece + 1, 0x11);
    const std::vector<uint8_t> largest(kAlsaMaxSysexPiece, 0x22);
    AlsaSeqPlatform& platform = rig.platform();
    EXPECT_FALSE(platform.sendLong(manager.output1().handle(), big.data(), big.size()));
    EXPECT_TRUE(platform.sendLong(manager.output1().handle(), largest.data(), largest.size()));
    rig.settle();
    const std::vector<Written> arrived = rig.seq.arrivedAt(kKv5);
    ASSERT_FALSE(arrived.empty());
    EXPECT_EQ(arrived.back().bytes, largest);
    EXPECT_TRUE(arrived.back().isPiece);
}

// ---- Devices that go and come back ----

TEST(AlsaSeqPlatformTest, ADeviceThatWentAndCameBackInOneBatchIsOpenedAnew)
{
    struct Case
    {
        const char* what;
        int client; // where the device is back
    };
    const Case cases[] = {{"reset interface, same client", 20}, {"re-created client", 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaRig rig;
        MidiDeviceManager& manager = rig.start(kKv5Name, "", kKeysName);
        const MidiHandle oldOutput = manager.output1().handle();
        const MidiHandle oldInput = manager.input1().handle();
        ASSERT_NE(oldInput, kNoMidiHandle);
        rig.soundPage.mCalls.clear();

        rig.seq.unplug(20, 0);
        rig.seq.plug(FakeAlsaSeq::device(c.client, 0, "KV5", "KV5 MIDI 1", 1));
        rig.seq.unplug(28, 0);
        rig.seq.plug(FakeAlsaSeq::device(28, 0, "Keys", "Keys out", 2));
        rig.settle();

        const snd_seq_addr_t kv5 = FakeAlsaSeq::address(c.client, 0);
        ASSERT_TRUE(manager.output1().isOpen());
        EXPECT_NE(manager.output1().handle(), oldOutput);
        EXPECT_EQ(manager.output1().name(), kKv5Name);
        EXPECT_TRUE(rig.seq.isSubscribed(rig.own(manager.output1().handle()), kv5));
        ASSERT_TRUE(manager.input1().isOpen());
        EXPECT_NE(manager.input1().handle(), oldInput);
        EXPECT_TRUE(rig.seq.isSubscribed(kKeys, rig.own(manager.input1().handle())));
        EXPECT_EQ(rig.output1.currentText(), kKv5Name);
        // The instrument may have been reset with its interface: it hears its program again,
        // once the interface had time to settle.
        rig.runFor(2'000'000, 100'000);
        rig.window();
        EXPECT_EQ(rig.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
        EXPECT_TRUE(manager.sendToOutputs(0xB0, 17, 5));
        rig.settle();
        EXPECT_EQ(rig.seq.arrivedAt(kv5).back().bytes, (Bytes{0xB0, 17, 5}));
        // The old own ports went once the lane's thread was done with them.
        rig.runFor(5000);
        rig.window();
        EXPECT_EQ(rig.seq.ownPortCount(), 3u); // announce, output 1, input 1
    }
}

// The sound page as the window has it: selecting a program sends the program change.
class SendingSoundPage final : public SoundPageLink
{
public:
    void onControllerIn(int, int) override {}
    void selectProgram(int program) override
    {
        if (mOutput != nullptr && program != mSelected) {
            mSelected = program;
            (void)mOutput->sendToOutputs(0xC0, program, kNoDataByte);
        }
    }
    void onClockIn(int) override {}
    int currentProgram() const override { return 7; }
    void forgetProgram() override { mSelected = -1; }

    MidiOutput* mOutput = nullptr;
    int mSelected = -1;
};

TEST(AlsaSeqPlatformTest, AnInterfaceThatComesBackHearsItsNotesEndAndItsProgram)
{
    // Unplugged and plugged in again a while later, or reset in one batch of notices. The
    // interface is listed at once but loses what comes in its first half second (a driver
    // that opens its wire only when it is read, an instrument still starting).
    for (const bool oneBatch : {false, true}) {
        SCOPED_TRACE(oneBatch ? "reset" : "unplugged, then plugged in again");
        AlsaRig rig;
        SendingSoundPage page;
        MidiDeviceManager& manager = rig.start(kKv5Name, "", kKeysName);
        page.mOutput = &manager;
        manager.setSoundPage(&page);
        rig.seq.unplug(20, 0);
        rig.seq.unplug(28, 0);
        if (!oneBatch) {
            rig.settle();
            rig.runFor(100'000);
            rig.window();
            ASSERT_FALSE(manager.output1().isOpen());
        }
        rig.seq.deafUntil(kKv5, rig.now + 500'000);
        rig.seq.plug(FakeAlsaSeq::device(20, 0, "KV5", "KV5 MIDI 1", 1));
        rig.seq.plug(FakeAlsaSeq::device(28, 0, "Keys", "Keys out", 2));
        rig.settle();
        ASSERT_TRUE(manager.output1().isOpen());
        for (int step = 0; step < 250; ++step) {
            rig.runFor(10'000, 10'000);
            rig.window();
        }
        const std::vector<Written> atKv5 = rig.seq.arrivedAt(kKv5);
        std::vector<Bytes> heard;
        for (const Written& w : atKv5) {
            if (w.time >= rig.now - 2'500'000) {
                heard.push_back(w.bytes);
            }
        }
        EXPECT_EQ(heard, (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}, {0xC0, 7}}));
    }
}

TEST(AlsaSeqPlatformTest, AConnectionTakenAwayIsMadeAgainAndADeviceThatStaysAwayClosesItsPort)
{
    AlsaRig rig;
    MidiDeviceManager& manager = rig.start(kKv5Name, kSynthName);
    // A patchbay takes output 1's connection away: the port is lost, not silently dead.
    const snd_seq_addr_t own = rig.own(manager.output1().handle());
    rig.seq.disconnect(own, kKv5);
    rig.pass();
    rig.platform().readPending();
    EXPECT_TRUE(rig.platform().isLost(manager.output1().handle()));
    EXPECT_FALSE(rig.platform().sendShort(manager.output1().handle(), Bytes{0xFE}.data(), 1));
    rig.window();
    rig.pass();
    EXPECT_TRUE(rig.seq.isSubscribed(rig.own(manager.output1().handle()), kKv5));

    // The synthesizer goes for good: output 2 closes and shows "none".
    rig.seq.unplug(24, 0);
    rig.settle();
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_EQ(rig.output2.currentText(), "none");
    EXPECT_TRUE(manager.output1().isOpen());
}

TEST(AlsaSeqPlatformTest, AnOverflowingInputEndsEveryNoteAndLooksAtTheDevicesAgain)
{
    AlsaRig rig;
    MidiDeviceManager& manager = rig.start(kKv5Name, kSynthName);
    const size_t kv5Before = rig.seq.arrivedAt(kKv5).size();
    // The synthesizer goes while the input pool overflows: the kernel drops its notices.
    rig.seq.unplug(24, 0);
    rig.seq.overflow();
    rig.settle();

    const std::vector<Written> atKv5 = rig.seq.arrivedAt(kKv5);
    EXPECT_EQ(bytesOf({atKv5.begin() + static_cast<long>(kv5Before), atKv5.end()}),
              (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
    EXPECT_NE(std::find(rig.bridge.mCalls.begin(), rig.bridge.mCalls.end(), "release"),
              rig.bridge.mCalls.end());
    // The user hears of the lost input, and of the device that went meanwhile.
    ASSERT_EQ(rig.notice.mNotices.size(), 2u);
    EXPECT_NE(rig.notice.mNotices[0].find("MIDI Out 2 disconnected"), std::string::npos);
    EXPECT_NE(rig.notice.mNotices[1].find("lost"), std::string::npos);
    // The rescan found what the lost notices would have said.
    EXPECT_FALSE(manager.output2().isOpen());
    EXPECT_EQ(rig.output2.currentText(), "none");
}

TEST(AlsaSeqPlatformTest, AFloodEndsWithItsLastWordOnThePageAndTheKeys)
{
    // 20,000 messages arrive in one go: far more than the window takes before the lane's
    // report ring is full.
    struct Case
    {
        const char* what;
        int count;
        std::function<Bytes(int i)> message;
    };
    const Case cases[] = {
        {"controller 73 sweeping, ending at 85", 20'000,
         [](int i) { return Bytes{0xB0, 73, uint8_t((i + 54) % 128)}; }},
        // A lone note-off first, so that the ring fills between a note's on and its off.
        {"notes on and off over the keyboard", 20'001,
         [](int i) {
             if (i == 0) {
                 return Bytes{0x80, 108, 0};
             }
             const int k = i - 1;
             return Bytes{uint8_t(k % 2 == 0 ? 0x90 : 0x80), uint8_t(k / 2 % 88 + 21),
                          uint8_t(k % 2 == 0 ? 100 : 0)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaRig rig;
        MidiDeviceManager& manager = rig.start(kKv5Name, "", kKeysName);
        MidiRouter router(manager);
        router.setSoundPage(&rig.soundPage);
        router.setDlgBridge(&rig.bridge);
        manager.setIncomingHandler(&router);
        rig.soundPage.mCalls.clear();
        rig.bridge.mCalls.clear();
        const int ownInput = rig.platform().ownPort(manager.input1().handle());
        for (int i = 0; i < c.count; ++i) {
            rig.seq.inject(kKeys, ownInput, c.message(i));
        }
        rig.pass();
        rig.cycles(5);
        ASSERT_EQ(rig.notice.mNotices.size(), 1u);
        EXPECT_NE(rig.notice.mNotices[0].find("MIDI input came faster than the editor could follow"),
                  std::string::npos)
            << rig.notice.mNotices[0];
        // The page ends on the last value; the keys the window shows end as they ended.
        if (!rig.soundPage.mCalls.empty()) {
            EXPECT_EQ(rig.soundPage.mCalls.back(), "cc 73 85");
        }
        std::set<std::string> held;
        for (const std::string& call : rig.bridge.mCalls) {
            const std::string key = call.substr(call.find(' ', call.find(' ') + 1) + 1);
            const std::string note = key.substr(0, key.find(' '));
            if (call.rfind("played on", 0) == 0) {
                held.insert(note);
            } else if (call.rfind("played off", 0) == 0) {
                held.erase(note);
            }
        }
        EXPECT_TRUE(held.empty()) << held.size() << " keys shown held, " << *held.begin();
        EXPECT_FALSE(rig.soundPage.mCalls.empty() && rig.bridge.mCalls.empty());
    }
}

TEST(AlsaSeqPlatformTest, InputCountsForAPortOnlyFromItsOwnDevice)
{
    AlsaRig rig;
    AlsaSeqPlatform& platform = rig.platform();
    ASSERT_EQ(platform.deviceCount(MidiDirection::input), 3);
    // Keys is device 2 of the inputs, KV5 device 0.
    const MidiHandle keys = platform.openInput(2);
    const int reused = platform.ownPort(keys);
    rig.seq.inject(kKeys, reused, {0x90, 60, 100});
    platform.close(keys);
    rig.cycles(5);
    const MidiHandle kv5 = platform.openInput(0);
    ASSERT_EQ(platform.ownPort(kv5), reused); // the kernel gave the number out again
    // Still on its way from the old device, and from the new one.
    rig.seq.inject(kKeys, reused, {0x90, 61, 100});
    rig.seq.inject(kKv5, reused, {0x90, 62, 100});
    snd_seq_event_t fourteenBits;
    snd_seq_ev_clear(&fourteenBits);
    fourteenBits.type = SND_SEQ_EVENT_CONTROL14;
    fourteenBits.source = kKv5;
    fourteenBits.dest = FakeAlsaSeq::address(FakeAlsaSeq::kOwnClient, reused);
    fourteenBits.data.control.param = 1;
    fourteenBits.data.control.value = 0x81;
    rig.seq.injectEvent(fourteenBits);
    rig.pass();

    std::vector<LaneReport> reports;
    platform.lane()->takeReports(reports);
    std::vector<std::pair<MidiHandle, uint32_t>> inputs;
    for (const LaneReport& report : reports) {
        if (report.kind == LaneReport::Kind::input) {
            inputs.emplace_back(report.handle, report.message);
        }
    }
    const std::vector<std::pair<MidiHandle, uint32_t>> expected = {
        {keys, 0x90 | 60 << 8 | 100 << 16},
        {kv5, 0x90 | 62 << 8 | 100 << 16},
        {kv5, 0xB0 | 1 << 8 | 1 << 16},
        {kv5, 0xB0 | 33 << 8 | 1 << 16},
    };
    EXPECT_EQ(inputs, expected);
}

// ---- Lists ----

TEST(AlsaSeqPlatformTest, InactiveAndOneWayPortsAreNotListed)
{
    AlsaRig rig;
    AlsaPortEntry inactive = FakeAlsaSeq::device(40, 0, "UMP", "Group 2");
    inactive.capability |= kAlsaPortCapInactive;
    AlsaPortEntry toDevice = FakeAlsaSeq::device(40, 1, "UMP", "Group 1 in");
    toDevice.direction = kAlsaPortDirectionIn;
    AlsaPortEntry fromDevice = FakeAlsaSeq::device(40, 2, "UMP", "Group 1 out");
    fromDevice.direction = kAlsaPortDirectionOut;
    rig.seq.plug(inactive);
    rig.seq.plug(toDevice);
    rig.seq.plug(fromDevice);
    AlsaSeqPlatform& platform = rig.platform();
    auto names = [&platform](MidiDirection direction) {
        std::vector<std::string> list;
        const int count = platform.deviceCount(direction);
        for (int device = 0; device < count; ++device) {
            std::string name;
            EXPECT_TRUE(platform.deviceName(direction, device, name));
            list.push_back(name);
        }
        return list;
    };
    EXPECT_EQ(names(MidiDirection::input),
              (std::vector<std::string>{kKv5Name, kSynthName, kKeysName, "UMP:Group 1 out"}));
    EXPECT_EQ(names(MidiDirection::output),
              (std::vector<std::string>{kKv5Name, kSynthName, kKeysName, "UMP:Group 1 in"}));
}

TEST(AlsaSeqPlatformTest, TwoAlikeInterfacesAreToldApartAndTheStoredOneIsOpened)
{
    const std::string atPort1 = "UM-ONE:UM-ONE MIDI 1 (Roland UM-ONE at usb-0000:00:14.0-1)";
    const std::string atPort2 = "UM-ONE:UM-ONE MIDI 1 (Roland UM-ONE at usb-0000:00:14.0-2)";
    struct Case
    {
        const char* session;
        int cardOfClient20; // the cards swap between sessions
        std::string stored;
        int openedClient;
    };
    const Case cases[] = {
        {"plugged in as 1 and 2", 1, atPort2, 24},
        {"plugged in as 2 and 1", 2, atPort2, 20},
        {"plugged in as 1 and 2", 1, atPort1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        AlsaRig rig;
        const int otherCard = c.cardOfClient20 == 1 ? 2 : 1;
        rig.seq.plug(FakeAlsaSeq::device(32, 0, "UM-ONE", "UM-ONE MIDI 1", c.cardOfClient20));
        rig.seq.plug(FakeAlsaSeq::device(36, 0, "UM-ONE", "UM-ONE MIDI 1", otherCard));
        rig.seq.unplug(20, 0);
        rig.seq.unplug(24, 0);
        rig.seq.longNames[1] = "Roland UM-ONE at usb-0000:00:14.0-1";
        rig.seq.longNames[2] = "Roland UM-ONE at usb-0000:00:14.0-2";
        MidiDeviceManager& manager = rig.start(c.stored);
        EXPECT_EQ(manager.output1().name(), c.stored);
        const int client = c.openedClient == 20 ? 32 : 36;
        EXPECT_TRUE(rig.seq.isSubscribed(rig.own(manager.output1().handle()),
                                         FakeAlsaSeq::address(client, 0)));
    }
}

TEST(AlsaSeqPlatformTest, TwinProgramsAreToldApartByTheirPortsNotByTheirListingOrder)
{
    // Two soft synths whose ports carry one name: the editor talks to the second.
    AlsaRig rig;
    rig.seq.plug(FakeAlsaSeq::device(130, 0, "Synth", "Synth port"));
    rig.seq.plug(FakeAlsaSeq::device(131, 0, "Synth", "Synth port"));
    const snd_seq_addr_t second = FakeAlsaSeq::address(131, 0);
    MidiDeviceManager& manager = rig.start("Synth:Synth port #2", kKv5Name);
    const MidiHandle output = manager.output1().handle();
    ASSERT_TRUE(rig.seq.isSubscribed(rig.own(output), second));
    EXPECT_TRUE(manager.sendToOutputs(0x90, 60, 100));
    rig.settle();
    const size_t heardBefore = rig.seq.arrivedAt(second).size();

    // The other twin quits: output 1 keeps its port and its connection, hears nothing more,
    // and the survivor's new name is what is stored.
    rig.seq.unplug(130, 0);
    rig.settle();
    rig.window();
    EXPECT_EQ(manager.output1().handle(), output);
    EXPECT_TRUE(rig.seq.isSubscribed(rig.own(output), second));
    EXPECT_EQ(rig.seq.arrivedAt(second).size(), heardBefore);
    EXPECT_EQ(manager.output1().name(), "Synth:Synth port");
    EXPECT_EQ(rig.output1.currentText(), "Synth:Synth port");
    EXPECT_EQ(manager.storedName(MidiDeviceManager::kOutput1), "Synth:Synth port");
    EXPECT_TRUE(rig.notice.mNotices.empty()) << rig.notice.mNotices.front();
    EXPECT_TRUE(manager.sendToOutputs(0x80, 60, 0));
    rig.settle();
    EXPECT_EQ(rig.seq.arrivedAt(second).back().bytes, (Bytes{0x80, 60, 0}));

    // The editor's own twin quits: the notes end where they still can (output 2, the keys),
    // the notice line says so, and a program of the name that comes back is taken again.
    EXPECT_TRUE(manager.sendToOutputs(0x90, 62, 100));
    rig.settle();
    rig.bridge.mCalls.clear();
    const size_t kv5Before = rig.seq.arrivedAt(kKv5).size();
    rig.seq.unplug(131, 0);
    rig.settle();
    EXPECT_FALSE(manager.output1().isOpen());
    const std::vector<Written> atKv5 = rig.seq.arrivedAt(kKv5);
    EXPECT_EQ(bytesOf({atKv5.begin() + static_cast<long>(kv5Before), atKv5.end()}),
              (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
    EXPECT_EQ(rig.bridge.mCalls, std::vector<std::string>{"release"});
    EXPECT_EQ(rig.notice.mNotices,
              std::vector<std::string>{"KV5 disconnected: Synth:Synth port"});

    rig.seq.plug(FakeAlsaSeq::device(132, 0, "Synth", "Synth port"));
    rig.settle();
    ASSERT_TRUE(manager.output1().isOpen());
    EXPECT_TRUE(rig.seq.isSubscribed(rig.own(manager.output1().handle()),
                                     FakeAlsaSeq::address(132, 0)));
    EXPECT_EQ(rig.notice.mNotices.back(), "KV5 connected: Synth:Synth port");
    // Both are about output 1: the newer takes the older's place in the notice line.
    EXPECT_EQ(rig.notice.mSubjects, (std::vector<std::string>{"MIDI Out 1", "MIDI Out 1"}));
}

TEST(AlsaSeqPlatformTest, PortsAreNamedByTheirRoleAndAPatchbaySeesThem)
{
    AlsaRig rig;
    rig.seq.plug(FakeAlsaSeq::device(32, 0, "Pads", "Pads out"));
    MidiDeviceManager& manager = rig.start(kKv5Name, kSynthName, kKeysName);
    rig.settings.mStrings[{"LAST_IN_DEVICE2", "NAME"}] = "Pads:Pads out";
    rig.input2.setPosition(4); // none, KV5, Synth, Keys, Pads
    manager.openInput(1);
    const unsigned int subscribable = SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const auto expectPort = [&](const MidiPort& port, const std::string& name,
                                unsigned int direction) {
        ASSERT_TRUE(port.isOpen()) << name;
        const auto [created, capability] = rig.seq.ownPortOf(rig.platform().ownPort(port.handle()));
        EXPECT_EQ(created, name);
        EXPECT_EQ(capability & ~subscribable, direction) << name;
        EXPECT_NE(capability & subscribable, 0u) << name;
        EXPECT_EQ(capability & SND_SEQ_PORT_CAP_NO_EXPORT, 0u) << name;
    };
    expectPort(manager.input1(), "MIDI In 1", SND_SEQ_PORT_CAP_WRITE);
    expectPort(manager.input2(), "MIDI In 2", SND_SEQ_PORT_CAP_WRITE);
    expectPort(manager.output1(), "MIDI Out 1", SND_SEQ_PORT_CAP_READ);
    expectPort(manager.output2(), "MIDI Out 2", SND_SEQ_PORT_CAP_READ);

    // Opened anew after the interface was reset, output 1 keeps its name.
    rig.seq.unplug(20, 0);
    rig.seq.plug(FakeAlsaSeq::device(20, 0, "KV5", "KV5 MIDI 1", 1));
    rig.settle();
    expectPort(manager.output1(), "MIDI Out 1", SND_SEQ_PORT_CAP_READ);
}

// ---- The queue ----

// The lane over the platform alone, output 1 open on the instrument.
struct LaneOverAlsa
{
    LaneOverAlsa()
    {
        AlsaSeqPlatform& platform = rig.platform();
        platform.deviceCount(MidiDirection::output);
        output = platform.openOutput(0);
        LaneRules rules;
        rules.outputs[0] = {output, 0};
        platform.lane()->publish(rules);
        rig.pass();
    }
    MidiLane& lane() { return *rig.platform().lane(); }
    AlsaRig rig;
    MidiHandle output = kNoMidiHandle;
};

uint64_t tickAt(uint64_t anchor, uint64_t index, int tempo)
{
    return anchor + index * 60'000'000 / (static_cast<uint64_t>(tempo) * 24);
}

TEST(AlsaSeqPlatformTest, ClockTicksGoOnTheQueueAheadAtTheirExactTimes)
{
    LaneOverAlsa over;
    const uint64_t start = over.rig.now;
    over.lane().setClockSource(LaneClockSource::editor, 130, over.rig.steadyNow());
    over.rig.pass();
    over.rig.runFor(200'000);
    const std::vector<Written> written = over.rig.seq.written();
    const std::vector<uint64_t> times = tickTimes(written);
    // 19,230.77 µs apart, never rounded up into a drift: the 10th tick is at 192,307.
    const std::vector<uint64_t> expected = {start + 19'230, start + 38'461,  start + 57'692,
                                            start + 76'923, start + 96'153,  start + 115'384,
                                            start + 134'615, start + 153'846, start + 173'076,
                                            start + 192'307, start + 211'538, start + 230'769};
    ASSERT_GE(times.size(), 10u);
    EXPECT_EQ(std::vector<uint64_t>(times.begin(), times.begin() + 10),
              std::vector<uint64_t>(expected.begin(), expected.begin() + 10));
    // Each went on the queue, handed over no more than the lookahead before its time.
    for (const Written& w : written) {
        EXPECT_FALSE(w.direct);
        EXPECT_EQ(w.tag, MidiLane::kTagClock);
    }
    EXPECT_LE(times.back(), over.rig.now + kAlsaLookaheadMicroseconds);
}

TEST(AlsaSeqPlatformTest, WithoutRealTimePriorityTheQueueHoldsMoreAndTheUserHearsHowToGetIt)
{
    struct Case
    {
        bool granted;
        uint64_t lookahead;
        bool told;
    };
    for (const Case c : {Case{true, kAlsaLookaheadMicroseconds, false},
                         Case{false, kAlsaLookaheadWithoutPriorityMicroseconds, true}}) {
        SCOPED_TRACE(c.granted ? "real-time" : "no real-time priority");
        LaneOverAlsa over;
        over.rig.platform().priorityGranted(c.granted);
        over.lane().setClockSource(LaneClockSource::editor, 130, over.rig.steadyNow());
        over.rig.pass();
        // One pass hands the queue every tick up to the lookahead, and none beyond it.
        const std::vector<uint64_t> times = tickTimes(over.rig.seq.written());
        ASSERT_FALSE(times.empty());
        EXPECT_LE(times.back(), over.rig.now + c.lookahead);
        EXPECT_GT(times.back() + 19'231, over.rig.now + c.lookahead);
        const std::string notice = over.rig.platform().takeNotice();
        EXPECT_EQ(!notice.empty(), c.told);
        if (c.told) {
            EXPECT_NE(notice.find("real-time priority"), std::string::npos);
            EXPECT_NE(notice.find("\"audio\" group"), std::string::npos);
        }
        EXPECT_EQ(over.rig.platform().takeNotice(), ""); // said once
        // The window hands timed messages (the songs) that far ahead as well.
        EXPECT_GE(over.lane().leadMicroseconds(), c.lookahead);
        // A tempo change still takes back what waits: nothing queued at the old tempo stays.
        over.lane().setClockTempo(65);
        over.rig.pass();
        EXPECT_GT(over.rig.seq.removals(), 0);
    }
}

TEST(AlsaSeqPlatformTest, ATempoChangeTakesBackWhatIsQueuedAndGoesOnFromTheNextTick)
{
    struct Case
    {
        int from;
        int to;
        uint64_t changeAfter; // queue time from the clock's start
    };
    const Case cases[] = {{130, 150, 50'000}, {130, 60, 40'000}, {120, 240, 45'800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        LaneOverAlsa over;
        const uint64_t start = over.rig.now;
        over.lane().setClockSource(LaneClockSource::editor, c.from, over.rig.steadyNow());
        over.rig.pass();
        over.rig.runFor(c.changeAfter);
        over.lane().setClockTempo(c.to);
        over.rig.pass();
        over.rig.runFor(300'000);
        over.rig.runFor(100'000); // everything queued has come out

        const uint64_t change = start + c.changeAfter;
        const uint64_t kept = change + kAlsaTakeBackMarginMicroseconds;
        std::vector<uint64_t> expected;
        uint64_t index = 1;
        while (tickAt(start, index, c.from) < kept) {
            expected.push_back(tickAt(start, index++, c.from));
        }
        // The first tick not taken back keeps its place; the new tempo runs from it.
        const uint64_t anchor = tickAt(start, index, c.from);
        for (uint64_t k = 0; tickAt(anchor, k, c.to) <= over.rig.now; ++k) {
            expected.push_back(tickAt(anchor, k, c.to));
        }
        EXPECT_EQ(tickTimes(over.rig.seq.arrivedAt(kKv5)), expected);
        EXPECT_EQ(over.rig.seq.removals(), 1);
    }
}

// The lane's thread wakes later than the lookahead (no real-time priority on a loaded
// machine) and finds a tempo change: the ticks it owes from before are written late, none is
// jumped over, and the new tempo runs from the first one it had not written.
TEST(AlsaSeqPlatformTest, ALatePassWithATempoChangeSkipsNoTick)
{
    struct Case
    {
        int from;
        int to;
        uint64_t runFor; // before the thread stalls
        uint64_t stall;  // the queue's time that goes by without a pass
    };
    const Case cases[] = {
        {130, 150, 50'000, 80'000},
        {120, 60, 40'000, 120'000},
        {130, 240, 45'000, 10'000}, // within the lookahead: the usual take-back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " after a stall of " +
                     std::to_string(c.stall));
        LaneOverAlsa over;
        const uint64_t start = over.rig.now;
        over.lane().setClockSource(LaneClockSource::editor, c.from, over.rig.steadyNow());
        over.rig.pass();
        over.rig.runFor(c.runFor);
        const uint64_t lastPass = over.rig.now;
        over.rig.now += c.stall;
        over.rig.seq.setNow(over.rig.now);
        over.rig.clock.mNow = over.rig.steadyNow();
        over.lane().setClockTempo(c.to);
        over.rig.pass();
        const uint64_t change = over.rig.now;
        over.rig.runFor(300'000);

        // The first tick not kept: the first one the stalled thread had not written, or the
        // first one past the margin of the change, whichever comes first.
        uint64_t index = 1;
        while (tickAt(start, index, c.from) < lastPass + kAlsaLookaheadMicroseconds &&
               tickAt(start, index, c.from) < change + kAlsaTakeBackMarginMicroseconds) {
            ++index;
        }
        std::vector<uint64_t> expected;
        for (uint64_t i = 1; i < index; ++i) {
            expected.push_back(tickAt(start, i, c.from));
        }
        const uint64_t anchor = tickAt(start, index, c.from);
        for (uint64_t k = 0; tickAt(anchor, k, c.to) <= over.rig.now; ++k) {
            // What fell due during the stall goes at once, when the thread is back.
            expected.push_back(std::max(tickAt(anchor, k, c.to), change));
        }
        EXPECT_EQ(tickTimes(over.rig.seq.arrivedAt(kKv5)), expected);
    }
}

// A song stops just as one of its notes falls due: the note-on the kernel may already be
// delivering is not left behind the stop's notes-off (its note-off taken back), whatever
// the margin kept for the clock.
TEST(AlsaSeqPlatformTest, AStoppedSongLeavesNoNoteSounding)
{
    const uint64_t noteAfter[] = {300, 900, 5'000, 40'000};
    for (const uint64_t after : noteAfter) {
        SCOPED_TRACE("note-on due " + std::to_string(after) + " us after the stop");
        LaneOverAlsa over;
        over.rig.runFor(5'000);
        const uint64_t laneNow = over.lane().laneMicroseconds(over.rig.steadyNow());
        over.lane().sendToOutputsAtLaneTime(0x90, 60, 100, laneNow + 20'000 + after, true,
                                            MidiLane::kTagSongs);
        over.lane().sendToOutputsAtLaneTime(0x80, 60, 0, laneNow + 60'000 + after, true,
                                            MidiLane::kTagSongs);
        over.rig.runFor(20'000);
        // The stop: the songs' notes are taken back, then every note ends at once.
        over.lane().cancel(MidiLane::kTagSongs);
        over.lane().sendToOutputs(0xB0, 123, 0, 0);
        over.rig.pass();
        over.rig.runFor(100'000);

        std::vector<Written> arrived = over.rig.seq.arrivedAt(kKv5);
        std::stable_sort(arrived.begin(), arrived.end(),
                         [](const Written& a, const Written& b) { return a.time < b.time; });
        bool sounding = false;
        for (const Written& w : arrived) {
            if (w.bytes.size() == 3 && (w.bytes[0] & 0xF0) == 0x90 && w.bytes[2] > 0) {
                sounding = true;
            } else if ((w.bytes[0] & 0xF0) == 0x80 ||
                       (w.bytes.size() == 3 && (w.bytes[0] & 0xF0) == 0xB0 && w.bytes[1] == 123)) {
                sounding = false;
            }
        }
        EXPECT_FALSE(sounding);
    }
}

TEST(AlsaSeqPlatformTest, StoppingTheClockOrTheSongsTakesBackWhatTheyQueued)
{
    LaneOverAlsa over;
    over.lane().setClockSource(LaneClockSource::editor, 130, over.rig.steadyNow());
    const uint64_t due = over.lane().laneMicroseconds(over.rig.steadyNow()) + 25'000;
    over.lane().sendToOutputsAtLaneTime(0x90, 60, 100, due, true, MidiLane::kTagSongs);
    over.lane().sendToOutputsAtLaneTime(0x80, 60, 0, due + 10'000, true, MidiLane::kTagSongs);
    over.rig.runFor(10'000);
    over.lane().cancel(MidiLane::kTagSongs);
    over.lane().setClockSource(LaneClockSource::none, 0, over.rig.steadyNow());
    const uint64_t stopped = over.rig.now;
    over.rig.runFor(100'000);
    const std::vector<Written> arrived = over.rig.seq.arrivedAt(kKv5);
    for (const Written& w : arrived) {
        EXPECT_NE(w.bytes[0] & 0xF0, 0x90) << "a song note came after the songs stopped";
        if (w.bytes == Bytes{0xF8}) {
            EXPECT_LT(w.time, stopped + kAlsaTakeBackMarginMicroseconds);
        }
    }
}

// ---- Start ----

TEST(AlsaSeqPlatformTest, WhatCannotBeHadAtStartIsSaidAndWorkedAround)
{
    {
        FakeAlsaSeq seq;
        seq.openResult = -EACCES;
        AlsaSeqPlatform platform(seq, false);
        EXPECT_FALSE(platform.isOpen());
        EXPECT_EQ(platform.openError(), "Permission denied");
        EXPECT_EQ(platform.deviceCount(MidiDirection::output), 0);
        EXPECT_EQ(platform.lane(), nullptr);
    }
    {
        // No notices: the window polls the device set. No queue: everything leaves at once.
        FakeAlsaSeq seq;
        seq.refuseAnnounce = true;
        seq.refuseQueue = true;
        seq.plug(FakeAlsaSeq::device(20, 0, "KV5", "KV5 MIDI 1"));
        AlsaSeqPlatform platform(seq, false);
        EXPECT_TRUE(platform.isOpen());
        EXPECT_TRUE(platform.needsDevicePolling());
        EXPECT_EQ(seq.inputRoom, AlsaSeqPlatform::kInputRoom);
        ASSERT_EQ(platform.deviceCount(MidiDirection::output), 1);
        const MidiHandle output = platform.openOutput(0);
        LaneRules rules;
        rules.outputs[0] = {output, 0};
        platform.lane()->publish(rules);
        platform.lane()->setClockSource(LaneClockSource::editor, 130, 1'000'000);
        for (uint64_t t = 1'000'000; t <= 1'050'000; t += 1000) {
            platform.runPass(t);
        }
        const std::vector<Written> arrived = seq.arrivedAt(kKv5);
        ASSERT_EQ(tickTimes(arrived).size(), 2u);
        for (const Written& w : arrived) {
            EXPECT_TRUE(w.direct);
        }
    }
    {
        FakeAlsaSeq seq;
        AlsaSeqPlatform platform(seq, false);
        EXPECT_FALSE(platform.needsDevicePolling());
    }
}

// ---- The lane's own thread ----

TEST(AlsaSeqPlatformTest, TheLanesThreadRoutesWhileTheWindowSendsAndReads)
{
    FakeAlsaSeq seq;
    seq.plug(FakeAlsaSeq::device(20, 0, "KV5", "KV5 MIDI 1"));
    seq.plug(FakeAlsaSeq::device(28, 0, "Keys", "Keys out"));
    auto platform = std::make_unique<AlsaSeqPlatform>(seq, true);
    ASSERT_EQ(platform->deviceCount(MidiDirection::output), 2);
    const MidiHandle output = platform->openOutput(0);
    ASSERT_EQ(platform->deviceCount(MidiDirection::input), 2);
    const MidiHandle input = platform->openInput(1);
    LaneRules rules;
    rules.outputs[0] = {output, 0};
    rules.inputs[0] = {input, -1, 1};
    ASSERT_TRUE(platform->lane()->publish(rules));

    constexpr int kNotes = 200;
    std::atomic<bool> done{false};
    std::thread keyboard([&] {
        const int own = platform->ownPort(input);
        for (int i = 0; i < kNotes; ++i) {
            seq.inject(kKeys, own, {0x90, static_cast<uint8_t>(i % 128), 100});
            seq.inject(kKeys, own, {0x80, static_cast<uint8_t>(i % 128), 0});
        }
        done = true;
    });
    // The window meanwhile sends controllers and takes the reports, until every note came
    // through (or a generous while has passed: then the count below says what is missing).
    std::vector<LaneReport> reports;
    size_t inputs = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int sent = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        const uint8_t cc[3] = {0xB0, 17, static_cast<uint8_t>(sent++ % 128)};
        EXPECT_TRUE(platform->sendShort(output, cc, 3));
        platform->readPending();
        platform->lane()->takeReports(reports);
        for (const LaneReport& report : reports) {
            inputs += report.kind == LaneReport::Kind::input ? 1 : 0;
        }
        if (done && inputs == 2 * kNotes) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    keyboard.join();
    EXPECT_EQ(inputs, 2u * kNotes);
    platform->close(input);
    platform->close(output);
    platform.reset();
    size_t notes = 0;
    for (const Written& w : seq.arrivedAt(kKv5)) {
        notes += (w.bytes[0] & 0xE0) == 0x80 ? 1 : 0;
    }
    EXPECT_EQ(notes, 2u * kNotes);
}

// Output 1's fallback on ALSA: a port of real hardware first, never the loop-back client
// that is listed first on nearly every system.
TEST(AlsaSeqPlatformTest, Output1FallsBackToAHardwarePortNotToMidiThrough)
{
    AlsaRig rig;
    AlsaPortEntry through = FakeAlsaSeq::device(14, 0, "Midi Through", "Midi Through Port-0");
    through.type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE;
    rig.seq.plug(through);
    // "KV5" and "Synth" are programs' ports listed before "Keys", the one piece of hardware.
    for (const auto& [client, clientName, portName] :
         {std::tuple{20, "KV5", "KV5 MIDI 1"}, std::tuple{24, "Synth", "Synth in"}}) {
        rig.seq.unplug(client, 0);
        AlsaPortEntry soft = FakeAlsaSeq::device(client, 0, clientName, portName);
        soft.type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE;
        rig.seq.plug(soft);
    }
    MidiDeviceManager& manager = rig.start("Gone:Gone 1");
    EXPECT_EQ(manager.output1().name(), kKeysName);
    EXPECT_TRUE(manager.isOutput1OnFallback());
}

} // namespace
