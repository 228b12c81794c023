#include "midi/laneclock.h"
#include "midi/lanetimemap.h"
#include "midi/midilane.h"
#include "midi/spscring.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr MidiHandle kIn1 = 11;
constexpr MidiHandle kIn2 = 12;
constexpr MidiHandle kOut1 = 21;
constexpr MidiHandle kOut2 = 22;
constexpr uint64_t kRate = 48000;
constexpr uint32_t kPeriod = 64;

struct Written
{
    MidiHandle handle;
    uint64_t frame; // cycle start + offset
    std::vector<uint8_t> bytes;
};

class RecordingWriter final : public LaneWriter
{
public:
    bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length) override
    {
        if (refuse) {
            return false;
        }
        mWritten.push_back({output, mCycleStart + offset, {bytes, bytes + length}});
        return true;
    }
    std::vector<Written> on(MidiHandle handle) const
    {
        std::vector<Written> result;
        for (const Written& w : mWritten) {
            if (w.handle == handle) {
                result.push_back(w);
            }
        }
        return result;
    }
    uint64_t mCycleStart = 0;
    std::vector<Written> mWritten;
    bool refuse = false;
};

LaneRules standardRules()
{
    LaneRules rules;
    rules.inputs[0] = {kIn1, -1, 1};
    rules.inputs[1] = {kIn2, -1, 1};
    rules.outputs[0] = {kOut1, 2};
    rules.outputs[1] = {kOut2, 9};
    return rules;
}

LaneInput input(MidiHandle handle, uint32_t offset, std::vector<uint8_t> bytes)
{
    LaneInput in;
    in.handle = handle;
    in.offset = offset;
    in.length = static_cast<uint8_t>(bytes.size());
    for (size_t i = 0; i < bytes.size() && i < 3; ++i) {
        in.bytes[i] = bytes[i];
    }
    return in;
}

// Runs the lane cycle by cycle at 48 kHz with 64 frames, the steady clock in step with the
// frames (frame 0 at 1 s).
class LaneRig
{
public:
    LaneRig() { lane.publish(standardRules()); }

    static uint64_t microsecondsOf(uint64_t frame) { return 1'000'000 + frame * 1'000'000 / kRate; }

    void cycle(std::vector<LaneInput> inputs = {})
    {
        LaneCycle c;
        c.start = frame;
        c.length = kPeriod;
        c.unitsPerSecond = kRate;
        c.startMicroseconds = microsecondsOf(frame);
        writer.mCycleStart = frame;
        lane.process(c, inputs, writer);
        frame += kPeriod;
    }
    void runFrames(uint64_t frames)
    {
        const uint64_t until = frame + frames;
        while (frame < until) {
            cycle();
        }
    }
    std::vector<LaneReport> reports()
    {
        std::vector<LaneReport> taken;
        lane.takeReports(taken);
        return taken;
    }

    MidiLane lane{kRate};
    RecordingWriter writer;
    uint64_t frame = 0;
};

// ---- Clock and time map ----

TEST(LaneClockTest, TicksFallAtExactPositionsAndTheMeanTempoIsExact)
{
    struct Case
    {
        uint64_t rate;
        int tempo;
    };
    for (const Case c : {Case{48000, 130}, Case{44100, 120}, Case{48000, 30}, Case{96000, 300},
                         Case{1'000'000, 130}}) {
        LaneClock clock(c.rate);
        clock.start(1000, c.tempo);
        const uint64_t num = c.rate * 60;
        const uint64_t den = static_cast<uint64_t>(c.tempo) * 24;
        uint64_t previous = 1000;
        for (uint64_t n = 1; n <= 2000; ++n) {
            const uint64_t tick = clock.nextTick();
            ASSERT_EQ(tick, 1000 + n * num / den) << c.rate << " " << c.tempo << " tick " << n;
            const uint64_t interval = tick - previous;
            // Every interval is the period rounded down or up.
            ASSERT_TRUE(interval == num / den || interval == num / den + 1) << interval;
            previous = tick;
            clock.advance();
        }
    }
}

