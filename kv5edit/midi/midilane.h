#pragma once
// The real-time lane: what must reach the instrument on time, run on the MIDI backend's own
// real-time thread (the JACK process callback, the ALSA input thread). It
//   - passes notes, polyphonic pressure, pitch bend, active sensing and the followed
//     external clock from the inputs to the outputs in the cycle they arrived in, by the
//     routing rules the window publishes (channels, detect, velocity override, the upload
//     gate), and keeps the table of held notes;
//   - runs the editor's timing clock at exact positions in its own time units;
//   - writes every message the window hands over at its due time, in order;
//   - paces the pieces of a firmware stream at the MIDI wire's 320 microseconds a byte and
//     says when each has crossed it;
//   - tells the window everything that arrived, in order, with its arrival time, and what it
//     did with it.
// The window's thread is the only producer of commands and the only consumer of reports;
// the lane's thread is the other end. The lane's thread never locks, allocates, logs or
// waits: commands and reports travel through fixed rings, the rules as immutable snapshots
// handed over in order with the commands.
#include "midi/laneclock.h"
#include "midi/lanetimedqueue.h"
#include "midi/lanetimemap.h"
#include "midi/midiplatform.h"
#include "midi/spscring.h"
#include "midi/wirepacer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// How the lane routes, as the window last published it. Channels as MidiPort keeps them:
// outputs 0..15; inputs -1 omni, 0..15, 16 detect.
struct LaneRules
{
    struct Input
    {
        MidiHandle handle = kNoMidiHandle;
        int channel = -1;
        // Changes whenever the port's device or the user's channel choice changes, so that
        // a channel the lane detected is forgotten then and only then.
        uint32_t epoch = 0;
        bool operator==(const Input&) const = default;
    };
    struct Output
    {
        MidiHandle handle = kNoMidiHandle;
        int channel = 0;
        bool operator==(const Output&) const = default;
    };
    std::array<Input, 2> inputs{};
    std::array<Output, 2> outputs{};
    // "use for MIDI in": incoming notes are played with the window's velocity.
    bool velocityOverride = false;
    int velocity = 127;
    // While a firmware update runs nothing passes, and the followed clock is not given up.
    bool updateActive = false;

    bool operator==(const LaneRules&) const = default;
};

// The clock sources, numbered as the sound page numbers them.
enum class LaneClockSource : int
{
    none = 0,
    editor = 1,
    port1 = 2,
    port2 = 3,
};

// What the lane tells the window.
struct LaneReport
{
    enum class Kind : uint8_t
    {
        input,       // a short message arrived
        pieceDone,   // the long piece on handle has crossed the wire
        clockSource, // the clock source changed (value), after source command `sequence`
        lost,        // the window was too slow: value reports were merged (the last value of
                     // each controller, key and channel kept) or dropped
    };
    // Flags of an input report.
    static constexpr uint8_t kRouted = 1;   // the lane did the routing; the window mirrors it
    static constexpr uint8_t kAccepted = 2; // the input's channel rule let it through
    static constexpr uint8_t kPlayed = 4;   // a note the lane put on the outputs
    static constexpr uint8_t kBlocked = 8;  // dropped: a firmware update runs
    static constexpr uint8_t kDetected = 16; // the input adopted the message's channel

    Kind kind = Kind::input;
    uint8_t flags = 0;
    MidiHandle handle = kNoMidiHandle;
    uint32_t message = 0;          // status | data1 << 8 | data2 << 16
    uint64_t microseconds = 0;     // when it arrived (or crossed the wire), steady clock
    int value = 0;
    uint32_t sequence = 0;
};

