#pragma once
// The ordered output schedule: messages for the instrument and the gaps it needs between
// them (after a reset, between program changes, between spoken allophones ...). A gap holds
// back every message behind it, so messages keep their order and at least their spacing,
// while the window keeps working. Whoever owns the schedule sends real-time bytes past it.
//
// Each message leaves with the time it is due: the end of the gap before it, or the moment
// it is released. Without timing (a backend that sends at once) a message is released when
// it is due. A backend with a real-time lane writes a message at its due time, so it is
// released up to a lead before, and a late window does not make it late; a message it is
// given for "now" reaches the wire within its next cycle, and a gap after such a message is
// counted from the end of that cycle, so that no gap comes out shorter on the wire.
#include <cstdint>
#include <deque>
#include <functional>

class MidiOutputSchedule
{
public:
    // Flags of a message, passed on as they are.
    static constexpr uint8_t kNote = 1;      // a played note (the held-note table counts it)
    static constexpr uint8_t kSongNote = 2;  // a test song's note: taken back when it stops
    static constexpr uint8_t kLaneTime = 4;  // due on the lane's own clock, not the steady one
    static constexpr uint8_t kSpoken = 8;    // a spoken allophone or its gap: dropped by silence

    using SendFunction = std::function<void(int status, int data1, int data2)>;
    using TimedSendFunction =
        std::function<void(int status, int data1, int data2, uint64_t due, uint8_t flags)>;

    // lead: how early a message may be released; asapLatency: how late a message sent "now"
    // may reach the wire. Both 0 (the start) for a backend that sends at once.
    void setTiming(uint64_t leadMicroseconds, uint64_t asapLatencyMicroseconds);
    // true when a message offered now may go out at once: nothing waits, no gap runs and
    // nothing released earlier is still due later.
    [[nodiscard]] bool isClear(uint64_t nowMicroseconds) const;
    // A message went out now past the schedule (it was clear): gaps count from it.
    void markSent(uint64_t nowMicroseconds);
    // Queues a message behind everything already scheduled. A due time (0: none) is the
    // earliest it may go; a gap before it may make it later.
    void enqueue(int status, int data1, int data2, uint8_t flags = 0, uint64_t due = 0);
    // Schedules a gap of at least milliseconds after everything already scheduled; flags
    // (kSpoken) mark whose gap it is.
    void pause(int milliseconds, uint64_t nowMicroseconds, uint8_t flags = 0);
    // Schedules a call after everything already scheduled (with nothing waiting, it runs at
    // the next pump), once what came before it is due. It may send and pause again: what it
    // schedules goes to the end.
    void enqueueCall(std::function<void()> call);
    // Releases, in order, every message due by now + lead, and runs the calls that are due.
    // A message due now or earlier leaves with due time 0 ("now").
    void pump(uint64_t nowMicroseconds, const TimedSendFunction& send);
    void pump(uint64_t nowMicroseconds, const SendFunction& send);
    // Sends everything still waiting, in order, without its gaps: for the moment the ports
    // close, when a message held back would otherwise never reach the instrument.
    void flush(uint64_t nowMicroseconds, const TimedSendFunction& send);
    void flush(const SendFunction& send);
    // Drops the test songs' notes that wait.
    void dropSongNotes();
    // Drops the messages and gaps that wait with any of the flags (a gap of them that runs
    // ends now); everything else keeps its order and its gaps.
    void dropFlagged(uint8_t flags);

    [[nodiscard]] bool isEmpty() const { return mItems.empty() && !mGapRunning; }
    [[nodiscard]] size_t waitingCount() const { return mItems.size(); }
    // Drops every message and gap that waits; calls stay, in order.
    void dropMessages();
    void clear();

private:
    struct Item
    {
        bool isGap = false;
        int status = 0;
        int data1 = 0;
        int data2 = 0;
        uint8_t flags = 0;
        uint64_t due = 0;
        uint64_t gapMicroseconds = 0;
        std::function<void()> call;
    };

    std::deque<Item> mItems;
    bool mGapRunning = false;
    uint64_t mGapEnd = 0;
    // The flags every gap that makes up the running one had.
    uint8_t mGapFlags = 0;
    // The time from which the next gap is measured: when the last message released reaches
    // the wire, the end of the last gap, or when the last call ran.
    uint64_t mCursor = 0;
    // The latest due time handed out ahead of time: nothing may overtake it.
    uint64_t mOrderFloor = 0;
    uint64_t mLead = 0;
    uint64_t mAsapLatency = 0;
};