TEST(LaneClockTest, ATempoChangeKeepsTheNextTickAndRewindingFindsTheFirstTickAtOrAfter)
{
    LaneClock clock(48000);
    clock.start(0, 130);
    clock.advance(); // tick 1 written
    const uint64_t next = clock.nextTick();
    clock.setTempo(60);
    EXPECT_EQ(clock.nextTick(), next);
    clock.advance();
    EXPECT_EQ(clock.nextTick(), next + 2000); // 48000 * 60 / (60 * 24)
    clock.advance();
    clock.advance();
    // A backend that scheduled ahead takes back ticks from a time on.
    clock.rewindTo(next + 2001);
    EXPECT_EQ(clock.nextTick(), next + 4000);
    clock.rewindTo(next + 4000);
    EXPECT_EQ(clock.nextTick(), next + 4000);
    clock.rewindTo(0);
    EXPECT_EQ(clock.nextTick(), next);
}

TEST(LaneTimeMapTest, FollowsJitterSlowlyAndJumpsAtOnce)
{
    LaneTimeMap map;
    EXPECT_FALSE(map.isValid());
    map.observe(48000, 1'000'000, 48000);
    EXPECT_EQ(map.unitsAt(1'500'000), 72000u);
    EXPECT_EQ(map.microsecondsAt(72000), 1'500'000u);
    // A wake-up 200 microseconds late moves the map by a small share of it only.
    map.observe(48064, 1'001'333 + 200, 48000);
    const double moved = static_cast<double>(map.unitsAt(2'000'000)) - 96000.0;
    EXPECT_LT(std::abs(moved), 1.0);
    // A server that started its frames again is followed at once.
    map.observe(0, 3'000'000, 48000);
    EXPECT_EQ(map.unitsAt(3'000'000), 0u);
    EXPECT_EQ(map.unitsAt(3'001'000), 48u);
}

// ---- Routing in the cycle ----

TEST(MidiLaneTest, IncomingMessagesAreRoutedInTheCycleTheyArrivedIn)
{
    struct Case
    {
        std::string name;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out1; // empty: nothing goes out
        uint8_t flags;
    };
    const uint8_t routed = LaneReport::kRouted | LaneReport::kAccepted;
    const std::vector<Case> cases = {
        {"note on", {0x90, 60, 100}, {0x92, 60, 100}, uint8_t(routed | LaneReport::kPlayed)},
        {"note off", {0x80, 60, 33}, {0x82, 60, 33}, uint8_t(routed | LaneReport::kPlayed)},
        {"note on velocity 0", {0x95, 61, 0}, {0x82, 61, 0}, uint8_t(routed | LaneReport::kPlayed)},
        {"poly pressure", {0xA3, 60, 20}, {0xA2, 60, 20}, routed},
        {"pitch bend", {0xE0, 1, 64}, {0xE2, 1, 64}, routed},
        {"active sensing", {0xFE}, {0xFE}, routed},
        {"channel pressure", {0xD0, 5}, {}, LaneReport::kRouted},
        {"controller", {0xB0, 73, 5}, {}, routed},
        {"program change", {0xC0, 7}, {}, routed},
        {"song position", {0xF2, 1, 2}, {}, routed},
        {"incomplete note", {0x90, 60}, {}, 0},
    };
    for (const Case& c : cases) {
        LaneRig rig;
        rig.cycle();
        rig.reports();
        rig.writer.mWritten.clear();
        rig.cycle({input(kIn1, 17, c.in)});
        const std::vector<Written> out1 = rig.writer.on(kOut1);
        if (c.out1.empty()) {
            EXPECT_TRUE(out1.empty()) << c.name;
        } else {
            ASSERT_EQ(out1.size(), 1u) << c.name;
            EXPECT_EQ(out1[0].bytes, c.out1) << c.name;
            EXPECT_EQ(out1[0].frame, 64u + 17) << c.name; // same cycle, same frame
            const std::vector<Written> out2 = rig.writer.on(kOut2);
            ASSERT_EQ(out2.size(), 1u) << c.name;
            EXPECT_EQ(out2[0].frame, 64u + 17) << c.name;
        }
        const std::vector<LaneReport> reports = rig.reports();
        if (c.name == "incomplete note") {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].flags, c.flags) << c.name;
        EXPECT_EQ(reports[0].handle, kIn1);
        EXPECT_EQ(reports[0].microseconds, LaneRig::microsecondsOf(64 + 17)) << c.name;
    }
}