// Where the lane writes during a cycle: the backend's output ports. Offsets of one output
// never decrease within a cycle. false when the port could not take the message.
class LaneWriter
{
public:
    virtual ~LaneWriter() = default;
    virtual bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes,
                       size_t length) = 0;
    // The same, with what the message is (MidiLane's tags: kTagNone, kTagSongs, kTagClock,
    // kTagPiece). A backend that hands messages to the system ahead of their time (the ALSA
    // sequencer's queue) marks them with it, so that it can take them back.
    virtual bool writeTagged(MidiHandle output, uint32_t offset, const uint8_t* bytes,
                             size_t length, uint8_t tag)
    {
        (void)tag;
        return write(output, offset, bytes, length);
    }
    // Takes back what was handed to the system for later and has not gone out yet: the
    // messages with the tag (kTagAll: every one) due at or after from. The backend may move
    // from later (what it could not take back any more) and returns true when it took
    // anything back; the lane then writes its clock's ticks again from there. A backend that
    // writes only what falls due in the cycle has nothing to take back.
    virtual bool takeBack(uint8_t tag, uint64_t& from)
    {
        (void)tag;
        (void)from;
        return false;
    }
    // Whether the system has given back the last piece written to output (winmm hands a
    // long message's buffer back when its driver is done with it): a piece is reported done
    // only once it has crossed the wire and this says so, at the later of the two.
    virtual bool pieceHandedBack(MidiHandle output)
    {
        (void)output;
        return true;
    }
};

// One incoming short message of the cycle, at its offset.
struct LaneInput
{
    uint32_t offset = 0;
    MidiHandle handle = kNoMidiHandle;
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};

// The window in which a cycle writes: [start, start + length) in the lane's units.
struct LaneCycle
{
    uint64_t start = 0;
    uint32_t length = 0;
    uint64_t unitsPerSecond = 48000;
    // The steady clock's time at start, as well as the backend knows it.
    uint64_t startMicroseconds = 0;
    // How often the backend runs a cycle, in the lane's units, when it writes further ahead
    // than that (the ALSA sequencer's queue); 0: every length.
    uint32_t period = 0;
};

template <size_t Capacity>
class LaneReportRing;

class MidiLane
{
public:
    static constexpr size_t kCommandCapacity = 4096;
    static constexpr size_t kReportCapacity = 8192;
    static constexpr size_t kPendingCapacity = 2048;
    static constexpr size_t kMaxPiece = 1024;
    static constexpr uint64_t kWireMicrosecondsPerByte = WirePacer::kMicrosecondsPerByte;
    static constexpr uint8_t kTimingClock = 0xF8;
    static constexpr uint64_t kWatchdogMicroseconds = 500000;
    // Work items with a tag can be taken back together (the test songs when they stop).
    static constexpr uint8_t kTagNone = 0;
    static constexpr uint8_t kTagSongs = 1;
    static constexpr uint8_t kTagAll = 0xFF;
    // What the lane writes on its own: the editor's clock ticks and the pieces of a stream.
    static constexpr uint8_t kTagClock = 0xFE;
    static constexpr uint8_t kTagPiece = 0xFD;

    explicit MidiLane(uint64_t unitsPerSecond = 48000);
    ~MidiLane();
    MidiLane(const MidiLane&) = delete;
    MidiLane& operator=(const MidiLane&) = delete;

    // ---- The window's side. Every call returns at once; false when a ring was full. ----

    // The rules from the next command on.
    bool publish(const LaneRules& rules);
    // A message for both outputs, each with its channel, at a time of the steady clock
    // (0 or a time that has passed: as soon as possible). A note goes through the table of
    // held notes: a note-on for a held note sends nothing.
    bool sendToOutputs(uint8_t status, uint8_t data1, uint8_t data2, uint64_t dueMicroseconds,
                       bool isNote = false, uint8_t tag = kTagNone);
    // The same with a due time on the lane's own clock (see laneMicroseconds): what is timed
    // by that clock (a test song) lands on the exact frame, whatever the steady clock and
    // the backend's frames make of a second.
    bool sendToOutputsAtLaneTime(uint8_t status, uint8_t data1, uint8_t data2,
                                 uint64_t laneMicroseconds, bool isNote, uint8_t tag);
    // The lane's own clock: its units (frames) in microseconds at their nominal rate, now,
    // seen from the window (the start of the last cycle, carried on by the steady clock);
    // 0 before the first cycle. The instrument hears by this clock.
    [[nodiscard]] uint64_t laneMicroseconds(uint64_t steadyNowMicroseconds) const;
    // Bytes for one output as they are, at a time.
    bool sendToHandle(MidiHandle output, const uint8_t* bytes, size_t length,
                      uint64_t dueMicroseconds);
    // A piece of a system-exclusive stream (at most kMaxPiece bytes), written when the wire
    // is free after the previous one; pieceDone follows once it has crossed the wire.
    bool sendPiece(MidiHandle output, const uint8_t* bytes, size_t length);
    // The clock: the editor's own from now at the tempo, or none; tempo changes from the
    // next tick on. Returns the command's sequence number (0 when it could not be queued).
    uint32_t setClockSource(LaneClockSource source, int tempo, uint64_t nowMicroseconds);
    bool setClockTempo(int tempo);
    // The instrument was silenced: no note is held any more.
    bool clearHeldNotes();
    // Drops work not yet written: with kTagAll everything waiting, otherwise what carries
    // the tag.
    bool cancel(uint8_t tag);
    // Writes everything waiting at once, in order (the ports are about to close).
    bool flush();
    // Takes every report in order into reports (which is cleared first).
    void takeReports(std::vector<LaneReport>& reports);
    // How far ahead of its due time the window should hand over a timed message, so that a
    // late wake-up of the window does not make it late on the wire.
    [[nodiscard]] uint64_t leadMicroseconds() const
    {
        return mLeadMicroseconds.load(std::memory_order_relaxed);
    }
    // How long one cycle lasts: a message handed over for "now" is written within about
    // that long.
    [[nodiscard]] uint64_t cycleMicroseconds() const
    {
        return mCycleMicroseconds.load(std::memory_order_relaxed);
    }

