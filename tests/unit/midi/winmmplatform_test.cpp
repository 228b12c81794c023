// The WinMM backend over winmm in memory (support/fakewinmm.h): the lane's passes run on the
// test's own clock, the window's side as the window runs it.
#include "midifixtures.h"
#include "support/fakewinmm.h"

#include "midi/midirouter.h"
#include "midi/remembereddevices.h"
#include "midi/winmmcodec.h"
#include "midi/winmmplatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Sent = FakeWinMm::Sent;

// Long messages and the times of sending are dropped and the order is kept, so a test can compare
// plain byte lists even when system exclusive pieces went to the same device.
std::vector<Bytes> shortBytes(const std::vector<Sent>& sent)
{
    std::vector<Bytes> bytes;
    for (const Sent& s : sent) {
        if (!s.isLong) {
            bytes.push_back(s.bytes);
        }
    }
    return bytes;
}

// Every channel's all-notes-off, in channel order.
std::vector<Bytes> allNotesOff()
{
    std::vector<Bytes> bytes;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        // The status byte runs from 0xB0 on channel 0 to 0xBF on channel 15, followed by
        // controller 123 with value 0. The list has 16 entries, which the tests below rely on when
        // they compare whole histories.
        bytes.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    return bytes;
}

// The sizes are compared first, because stepping back by more elements than the list holds would
// put the iterator before its start. An empty tail matches any list.
bool endsWith(const std::vector<Bytes>& bytes, const std::vector<Bytes>& tail)
{
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
}

// The editor over the fake, its passes run by hand; with a device manager on top where the
// window's side is under test.
class WinMmRig : public WindowSide
{
public:
    // The order of plugging matters: tests that open by index take output 0 for KV5, output 1 for
    // the synth and input 0 for Keys. A device plugged in later by a test comes on top of these
    // two outputs and two inputs.
    WinMmRig()
    {
        kv5 = winmm.plug(MidiDirection::output, u"KV5", u"\\\\?\\usb#kv5");
        synth = winmm.plug(MidiDirection::output, u"Microsoft GS Wavetable Synth");
        keys = winmm.plug(MidiDirection::input, u"Keys", u"\\\\?\\usb#keys");
        kv5In = winmm.plug(MidiDirection::input, u"KV5", u"\\\\?\\usb#kv5");
        winmm.mNow = now;
    }
    // The manager works on the platform handed to it in start(), so it has to go first. It is
    // inherited, and left to itself it would be destroyed only after this class's own members, the
    // platform among them.
    ~WinMmRig()
    {
        manager.reset();
        mPlatform.reset();
    }

    // The platform is made on first use, so a test can still set up the fake (a refused open, late
    // give-back) before the backend touches it. The false leaves the passes to the rig, unlike the
    // thread test at the end, which builds its platform without it.
    WinMmPlatform& platform()
    {
        if (!mPlatform) {
            mPlatform = std::make_unique<WinMmPlatform>(winmm, false);
        }
        return *mPlatform;
    }
    void pass() { platform().runPass(now); }
    // The clock moves on in steps, a pass after each (the lane thread's timer).
    void runFor(uint64_t microseconds, uint64_t step = kWinMmPassMicroseconds)
    {
        // The end is fixed before the loop and the clock moves in whole steps, so it can
        // overshoot: 250 microseconds in steps of 100 end 300 later, after three passes. The step
        // must not be 0, or the loop would not end.
        const uint64_t end = now + microseconds;
        while (now < end) {
            now += step;
            // The fake and the window's clock are set before the pass, so that all three agree on
            // the time while it runs.
            winmm.mNow = now;
            clock.mNow = now;
            pass();
        }
    }
    // What the lane has left for the window is read first, then the manager is pumped. Tests that
    // drive the platform directly have no manager, hence the check.
    void window()
    {
        platform().readPending();
        if (manager) {
            manager->pump(clock.nowMicroseconds());
        }
    }
    // One full round trip at a standing clock: a pass carries out what is queued, the window takes
    // in the outcome, and a second pass carries out whatever the window queued in answer.
    void settle()
    {
        pass();
        window();
        pass();
    }
    // The window's look at the device set, as its once-a-second timer does.
    void poll()
    {
        manager->checkDeviceSet();
        settle();
    }