TEST(MidiLaneTest, AHeldNoteIsNotStartedTwiceAndTheVelocityOverrideApplies)
{
    LaneRig rig;
    LaneRules rules = standardRules();
    rules.velocityOverride = true;
    rules.velocity = 90;
    rig.lane.publish(rules);
    rig.cycle({input(kIn1, 1, {0x90, 60, 100}), input(kIn2, 2, {0x90, 60, 50}),
               input(kIn1, 3, {0x80, 60, 0}), input(kIn1, 4, {0x90, 60, 10})});
    std::vector<std::vector<uint8_t>> out;
    for (const Written& w : rig.writer.on(kOut1)) {
        out.push_back(w.bytes);
    }
    EXPECT_EQ(out, (std::vector<std::vector<uint8_t>>{{0x92, 60, 90}, {0x82, 60, 0}, {0x92, 60, 90}}));
    const std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].flags & LaneReport::kPlayed, LaneReport::kPlayed);
    EXPECT_EQ(reports[0].message >> 16, 90u); // the window mirrors the velocity that went out
    EXPECT_EQ(reports[1].flags & LaneReport::kPlayed, 0); // held already
}

TEST(MidiLaneTest, ChannelRulesFilterAndDetectUntilTheUserChoosesAgain)
{
    LaneRig rig;
    LaneRules rules = standardRules();
    rules.inputs[0].channel = 16; // detect
    rules.inputs[1].channel = 3;
    rig.lane.publish(rules);
    rig.cycle({input(kIn1, 0, {0xF6}), input(kIn1, 1, {0x94, 60, 100}),
               input(kIn1, 2, {0x95, 61, 100}), input(kIn2, 3, {0x92, 62, 100}),
               input(kIn2, 4, {0x93, 63, 100})});
    std::vector<int> notes;
    for (const Written& w : rig.writer.on(kOut1)) {
        notes.push_back(w.bytes[1]);
    }
    // A system message leaves detect alone; the first note fixes channel 5; channel 6 is
    // dropped; input 2 takes only channel 4.
    EXPECT_EQ(notes, (std::vector<int>{60, 63}));
    const std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[1].flags & LaneReport::kDetected, LaneReport::kDetected);
    EXPECT_EQ(reports[2].flags & LaneReport::kAccepted, 0);

    // The window mirrors the detection in its rules (same epoch): nothing changes.
    rules.inputs[0].channel = 4;
    rig.lane.publish(rules);
    rig.cycle({input(kIn1, 0, {0x95, 64, 100})});
    // The user chooses detect again: a new epoch, and the next note's channel wins.
    rules.inputs[0].channel = 16;
    rules.inputs[0].epoch = 2;
    rig.lane.publish(rules);
    rig.writer.mWritten.clear();
    rig.cycle({input(kIn1, 0, {0x95, 65, 100})});
    ASSERT_EQ(rig.writer.on(kOut1).size(), 1u);
    EXPECT_EQ(rig.writer.on(kOut1)[0].bytes[1], 65);
}

TEST(MidiLaneTest, InputFromAPortTheRulesDoNotNameIsLeftToTheWindow)
{
    LaneRig rig;
    rig.cycle({input(99, 5, {0x90, 60, 100})});
    EXPECT_TRUE(rig.writer.mWritten.empty());
    const std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].flags, 0);
    EXPECT_EQ(reports[0].message, 0x643C90u);
}

