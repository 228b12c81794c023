/*
 * Checks when, and in what order, MidiDeviceManager puts queued messages on its output, using a
 * simulated clock and a virtual platform that stamps what it is sent. A test queues messages, gaps
 * and callbacks, then moves the clock and pumps, and work waiting behind a gap leaves when a pump
 * finds it due. Spoken notes, real-time bytes, closing, firmware-style long pieces and nested
 * pumps each have rules of their own. The last test works on WirePacer alone, which computes when
 * bytes have crossed the wire.
 */
#include "midi/midioutputschedule.h"
#include "midi/midirouter.h"
#include "midi/wirepacer.h"
#include "midifixtures.h"

#include <gtest/gtest.h>

namespace {

class OutputScheduleTest : public ::testing::Test
{
protected:
    OutputScheduleTest()
    {
        // Only output 1 gets a stored device, so a queued message shows up once in the platform's
        // record.
        rig.storeNames("", "", "KV5", "");
        rig.start();
        // Removes whatever starting up sent, so a timeline begins with the test's own messages.
        rig.platform.clearSent();
    }

    // (time in ms since the start of the test, first byte) of everything sent to KV5.
    std::vector<std::pair<uint64_t, int>> timeline() const
    {
        std::vector<std::pair<uint64_t, int>> result;
        for (const auto& sent : rig.platform.sent()) {
            // Whole milliseconds: a stamp of 1'500'000 us becomes 500, and anything below a
            // millisecond is cut off.
            result.emplace_back((sent.microseconds - kStart) / 1000, sent.bytes[0]);
        }
        return result;
    }

    void runFor(int milliseconds)
    {
        // One pump per millisecond lets each item leave in the step in which it falls due. A
        // single jump of the clock would act as a late timer and shift everything behind it.
        for (int i = 0; i < milliseconds; ++i) {
            rig.clock.advanceMilliseconds(1);
            rig.pump();
        }
    }

    // Clock reading in microseconds at the start of a test; timeline() subtracts it, so it has to
    // match the rig's clock.
    static constexpr uint64_t kStart = 1'000'000;
    MidiRig rig;
};

TEST_F(OutputScheduleTest, GapsKeepOrderAndSpacing)
{
    MidiDeviceManager& manager = *rig.manager;
    manager.sendToOutputs(0xFF, 0xFD, 0xFD);
    manager.pause(500);
    manager.sendToOutputs(0xC0, 0, 0xFD);
    // Adjacent gaps add up: the controllers are due at 500 + 700 + 100 = 1300 ms, and both go then
    // because no gap lies between them.
    manager.pause(700);
    manager.pause(100);
    manager.sendToOutputs(0xB0, 17, 1);
    manager.sendToOutputs(0xB0, 18, 2);
    // Nothing has been pumped yet: a message with no gap ahead of it is sent within the call
    // itself.
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{{0, 0xFF}}));
    runFor(1400);
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{
                              {0, 0xFF}, {500, 0xC0}, {1300, 0xB0}, {1300, 0xB0}}));
    EXPECT_EQ(rig.platform.sentBytes("KV5"),
              (Bytes{0xFF, 0xC0, 0, 0xB0, 17, 1, 0xB0, 18, 2}));
}

// A long text is being spoken when the user silences the instrument: what of the text still
// waits (notes and gaps, a running gap too) is dropped, so the silence goes out at once;
// a program change queued behind the text keeps its place and its own gap.
TEST_F(OutputScheduleTest, CancellingSpeechDropsOnlyTheSpokenNotesAndGaps)
{
    MidiDeviceManager& manager = *rig.manager;
    // Note 10 leaves at once. At 5 ms its 10 ms gap is still running, with notes 11 and 12 waiting
    // behind it.
    for (int code = 10; code < 13; ++code) {
        manager.sendSpokenToOutputs(0x90, code, 127);
        manager.spokenPause(10);
    }
    manager.sendToOutputs(0xFF, 0xFD, 0xFD);
    manager.pause(500);
    manager.sendToOutputs(0xC0, 4, 0xFD);
    manager.sendSpokenToOutputs(0x90, 20, 127);
    manager.spokenPause(100);
    runFor(5);
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{{0, 0x90}}));

    // This drops the rest of the running gap, notes 11 and 12 with their gaps, and note 20 with
    // its 100 ms. The reset, its 500 ms gap and the program change stay, and the controller sent
    // next joins behind them.
    manager.cancelSpoken();
    manager.sendToOutputs(0xB0, 123, 0);
    runFor(1);
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{{0, 0x90}, {6, 0xFF}}));
    // The reset left with the pump at 6 ms, and its gap counts from there: 6 + 500 = 506. The
    // controller shares that time because the spoken gap ahead of it is gone.
    runFor(600);
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{
                              {0, 0x90}, {6, 0xFF}, {506, 0xC0}, {506, 0xB0}}));
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0x90, 10, 127, 0xFF, 0xC0, 4, 0xB0, 123, 0}));
}