    // ---- The lane's thread. ----

    // Called after reports were queued in a cycle (the backend wakes the window with it; it
    // must be safe on a real-time thread: an eventfd write, say).
    using WakeFunction = void (*)(void* context);
    void setWake(WakeFunction wake, void* context)
    {
        mWake = wake;
        mWakeContext = context;
    }
    // Called on the window's thread after each command it handed over, for a backend whose
    // thread sleeps until there is work (the ALSA input thread); set before the window sends.
    void setCommandWake(WakeFunction wake, void* context)
    {
        mCommandWake = wake;
        mCommandWakeContext = context;
    }
    // One cycle: inputs sorted by offset, every write through writer in time order.
    void process(const LaneCycle& cycle, std::span<const LaneInput> inputs, LaneWriter& writer);
    // The time map the last cycle used (for a backend that stamps other things).
    [[nodiscard]] const LaneTimeMap& timeMap() const { return mTimeMap; }
    // How many commands did not fit, messages a port refused and reports were lost.
    [[nodiscard]] uint64_t droppedCount() const { return mDropped.load(std::memory_order_relaxed); }
    // The window's side: how many of its sends found a ring full. A send refused for that
    // is the lane being busy, not the device gone.
    [[nodiscard]] uint64_t refusedForRoom() const { return mRefusedForRoom; }
    // How many messages the lane has written to output 1 (0) or output 2 (1) of the rules,
    // for the window's activity lights.
    [[nodiscard]] uint64_t outputWrites(size_t output) const
    {
        return mOutputWrites[output].load(std::memory_order_relaxed);
    }

private:
    enum class CommandKind : uint8_t
    {
        rules,
        toOutputs,
        toHandle,
        piece,
        clockSource,
        clockTempo,
        clearHeld,
        cancel,
        flush,
    };
    struct Command
    {
        CommandKind kind = CommandKind::toOutputs;
        uint8_t tag = kTagNone;
        uint8_t length = 0;
        bool isNote = false;
        std::array<uint8_t, 3> bytes{};
        MidiHandle handle = kNoMidiHandle;
        int value = 0;
        int tempo = 0;
        uint32_t sequence = 0;
        uint64_t microseconds = 0;
        bool laneTime = false; // microseconds are on the lane's own clock
        const LaneRules* rules = nullptr;
    };
    // A message waiting for its time.
    struct Pending
    {
        uint64_t time = 0;  // lane units
        uint64_t order = 0; // ties keep the order they were handed over in
        CommandKind kind = CommandKind::toOutputs;
        uint8_t tag = kTagNone;
        uint8_t length = 0;
        bool isNote = false;
        std::array<uint8_t, 3> bytes{};
        MidiHandle handle = kNoMidiHandle;
    };
    struct Piece
    {
        MidiHandle handle = kNoMidiHandle;
        uint32_t sequence = 0; // the same as its command's
        uint32_t length = 0;
        std::array<uint8_t, kMaxPiece> bytes{};
    };