TEST(MidiLaneTest, DuringAnUpdateNothingPassesAndTheFollowedClockIsKept)
{
    LaneRig rig;
    rig.cycle({input(kIn1, 0, {0xF8})}); // port 1 becomes the source
    LaneRules rules = standardRules();
    rules.updateActive = true;
    rig.lane.publish(rules);
    rig.writer.mWritten.clear();
    rig.reports();
    rig.cycle({input(kIn1, 0, {0x90, 60, 100}), input(kIn1, 1, {0xF8})});
    rig.runFrames(48000); // a second without clock
    EXPECT_TRUE(rig.writer.mWritten.empty());
    std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].flags & LaneReport::kBlocked, LaneReport::kBlocked);
    // After the update the watch starts again: the source goes 500 ms later, not at once.
    rig.lane.publish(standardRules());
    rig.runFrames(12800);
    EXPECT_TRUE(rig.reports().empty());
    rig.runFrames(12800);
    reports = rig.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, LaneReport::Kind::clockSource);
    EXPECT_EQ(reports[0].value, int(LaneClockSource::none));
}

// ---- Timed messages ----

TEST(MidiLaneTest, TimedMessagesGoOutAtTheirFrameInOrderAndLateOnesAtOnce)
{
    LaneRig rig;
    rig.cycle();
    // Due at frames 1000, 1000 (second), 130, and one that is already late.
    rig.lane.sendToOutputs(0xB0, 1, 1, LaneRig::microsecondsOf(1000));
    rig.lane.sendToOutputs(0xB0, 1, 2, LaneRig::microsecondsOf(1000));
    rig.lane.sendToOutputs(0xB0, 1, 3, LaneRig::microsecondsOf(130));
    rig.lane.sendToOutputs(0xB0, 1, 4, LaneRig::microsecondsOf(10));
    rig.runFrames(1100);
    const std::vector<Written> out = rig.writer.on(kOut1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bytes[2], 4);
    EXPECT_EQ(out[0].frame, 64u); // late: at the start of the next cycle
    EXPECT_EQ(out[1].bytes[2], 3);
    EXPECT_EQ(out[1].frame, 130u);
    EXPECT_EQ(out[2].bytes[2], 1);
    EXPECT_EQ(out[2].frame, 1000u);
    EXPECT_EQ(out[3].bytes[2], 2);
    EXPECT_EQ(out[3].frame, 1000u);
}

TEST(MidiLaneTest, TheWindowsNotesShareTheHeldTableAndCanBeTakenBack)
{
    LaneRig rig;
    rig.cycle();
    // The keyboard holds 60; the window's 60 is then not started twice.
    rig.cycle({input(kIn1, 0, {0x90, 60, 100})});
    rig.lane.sendToOutputs(0x90, 60, 70, 0, true);
    rig.lane.sendToOutputs(0x90, 62, 70, 0, true);
    // A song's notes ahead, taken back when it stops.
    rig.lane.sendToOutputs(0x90, 64, 70, LaneRig::microsecondsOf(5000), true, MidiLane::kTagSongs);
    rig.lane.sendToOutputs(0xB0, 7, 7, LaneRig::microsecondsOf(5000));
    rig.cycle();
    rig.lane.cancel(MidiLane::kTagSongs);
    rig.lane.clearHeldNotes();
    rig.lane.sendToOutputs(0x90, 60, 80, 0, true);
    rig.runFrames(6000);
    std::vector<std::vector<uint8_t>> out;
    for (const Written& w : rig.writer.on(kOut1)) {
        out.push_back(w.bytes);
    }
    EXPECT_EQ(out, (std::vector<std::vector<uint8_t>>{
                       {0x92, 60, 100}, {0x92, 62, 70}, {0x92, 60, 80}, {0xB2, 7, 7}}));
}

TEST(MidiLaneTest, FlushWritesEverythingWaitingAtOnce)
{
    LaneRig rig;
    rig.cycle();
    rig.lane.sendToOutputs(0xB0, 120, 0, LaneRig::microsecondsOf(48000));
    rig.lane.sendToHandle(kOut1, std::vector<uint8_t>{0xB5, 123, 0}.data(), 3,
                          LaneRig::microsecondsOf(96000));
    rig.lane.flush();
    rig.cycle();
    const std::vector<Written> out = rig.writer.on(kOut1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, 64u);
    EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0xB5, 123, 0}));
}