TEST_F(OutputScheduleTest, ClosingSendsWhatWaitsBehindAGap)
{
    MidiDeviceManager& manager = *rig.manager;
    manager.sendToOutputs(0xC0, 5, 0xFD);
    manager.pause(100);
    manager.sendToOutputs(0xB0, 120, 0);
    manager.sendToOutputs(0xB0, 123, 0);
    // Neither the clock nor the pump moves after queueing, so closing itself has to send the rest,
    // in order and without waiting out the 100 ms.
    manager.saveAndClose();
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xC0, 5, 0xB0, 120, 0, 0xB0, 123, 0}));
}

TEST_F(OutputScheduleTest, ScheduledCallRunsInTurnAndMaySendMore)
{
    MidiDeviceManager& manager = *rig.manager;
    std::vector<std::string> steps;
    EXPECT_TRUE(manager.output1().send(0xFF, 0xFD, 0xFD)); // a reset straight on the port
    manager.pause(700);
    manager.sendToOutputs(0xC0, 0, 0xFD);
    manager.pause(700);
    // The callback holds a place in the queue like a message and is due at 700 + 700 = 1400 ms.
    // What it queues from inside follows it, and its own gap starts then, so "done" comes at 2100
    // ms.
    manager.afterScheduled([&] {
        steps.push_back("reselect");
        manager.sendToOutputs(0xC0, 9, 0xFD);
        manager.pause(700);
        manager.afterScheduled([&] { steps.push_back("done"); });
    });
    runFor(1399);
    EXPECT_TRUE(steps.empty());
    runFor(1);
    EXPECT_EQ(steps, std::vector<std::string>{"reselect"});
    runFor(699);
    EXPECT_EQ(steps, std::vector<std::string>{"reselect"});
    runFor(1);
    EXPECT_EQ(steps, (std::vector<std::string>{"reselect", "done"}));
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{
                              {0, 0xFF}, {700, 0xC0}, {1400, 0xC0}}));
}

TEST_F(OutputScheduleTest, LatePumpKeepsAtLeastTheSpacing)
{
    MidiDeviceManager& manager = *rig.manager;
    manager.pause(10);
    manager.sendToOutputs(0x90, 60, 100);
    manager.pause(10);
    manager.sendToOutputs(0x80, 60, 0);
    rig.clock.advanceMilliseconds(25); // the timer came late
    rig.pump();
    runFor(20);
    // The first message was due at 10 ms but went at 25. The next gap counts from the actual
    // sending, giving 35; counted from the planned time, both would leave together.
    EXPECT_EQ(timeline(), (std::vector<std::pair<uint64_t, int>>{{25, 0x90}, {35, 0x80}}));
}

TEST_F(OutputScheduleTest, RealTimeBytesAreNeverHeldBack)
{
    MidiDeviceManager& manager = *rig.manager;
    manager.pause(100);
    manager.sendToOutputs(0xC0, 5, 0xFD);
    manager.sendToOutputs(0xF8, 0xFD, 0xFD);
    manager.sendToOutputs(0xFE, 0xFD, 0xFD);
    // Checked before the clock moves: both real-time bytes have overtaken the program change that
    // was queued ahead of them.
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xF8, 0xFE}));
    runFor(100);
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xF8, 0xFE, 0xC0, 5}));
}

TEST_F(OutputScheduleTest, QueueWaitsWhileAnUpdateRuns)
{
    MidiDeviceManager& manager = *rig.manager;
    manager.pause(10);
    manager.sendToOutputs(0xC0, 5, 0xFD);
    manager.setUpdateActive(true);
    // 50 ms is well past the 10 ms gap, so only the running update holds the message back. It is
    // kept, not dropped, and goes with a pump after the update ends.
    runFor(50);
    EXPECT_TRUE(rig.platform.sent().empty());
    manager.setUpdateActive(false);
    runFor(1);
    EXPECT_EQ(rig.platform.sentBytes("KV5"), (Bytes{0xC0, 5}));
}