    // Opens ports the way a program start does, from remembered names, so the names have to be
    // stored before the manager starts. The second input stays unnamed. The returned reference is
    // good for as long as the rig lives.
    MidiDeviceManager& start(const std::string& out1, const std::string& out2 = "",
                             const std::string& in1 = "")
    {
        storeNames(in1, "", out1, out2);
        clock.mNow = now;
        startManager(platform());
        settle();
        return *manager;
    }

    // Declared before the platform, which holds on to it, so that it is destroyed after it.
    FakeWinMm winmm;
    // The fake's own device numbers, as plug() returned them. They serve to question the fake and
    // are neither list indexes nor MidiHandle values.
    int kv5 = 0, synth = 0, keys = 0, kv5In = 0;
    uint64_t now = 1'000'000;
    std::unique_ptr<WinMmPlatform> mPlatform;
};

// ---- Devices ----

TEST(WinMmPlatformTest, TwinInterfacesAreToldApartAndAPortFollowsItsOwnWhenTheOtherGoes)
{
    WinMmRig rig;
    const int first = rig.winmm.plug(MidiDirection::output, u"UM-ONE", u"\\\\?\\usb#um-one#1");
    const int second = rig.winmm.plug(MidiDirection::output, u"UM-ONE", u"\\\\?\\usb#um-one#2");
    // Both interfaces carry the same name and differ in their device path alone. The later one is
    // listed as "UM-ONE #2", and the open counts below show that this name reached the second
    // device and not the first.
    MidiDeviceManager& manager = rig.start("UM-ONE #2", "KV5");
    ASSERT_TRUE(manager.output1().isOpen());
    EXPECT_EQ(rig.winmm.openCount(second), 1);
    EXPECT_EQ(rig.winmm.openCount(first), 0);
    const MidiHandle handle = manager.output1().handle();

    // The first goes: the second is "UM-ONE" now, at another number, and keeps its port
    // without a word in the notice line; its new name is the one stored.
    rig.winmm.unplug(first);
    rig.poll();
    EXPECT_EQ(manager.output1().handle(), handle);
    EXPECT_EQ(manager.output1().name(), "UM-ONE");
    EXPECT_EQ(manager.storedName(MidiDeviceManager::kOutput1), "UM-ONE");
    // The front() is evaluated only when the check fails, which is when the list has an entry to
    // show.
    EXPECT_TRUE(rig.notice.mNotices.empty()) << rig.notice.mNotices.front();
    EXPECT_TRUE(manager.sendToOutputs(0xB0, 7, 99));
    rig.settle();
    EXPECT_EQ(shortBytes(rig.winmm.sentTo(second)).back(), (Bytes{0xB0, 7, 99}));
}