// ---- The editor's clock ----

TEST(MidiLaneTest, TheEditorsClockTicksAtExactFramesAndStopsSpeakingDuringAnUpdate)
{
    LaneRig rig;
    rig.cycle();
    const uint32_t sequence =
        rig.lane.setClockSource(LaneClockSource::editor, 130, LaneRig::microsecondsOf(100));
    rig.runFrames(48000 * 2);
    const std::vector<Written> ticks = rig.writer.on(kOut1);
    ASSERT_GE(ticks.size(), 100u);
    for (size_t n = 0; n < ticks.size(); ++n) {
        EXPECT_EQ(ticks[n].bytes, (std::vector<uint8_t>{0xF8}));
        ASSERT_EQ(ticks[n].frame, 100 + (n + 1) * 2'880'000 / 3120) << n;
    }
    const std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, int(LaneClockSource::editor));
    EXPECT_EQ(reports[0].sequence, sequence);

    LaneRules rules = standardRules();
    rules.updateActive = true;
    rig.lane.publish(rules);
    rig.writer.mWritten.clear();
    rig.runFrames(48000);
    EXPECT_TRUE(rig.writer.mWritten.empty());
    rig.lane.publish(standardRules());
    rig.runFrames(2000);
    const std::vector<Written> after = rig.writer.on(kOut1);
    ASSERT_FALSE(after.empty());
    // The clock kept its place through the update.
    EXPECT_EQ((after[0].frame - 100) * 3120 % 2'880'000 < 3120, true);
}

// The lane's thread held up (the system gave the processor to others, an interface's port
// taken back meanwhile): a few owed ticks go at once, late, none jumped over; more than that
// would be a burst that reads as a tempo many times faster, so the clock starts again from
// the first cycle after the hold-up, at its period.
TEST(MidiLaneTest, AClockHeldUpNeverBurstsTheTicksItOwes)
{
    // 130 BPM: a tick every 923.08 frames.
    const uint64_t period = 2'880'000 / 3120;
    struct Case
    {
        uint64_t stallFrames;
        bool startsAgain; // else the owed ticks keep their places
    };
    const Case cases[] = {
        {0, false},
        {2 * period, false},          // two or three ticks owed
        {4 * period + 10, false},     // four or five: the most written late
        {6 * period, true},
        {48000 / 2, true},            // half a second
        {48000 * 5, true},            // five seconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stallFrames);
        LaneRig rig;
        rig.cycle();
        rig.lane.setClockSource(LaneClockSource::editor, 130, LaneRig::microsecondsOf(100));
        rig.runFrames(48000);
        const size_t before = rig.writer.on(kOut1).size();
        rig.frame += c.stallFrames;
        const uint64_t back = rig.frame;
        rig.runFrames(48000);
        const std::vector<Written> all = rig.writer.on(kOut1);
        const std::vector<Written> after(all.begin() + static_cast<long>(before), all.end());
        ASSERT_GE(after.size(), 40u);
        size_t atOnce = 0;
        while (atOnce < after.size() && after[atOnce].frame == back) {
            ++atOnce;
        }
        EXPECT_LE(atOnce, LaneClock::kMostLateTicks + 1);
        for (size_t n = atOnce; n < after.size(); ++n) {
            if (c.startsAgain) {
                // From the first cycle after the hold-up, at the period.
                ASSERT_EQ(after[n].frame, back + n * 2'880'000 / 3120) << n;
            } else {
                // On the grid the clock started on.
                const uint64_t k = ((after[n].frame - 100) * 3120 + 1'440'000) / 2'880'000;
                ASSERT_EQ(after[n].frame, 100 + k * 2'880'000 / 3120) << n;
            }
        }
        if (c.startsAgain) {
            EXPECT_EQ(atOnce, 1u);
        }
    }
}