// Counts the reports, so that a repeated one would show as well as a missing one.
class LongDoneCounter final : public LongMessageListener
{
public:
    void onLongMessageDone() override { ++mDone; }
    int mDone = 0;
};

TEST_F(OutputScheduleTest, LongPieceIsDoneNoEarlierThanTheWireAllows)
{
    MidiDeviceManager& manager = *rig.manager;
    LongDoneCounter counter;
    manager.setLongMessageListener(&counter);
    std::vector<uint8_t> piece(256, 0x11);
    piece[0] = 0xF0;
    ASSERT_TRUE(manager.sendLongOnOutput1(piece.data(), piece.size()));
    EXPECT_TRUE(manager.isLongMessageInFlight());
    // 256 bytes at 320 us are 81.92 ms on the wire.
    rig.clock.advanceMicroseconds(81'919);
    rig.pump();
    EXPECT_EQ(counter.mDone, 0);
    rig.clock.advanceMicroseconds(1);
    rig.pump();
    EXPECT_EQ(counter.mDone, 1);
    EXPECT_FALSE(manager.isLongMessageInFlight());
    EXPECT_EQ(rig.platform.sentBytes("KV5"), piece);
}

TEST_F(OutputScheduleTest, LongPieceWaitsForThePlatformsReport)
{
    MidiDeviceManager& manager = *rig.manager;
    LongDoneCounter counter;
    manager.setLongMessageListener(&counter);
    rig.platform.setHoldLongDone(true);
    const uint8_t piece[] = {0x01, 0x02, 0xF7};
    ASSERT_TRUE(manager.sendLongOnOutput1(piece, 3));
    // Three bytes need only 960 us on the wire, so after 10 ms the platform's report is all that
    // is missing. Both conditions must hold before the listener is told.
    runFor(10);
    EXPECT_EQ(counter.mDone, 0);
    rig.platform.completeLongMessages();
    rig.pump();
    EXPECT_EQ(counter.mDone, 1);
}

// A receiver that runs a nested event loop (a message box) whose timer pumps again.
class PumpingBridge final : public DlgBridge
{
public:
    explicit PumpingBridge(MidiRig& rig) : mRig(rig) {}
    void noteOn(int note, int, bool&) override
    {
        mNotes.push_back(note);
        mRig.pump();
    }
    void noteOff(int, int, bool&) override {}
    void allNotesOff() override {}
    void repaint() override {}
    MidiRig& mRig;
    std::vector<int> mNotes;
};

TEST_F(OutputScheduleTest, NestedPumpLeavesTheWorkToTheOuterOne)
{
    // Position 0 would mean no device. openInput() takes a port index counted from 0, so 0 is
    // input 1.
    rig.input1.setPosition(1); // "Keys"
    rig.manager->openInput(0);
    PumpingBridge bridge(rig);
    MidiRouter router(*rig.manager);
    router.setDlgBridge(&bridge);
    rig.manager->setIncomingHandler(&router);
    int calls = 0;
    rig.manager->afterScheduled([&] {
        ++calls;
        rig.pump();
    });
    rig.manager->afterScheduled([&] { ++calls; });
    for (uint8_t note = 60; note < 64; ++note) {
        rig.platform.inject("Keys", {0x90, note, 100});
    }
    // Each noteOn() and the first callback pump again from within. Still, every note must arrive
    // once and in order, and each callback must run exactly once.
    rig.pump();
    EXPECT_EQ(bridge.mNotes, (std::vector<int>{60, 61, 62, 63}));
    EXPECT_EQ(calls, 2);
}

TEST(WirePacerTest, PiecesQueueBehindEachOtherOnTheWire)
{
    WirePacer pacer;
    // book() takes the current time and a byte count and returns when the last byte has crossed,
    // at 320 us a byte. The first piece occupies the wire until 4200, so the second, booked at
    // 2000, ends at 7400.
    EXPECT_EQ(pacer.book(1000, 10), 1000u + 3200u);
    // Handed on before the first has crossed: it follows it on the wire.
    EXPECT_EQ(pacer.book(2000, 10), 4200u + 3200u);
    // After an idle wire it starts at once.
    EXPECT_EQ(pacer.book(100'000, 1), 100'320u);
}

} // namespace