TEST(WinMmPlatformTest, AFailedOpenIsToldAsTheOtherBackendsTellIt)
{
    struct Case
    {
        const char* what;
        WinMmResult result;
        bool byUser;
    };
    const Case cases[] = {{"another program has it, at start", kWinMmAllocated, false},
                          {"another program has it, chosen", kWinMmAllocated, true},
                          {"out of memory, at start", kWinMmNoMemory, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WinMmRig rig;
        // The refusal has to be in place before start(), since the stored name is opened there.
        rig.winmm.refuseOpen(rig.kv5, c.result);
        // For the user's choice nothing is stored, so the refused open comes from openOutput1()
        // below and not from the start.
        MidiDeviceManager& manager = rig.start(c.byUser ? "" : "KV5");
        if (c.byUser) {
            const std::vector<std::string>& items = rig.output1.items();
            const auto at = std::find(items.begin(), items.end(), "KV5");
            ASSERT_NE(at, items.end());
            // The row to open is the position of "KV5" in the list as displayed, found by its text
            // so that other entries ahead of it do not matter.
            manager.openOutput1(static_cast<int>(at - items.begin()));
            EXPECT_EQ(rig.notice.mShown, 1);
        } else {
            // At start the failure goes to the notices as text; a device the user picked is
            // expected to raise one shown message instead.
            EXPECT_NE(std::find(rig.notice.mNotices.begin(), rig.notice.mNotices.end(),
                                RememberedDevices::cannotOpen(RememberedDevices::output1, "KV5")),
                      rig.notice.mNotices.end());
        }
        EXPECT_NE(manager.output1().name(), "KV5");
        EXPECT_EQ(rig.winmm.openCount(rig.kv5), 0);
    }
}

TEST(WinMmPlatformTest, ADeviceGoneAndBackIsOpenedAgainByName)
{
    // The two cases differ in how the loss is noticed: by a poll that finds the device absent, or
    // by the old handles going dead while the device set looks unchanged by the next poll.
    struct Case
    {
        const char* what;
        bool seenGone; // a poll came while it was away
    };
    for (const Case& c :
         {Case{"a poll while away", true}, Case{"back before the next poll", false}}) {
        SCOPED_TRACE(c.what);
        WinMmRig rig;
        MidiDeviceManager& manager = rig.start("KV5", "", "Keys");
        ASSERT_TRUE(manager.output1().isOpen());
        ASSERT_TRUE(manager.input1().isOpen());
        const MidiHandle oldOutput = manager.output1().handle();
        const MidiHandle oldInput = manager.input1().handle();
        // Cleared so that the comparison below sees the disconnections alone, without anything
        // told at start.
        rig.notice.mNotices.clear();

        // The output's driver leaves it to the sends to find out, the input's closes it.
        rig.winmm.unplug(rig.kv5);
        rig.winmm.unplug(rig.keys, true);
        if (c.seenGone) {
            rig.poll();
            EXPECT_FALSE(manager.output1().isOpen());
            EXPECT_EQ(rig.notice.mNotices,
                      (std::vector<std::string>{
                          RememberedDevices::disconnected(RememberedDevices::output1, "KV5"),
                          RememberedDevices::disconnected(RememberedDevices::input1, "Keys")}));
        } else {
            // The dead handle refuses what the lane writes: the port is lost.
            EXPECT_TRUE(manager.sendToOutputs(0xB0, 1, 2));
            // The send is still accepted, because it is only queued here; the refusal comes when
            // the pass inside settle() writes to the dead handle.
            rig.settle();
            EXPECT_TRUE(rig.platform().isLost(oldOutput));
            EXPECT_TRUE(rig.platform().isLost(oldInput));
        }
        // Back, at other numbers.
        const int kv5 = rig.winmm.plug(MidiDirection::output, u"KV5", u"\\\\?\\usb#kv5");
        const int keys = rig.winmm.plug(MidiDirection::input, u"Keys", u"\\\\?\\usb#keys");
        rig.poll();
        ASSERT_TRUE(manager.output1().isOpen());
        // A new handle shows that the port was really reopened and does not go on with the lost
        // one.
        EXPECT_NE(manager.output1().handle(), oldOutput);
        EXPECT_EQ(rig.winmm.openCount(kv5), 1);
        EXPECT_EQ(rig.winmm.openCount(keys), 1);
        ASSERT_TRUE(manager.input1().isOpen());
        // The reconnection is announced after an absence that was seen. For the quick return this
        // test makes no demand on the notices.
        if (c.seenGone) {
            EXPECT_NE(std::find(rig.notice.mNotices.begin(), rig.notice.mNotices.end(),
                                RememberedDevices::connected(RememberedDevices::output1, "KV5")),
                      rig.notice.mNotices.end());
        }
        EXPECT_TRUE(manager.sendToOutputs(0xB0, 17, 5));
        rig.settle();
        EXPECT_EQ(shortBytes(rig.winmm.sentTo(kv5)).back(), (Bytes{0xB0, 17, 5}));
    }
}

// ---- The lane ----

TEST(WinMmPlatformTest, PiecesArePacedAtTheWireRateAndDoneAtTheLaterOfWireEndAndGiveBack)
{
    struct Case
    {
        const char* what;
        bool giveBackAtOnce;
        uint64_t givenBackAfter; // microseconds after the piece went, when not at once
    };
    // The piece takes 32,000 microseconds on the wire. Given back after 10,000, the wire end
    // decides when it is done; given back after 90,000, the give-back does.
    const Case cases[] = {{"given back at once", true, 0},
                          {"given back before its wire end", false, 10'000},
                          {"given back after its wire end", false, 90'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WinMmRig rig;
        rig.winmm.mGiveBackAtOnce = c.giveBackAtOnce;
        WinMmPlatform& platform = rig.platform();
        ASSERT_EQ(platform.deviceCount(MidiDirection::output), 2);
        const MidiHandle output = platform.openOutput(0);
        ASSERT_NE(output, kNoMidiHandle);
        MidiLane& lane = *platform.lane();
        std::vector<LaneReport> reports;

        const size_t length = 100; // 32 ms on the wire
        std::vector<uint64_t> doneAt;
        for (int piece = 0; piece < 3; ++piece) {
            Bytes bytes(length, static_cast<uint8_t>(piece));
            // The pieces are one long message in three parts: the first opens with 0xF0, the next
            // two go on with data bytes, and no piece closes it with 0xF7.
            bytes[0] = piece == 0 ? 0xF0 : 0x01;
            ASSERT_TRUE(platform.sendLong(output, bytes.data(), bytes.size()));
            const uint64_t handedOver = rig.now;
            // Passes every 100 us until the piece is reported; the driver gives the buffer
            // back when the case says.
            for (int i = 0; i < 2000; ++i) {
                rig.runFor(100, 100);
                const std::vector<Sent> sent = rig.winmm.sentTo(rig.kv5);
                if (!c.giveBackAtOnce && !sent.empty() &&
                    rig.now >= sent.back().time + c.givenBackAfter) {
                    rig.winmm.giveBackLong(rig.kv5);
                }
                // The search below relies on finding new reports only: one left over from the
                // piece before would end the loop at once with an old time.
                lane.takeReports(reports);
                const auto done =
                    std::find_if(reports.begin(), reports.end(), [](const LaneReport& r) {
                        return r.kind == LaneReport::Kind::pieceDone;
                    });
                if (done != reports.end()) {
                    EXPECT_EQ(done->value, 0) << "crossed";
                    doneAt.push_back(done->microseconds);
                    break;
                }
            }
            ASSERT_EQ(doneAt.size(), static_cast<size_t>(piece + 1));
            EXPECT_GE(rig.winmm.sentTo(rig.kv5).back().time, handedOver);
        }
        const std::vector<Sent> sent = rig.winmm.sentTo(rig.kv5);
        ASSERT_EQ(sent.size(), 3u);
        // MIDI runs at 31,250 bits a second with 10 bits to a byte, so a byte takes 320
        // microseconds and 100 bytes take 32,000.
        const uint64_t wire = 320 * length;
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(sent[i].isLong);
            EXPECT_EQ(sent[i].bytes.size(), length);
            const uint64_t wireEnd = sent[i].time + wire;
            const uint64_t givenBack = sent[i].time + c.givenBackAfter;
            // Done at the later of the two, to the pass (100 us here).
            EXPECT_GE(doneAt[i], std::max(wireEnd, givenBack));
            // The buffer is handed back between two passes, so the lane can notice it one pass
            // late; that is the 100 microseconds allowed here.
            EXPECT_LE(doneAt[i], std::max(wireEnd, givenBack) + 100);
            if (i > 0) {
                // Never onto the wire before the piece before it has crossed it.
                EXPECT_GE(sent[i].time, sent[i - 1].time + wire);
            }
        }
    }
}

TEST(WinMmPlatformTest, InputFromTheDriversCallbackReachesTheLaneAndTheWindow)
{
    WinMmRig rig;
    MidiDeviceManager& manager = rig.start("KV5", "", "Keys");
    MidiRouter router(manager);
    router.setSoundPage(&rig.soundPage);
    router.setDlgBridge(&rig.bridge);
    manager.setIncomingHandler(&router);
    ASSERT_TRUE(manager.input1().isOpen());
    // Opening the ports may already have sent something, so the comparison below starts after this
    // count.
    const size_t before = rig.winmm.sentTo(rig.kv5).size();

    rig.winmm.receive(rig.keys, {0x90, 60, 100});
    rig.winmm.receive(rig.keys, {0x80, 60, 0});
    // A system exclusive message on the way: its buffer goes back to the driver.
    const size_t buffers = rig.winmm.buffersHeld(rig.keys);
    ASSERT_GT(buffers, 0u);
    ASSERT_TRUE(rig.winmm.receiveLong(rig.keys, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    // The driver has used up one buffer, and it stays away until the lane has run; settle() brings
    // the number back up.
    EXPECT_EQ(rig.winmm.buffersHeld(rig.keys), buffers - 1);
    rig.settle();
    EXPECT_EQ(rig.winmm.buffersHeld(rig.keys), buffers);

    // The lane played the notes on the output in the pass they arrived in, and the window
    // heard of them.
    const std::vector<Sent> sent = rig.winmm.sentTo(rig.kv5);
    EXPECT_EQ(shortBytes({sent.begin() + static_cast<long>(before), sent.end()}),
              (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
    EXPECT_EQ(rig.bridge.mCalls, (std::vector<std::string>{"played on 60 100", "played off 60 0"}));
}

TEST(WinMmPlatformTest, ClosingAndEndingSendAllNotesOffOnEveryOpenOutput)
{
    WinMmRig rig;
    WinMmPlatform& platform = rig.platform();
    ASSERT_EQ(platform.deviceCount(MidiDirection::output), 2);
    ASSERT_EQ(platform.deviceCount(MidiDirection::input), 2);
    // These three are the platform's handles. The rig's members of the same names are the fake's
    // device numbers, used below to look at what arrived.
    const MidiHandle kv5 = platform.openOutput(0);
    const MidiHandle synth = platform.openOutput(1);
    const MidiHandle keys = platform.openInput(0);
    ASSERT_NE(kv5, kNoMidiHandle);
    ASSERT_NE(synth, kNoMidiHandle);
    ASSERT_NE(keys, kNoMidiHandle);
    const Bytes note = {0x90, 64, 90};
    ASSERT_TRUE(platform.sendShort(kv5, note.data(), note.size()));
    // The note has to be out before the close, so that the history reads note first, then the 16
    // endings.
    rig.pass();

    // One closed: its notes end before it goes, the other's do not.
    platform.close(kv5);
    // No pass runs between the close and these checks, so close() itself must have sent the
    // endings and closed the device before returning.
    EXPECT_EQ(rig.winmm.openCount(rig.kv5), 0);
    std::vector<Bytes> expected = {note};
    const std::vector<Bytes> ended = allNotesOff();
    expected.insert(expected.end(), ended.begin(), ended.end());
    EXPECT_EQ(shortBytes(rig.winmm.sentTo(rig.kv5)), expected);
    EXPECT_TRUE(rig.winmm.sentTo(rig.synth).empty());

    // Reopened, and the backend ends: every open output ends its notes, each once.
    const MidiHandle again = platform.openOutput(0);
    ASSERT_NE(again, kNoMidiHandle);
    rig.mPlatform.reset();
    EXPECT_EQ(rig.winmm.openCount(rig.kv5), 0);
    EXPECT_EQ(rig.winmm.openCount(rig.synth), 0);
    EXPECT_EQ(rig.winmm.openCount(rig.keys), 0);
    // The fake keeps its history across the reopening: the note and 16 endings from before, 17
    // messages, plus 16 more now make 33. The synth, which played nothing, has just its 16.
    expected.insert(expected.end(), ended.begin(), ended.end());
    EXPECT_EQ(shortBytes(rig.winmm.sentTo(rig.kv5)), expected);
    EXPECT_EQ(shortBytes(rig.winmm.sentTo(rig.synth)), ended);
}

TEST(WinMmPlatformTest, TheLanesThreadSendsOnItsTimerAndSaysWhenItHasNoPriority)
{
    for (const WinMmPriority priority : {WinMmPriority::proAudio, WinMmPriority::none}) {
        SCOPED_TRACE(static_cast<int>(priority));
        FakeWinMm winmm;
        winmm.mPriority = priority;
        const int kv5 = winmm.plug(MidiDirection::output, u"KV5");
        {
            // The inner block ends the platform, and with it the thread, before the checks that
            // follow it. Those look at what the shutdown itself did.
            WinMmPlatform platform(winmm);
            ASSERT_EQ(platform.deviceCount(MidiDirection::output), 1);
            const MidiHandle output = platform.openOutput(0);
            ASSERT_NE(output, kNoMidiHandle);
            const Bytes message = {0xC0, 5};
            ASSERT_TRUE(platform.sendShort(output, message.data(), message.size()));
            // No timing is asserted: the message is there once the thread has run a while.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Two conditions are waited for, the message and a second pass, the latter showing
            // that the thread goes on running. The deadline of ten seconds keeps a stuck thread
            // from hanging the test.
            while ((winmm.sentTo(kv5).empty() || platform.passes() < 2) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(shortBytes(winmm.sentTo(kv5)).front(), message);
            EXPECT_EQ(platform.threadPriority(), priority);
            const std::string notice = platform.takeNotice();
            // A notice is expected exactly when the thread got no raised priority. Taking it
            // clears it, so the second call comes back empty.
            EXPECT_EQ(notice.empty(), priority != WinMmPriority::none) << notice;
            EXPECT_TRUE(platform.takeNotice().empty());
        }
        // The priority is given back once in both cases, also when none was granted.
        EXPECT_EQ(winmm.mLowered, 1);
        EXPECT_EQ(winmm.openCount(kv5), 0);
        // Only the end is compared, since the program change sent above stands before the 16
        // endings.
        EXPECT_TRUE(endsWith(shortBytes(winmm.sentTo(kv5)), allNotesOff()));
    }
}

} // namespace