TEST(MidiLaneTest, AnIncomingClockIsFollowedFromItsPortAndGivenUpAfterHalfASecond)
{
    LaneRig rig;
    rig.cycle({input(kIn2, 3, {0xF8}), input(kIn1, 4, {0xF8}), input(kIn2, 9, {0xF8})});
    std::vector<uint64_t> frames;
    for (const Written& w : rig.writer.on(kOut1)) {
        frames.push_back(w.frame);
    }
    EXPECT_EQ(frames, (std::vector<uint64_t>{3, 9}));
    std::vector<LaneReport> reports = rig.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].kind, LaneReport::Kind::clockSource);
    EXPECT_EQ(reports[0].value, int(LaneClockSource::port2));
    rig.runFrames(24000 - 64);
    EXPECT_TRUE(rig.reports().empty());
    rig.runFrames(128);
    reports = rig.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, int(LaneClockSource::none));
}

// ---- Firmware pieces ----

TEST(MidiLaneTest, PiecesArePacedAtTheWiresSpeedAndReportedWhenTheyHaveCrossedIt)
{
    LaneRig rig;
    rig.cycle();
    std::vector<uint8_t> piece(256, 0x11);
    piece[0] = 0xF0;
    ASSERT_TRUE(rig.lane.sendPiece(kOut1, piece.data(), piece.size()));
    // 256 bytes at 320 microseconds: 81.92 ms, 3932.16 frames.
    uint64_t doneAt = 0;
    for (int c = 0; c < 100 && doneAt == 0; ++c) {
        rig.cycle();
        for (const LaneReport& r : rig.reports()) {
            if (r.kind == LaneReport::Kind::pieceDone) {
                EXPECT_EQ(r.value, 0);
                doneAt = rig.frame;
            }
        }
    }
    const std::vector<Written> out = rig.writer.on(kOut1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, 64u);
    // Reported in the cycle before the one the wire end falls in (rig.frame is the start of
    // the next cycle after the report).
    EXPECT_GE(doneAt + kPeriod, 64u + 3933);
    EXPECT_LT(doneAt, 64u + 3933);
    // The next piece, handed over at once, starts at the very frame the wire is free.
    ASSERT_TRUE(rig.lane.sendPiece(kOut1, piece.data() + 1, 100));
    rig.cycle();
    ASSERT_EQ(rig.writer.on(kOut1).size(), 2u);
    EXPECT_EQ(rig.writer.on(kOut1)[1].frame, 64u + 3933);

    rig.writer.refuse = true;
    ASSERT_TRUE(rig.lane.sendPiece(kOut1, piece.data(), 10));
    rig.runFrames(8000);
    bool failed = false;
    for (const LaneReport& r : rig.reports()) {
        failed = failed || (r.kind == LaneReport::Kind::pieceDone && r.value == 1);
    }
    EXPECT_TRUE(failed);
}