    // Window side.
    bool pushCommand(const Command& command);
    void collectRules();
    void pieceDone(MidiHandle handle, bool crossed, uint64_t microseconds);

    // Lane side.
    void takeCommands(const LaneCycle& cycle, LaneWriter& writer);
    void applyCommand(const Command& command, const LaneCycle& cycle, LaneWriter& writer);
    bool addPending(const Pending& pending);
    [[nodiscard]] bool pendingEmpty() const { return mPending.empty(); }
    [[nodiscard]] const Pending& pendingFront() const { return mPending.front(); }
    void popPending() { mPending.pop(); }
    void cancelPending(uint8_t tag);
    void writePending(const Pending& pending, uint32_t offset, LaneWriter& writer);
    void writeToOutputs(const uint8_t* message, uint8_t length, bool isNote, uint32_t offset,
                        LaneWriter& writer, uint8_t tag = kTagNone);
    void takeBack(uint8_t tag, const LaneCycle& cycle, LaneWriter& writer);
    void changeTempo(int tempo, const LaneCycle& cycle, LaneWriter& writer);
    void routeInput(const LaneInput& input, const LaneCycle& cycle, LaneWriter& writer);
    void clockIn(int port, uint64_t time, const LaneCycle& cycle, LaneWriter& writer,
                 uint32_t offset);
    void changeClockSource(LaneClockSource source, uint64_t now);
    void report(const LaneReport& report);
    [[nodiscard]] uint64_t unitsOf(uint64_t microseconds, const LaneCycle& cycle) const;
    [[nodiscard]] uint64_t unitsFor(uint64_t microseconds, const LaneCycle& cycle) const;

    // Rings between the threads.
    SpscRing<Command, kCommandCapacity> mCommands;
    // Keeps the last word of a flood when the window falls behind (lanereportring.h).
    std::unique_ptr<LaneReportRing<kReportCapacity>> mReports;
    // Every rules snapshot the lane let go; as large as the command ring, so it cannot fill
    // while the window publishes (each publish collects first).
    SpscRing<const LaneRules*, 2 * kCommandCapacity> mRetiredRules;
    SpscRing<Piece, 4> mPieces;
    WakeFunction mWake = nullptr;
    void* mWakeContext = nullptr;
    WakeFunction mCommandWake = nullptr;
    void* mCommandWakeContext = nullptr;
    std::atomic<uint64_t> mDropped{0};
    std::array<std::atomic<uint64_t>, 2> mOutputWrites{};
    std::atomic<uint64_t> mLeadMicroseconds{20000};
    // The last cycle's start in units, its steady time and the units' rate, for the window
    // (a sequence lock: odd while the lane writes).
    std::atomic<uint64_t> mClockSequenceLock{0};
    std::atomic<uint64_t> mPublishedUnits{0};
    std::atomic<uint64_t> mPublishedMicroseconds{0};
    std::atomic<uint64_t> mPublishedRate{0};
    std::atomic<uint64_t> mCycleMicroseconds{1000};

    // Window side only.
    uint32_t mNextSequence = 1;
    uint32_t mNextPieceSequence = 1;
    uint64_t mRefusedForRoom = 0;
    mutable uint64_t mLastLaneMicroseconds = 0;

    // Lane side only.
    const LaneRules* mRules;
    std::array<uint32_t, 2> mDetectedEpoch{};
    std::array<int, 2> mDetectedChannel{-1, -1};
    std::array<uint8_t, 128> mHeld{};
    // A heap ordered by (time, order): the front is the next message due.
    LaneTimedQueue<Pending, kPendingCapacity> mPending;
    uint64_t mNextOrder = 0;
    LaneTimeMap mTimeMap;
    LaneClock mClock;
    LaneClockSource mClockSource = LaneClockSource::none;
    uint32_t mClockSequence = 0;
    uint64_t mLastClockIn = 0; // lane units
    bool mWasUpdateActive = false;
    // The piece waiting for the wire or on it.
    Piece mPiece{};
    bool mPieceWaiting = false;
    bool mPieceOnWire = false;
    bool mPieceHeldBack = false; // it crossed the wire, the system still has it
    uint64_t mPieceTime = 0; // lane units: where the waiting piece goes
    uint64_t mWireFree = 0; // lane units: where the last piece written has crossed the wire
    bool mReported = false;
};