// A piece refused because the command ring was full (a window that handed over a burst)
// leaves nothing behind: the next upload's first piece is its own, written and reported.
TEST(MidiLaneTest, ARefusedPieceLeavesNothingForTheNextUpload)
{
    struct Case
    {
        const char* name;
        size_t commandsLeft; // commands the lane takes before the next upload's piece
    };
    const Case cases[] = {{"all", MidiLane::kCommandCapacity}, {"none", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        rig.cycle();
        while (rig.lane.clearHeldNotes()) {
        }
        std::vector<uint8_t> refused(100, 0x22);
        refused[0] = 0xF0;
        EXPECT_FALSE(rig.lane.sendPiece(kOut1, refused.data(), refused.size()));
        if (c.commandsLeft > 0) {
            rig.cycle();
        }
        rig.cycle();
        std::vector<uint8_t> next(50, 0x33);
        next[0] = 0xF0;
        ASSERT_TRUE(rig.lane.sendPiece(kOut2, next.data(), next.size()));
        bool done = false;
        for (int i = 0; i < 200 && !done; ++i) {
            rig.cycle();
            for (const LaneReport& r : rig.reports()) {
                if (r.kind == LaneReport::Kind::pieceDone) {
                    EXPECT_EQ(r.handle, kOut2);
                    EXPECT_EQ(r.value, 0);
                    done = true;
                }
            }
        }
        EXPECT_TRUE(done);
        EXPECT_TRUE(rig.writer.on(kOut1).empty());
        ASSERT_EQ(rig.writer.on(kOut2).size(), 1u);
        EXPECT_EQ(rig.writer.on(kOut2)[0].bytes, next);
    }
}

TEST(MidiLaneTest, ReportsThatFindNoRoomAreCountedAndSaidLater)
{
    LaneRig rig;
    std::vector<LaneInput> burst;
    for (int i = 0; i < 60; ++i) {
        burst.push_back(input(kIn1, 0, {0xB0, 73, 5}));
    }
    for (size_t n = 0; n < MidiLane::kReportCapacity / 60 + 2; ++n) {
        rig.cycle(burst);
    }
    const std::vector<LaneReport> first = rig.reports();
    EXPECT_EQ(first.size(), MidiLane::kReportCapacity);
    rig.cycle();
    rig.cycle({input(kIn1, 0, {0xB0, 73, 6})});
    const std::vector<LaneReport> later = rig.reports();
    // The burst's last value of the controller was kept aside, and comes before the newer.
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0].kind, LaneReport::Kind::lost);
    EXPECT_GT(later[0].value, 0);
    EXPECT_EQ(later[1].message, 0x0549B0u);
    EXPECT_EQ(later[2].message, 0x0649B0u);
}

// A flood faster than the window takes it thins what it may and keeps the last word: the
// final value of every controller, the last event of every key, the last program change.
TEST(MidiLaneTest, AFloodLosesNeitherAFinalValueNorANoteOffNorAProgramChange)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<uint8_t>(int i)> message; // the i-th of 20,000
    };
    const Case cases[] = {
        {"controller 73 sweeping, ending at 85",
         [](int i) { return std::vector<uint8_t>{0xB0, 73, uint8_t((i + 54) % 128)}; }},
        {"notes on and off over the keyboard",
         [](int i) {
             return std::vector<uint8_t>{uint8_t(i % 2 == 0 ? 0x90 : 0x80), uint8_t(i / 2 % 88 + 21),
                                         uint8_t(i % 2 == 0 ? 100 : 0)};
         }},
        {"controllers with a program change among them and last",
         [](int i) {
             if (i == 10'000 || i == 19'999) {
                 return std::vector<uint8_t>{0xC0, uint8_t(i == 10'000 ? 3 : 9)};
             }
             return std::vector<uint8_t>{0xB0, uint8_t(i % 5 + 70), uint8_t(i % 128)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaneRig rig;
        rig.cycle();
        (void)rig.reports();
        // The whole flood arrives while the window is busy elsewhere.
        constexpr int kCount = 20'000;
        std::map<uint32_t, uint32_t> sent; // the last message by status and first data byte
        for (int i = 0; i < kCount;) {
            std::vector<LaneInput> burst;
            for (int n = 0; n < 1000 && i < kCount; ++n, ++i) {
                const std::vector<uint8_t> bytes = c.message(i);
                burst.push_back(input(kIn1, 0, bytes));
                const uint32_t kind = (bytes[0] & 0xF0) == 0x80 ? 0x90u : bytes[0];
                const uint32_t key = kind == 0xC0 ? 0xC0u : kind | uint32_t{bytes[1]} << 8;
                sent[key] = bytes[0] | uint32_t{bytes[1]} << 8 |
                            (bytes.size() > 2 ? uint32_t{bytes[2]} << 16 : 0);
            }
            rig.cycle(burst);
        }
        // Then the window catches up, a cycle at a time.
        std::vector<LaneReport> all;
        for (int n = 0; n < 10; ++n) {
            for (const LaneReport& r : rig.reports()) {
                all.push_back(r);
            }
            rig.cycle();
        }
        std::map<uint32_t, uint32_t> heard;
        int lost = 0;
        for (const LaneReport& r : all) {
            if (r.kind == LaneReport::Kind::lost) {
                ++lost;
                continue;
            }
            const uint32_t status = r.message & 0xFF;
            const uint32_t kind = (status & 0xF0) == 0x80 ? 0x90u : status;
            const uint32_t key = kind == 0xC0 ? 0xC0u : kind | (r.message & 0xFF00);
            heard[key] = r.message;
        }
        EXPECT_EQ(lost, 1); // said once for the flood
        EXPECT_EQ(heard, sent);
    }
}

// ---- Between threads (ThreadSanitizer watches these) ----

TEST(SpscRingTest, OneProducerAndOneConsumerHammeringIt)
{
    SpscRing<uint64_t, 64> ring;
    constexpr uint64_t kCount = 200'000;
    std::thread producer([&ring] {
        for (uint64_t i = 0; i < kCount;) {
            if (ring.push(i)) {
                ++i;
            }
        }
    });
    uint64_t expected = 0;
    while (expected < kCount) {
        uint64_t value = 0;
        if (ring.pop(value)) {
            ASSERT_EQ(value, expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
}

TEST(MidiLaneTest, TheWindowAndTheLaneThreadHammerCommandsRulesAndReports)
{
    MidiLane lane(kRate);
    lane.publish(standardRules());
    std::atomic<bool> stop{false};
    std::atomic<size_t> writtenCount{0};
    std::vector<uint8_t> written; // the lane thread's until it is joined
    std::thread rt([&] {
        class Writer final : public LaneWriter
        {
        public:
            Writer(std::vector<uint8_t>& out, std::atomic<size_t>& count) : mOut(out), mCount(count) {}
            bool write(MidiHandle output, uint32_t, const uint8_t* bytes, size_t) override
            {
                if (output == kOut1 && (bytes[0] & 0xF0) == 0xB0) {
                    mOut.push_back(bytes[2]);
                    mCount.store(mOut.size());
                }
                return true;
            }
            std::vector<uint8_t>& mOut;
            std::atomic<size_t>& mCount;
        } writer(written, writtenCount);
        uint64_t frame = 0;
        while (!stop.load()) {
            LaneCycle c;
            c.start = frame;
            c.length = kPeriod;
            c.startMicroseconds = LaneRig::microsecondsOf(frame);
            const LaneInput in = input(kIn1, 1, {0x90, static_cast<uint8_t>(frame % 128), 1});
            lane.process(c, std::span<const LaneInput>(&in, 1), writer);
            frame += kPeriod;
        }
        LaneCycle last;
        last.start = frame;
        last.length = kPeriod;
        lane.process(last, {}, writer); // takes what is left
    });
    size_t reports = 0;
    uint64_t lastLaneNow = 0;
    std::vector<LaneReport> taken;
    for (int i = 0; i < 20000; ++i) {
        while (!lane.sendToOutputs(0xB0, 1, static_cast<uint8_t>(i % 128), 0)) {
            std::this_thread::yield();
        }
        if (i % 100 == 0) {
            // Where the lane's clock stands, read while the lane moves it: it only goes on.
            const uint64_t laneNow = lane.laneMicroseconds(LaneRig::microsecondsOf(0));
            EXPECT_GE(laneNow, lastLaneNow);
            lastLaneNow = laneNow;
            LaneRules rules = standardRules();
            rules.velocity = i % 127 + 1;
            while (!lane.publish(rules)) {
                std::this_thread::yield();
            }
            lane.takeReports(taken);
            reports += taken.size();
        }
    }
    // Let the lane take the rest, then stop it. (Reports may be lost here: this side takes
    // them rarely, and a lost report is counted, never a command.)
    while (writtenCount.load() < 20000) {
        std::this_thread::yield();
        lane.takeReports(taken);
        reports += taken.size();
    }
    stop = true;
    rt.join();
    lane.takeReports(taken);
    ASSERT_EQ(written.size(), 20000u);
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(written[i], i % 128) << i;
    }
    EXPECT_GT(reports + taken.size(), 0u);
}

} // namespace
