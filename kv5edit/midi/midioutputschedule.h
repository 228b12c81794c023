#pragma once
// The ordered output schedule: messages for the instrument and the gaps it needs between
// them (after a reset, between program changes, ...). A gap holds back every message
// behind it, so messages keep their order and at least their spacing, while the window
// keeps working. Whoever owns the schedule sends real-time bytes past it.
#include <cstdint>
#include <deque>
#include <functional>

class MidiOutputSchedule
{
public:
    using SendFunction = std::function<void(int status, int data1, int data2)>;

    // true when a message offered now may go out at once: nothing waits and no gap runs.
    [[nodiscard]] bool isClear(uint64_t nowMicroseconds) const;
    // Queues a message behind everything already scheduled.
    void enqueue(int status, int data1, int data2);
    // Schedules a gap of at least milliseconds after everything already scheduled.
    void pause(int milliseconds, uint64_t nowMicroseconds);
    // Schedules a call after everything already scheduled (with nothing waiting, it runs at
    // the next pump). It may send and pause again: what it schedules goes to the end.
    void enqueueCall(std::function<void()> call);
    // Sends, in order, every message that is due at this time.
    void pump(uint64_t nowMicroseconds, const SendFunction& send);
    // Sends everything still waiting, in order, without its gaps: for the moment the ports
    // close, when a message held back would otherwise never reach the instrument.
    void flush(const SendFunction& send);

    [[nodiscard]] bool isEmpty() const { return mItems.empty() && !mGapRunning; }
    [[nodiscard]] size_t waitingCount() const { return mItems.size(); }
    void clear();

private:
    struct Item
    {
        bool isGap = false;
        int status = 0;
        int data1 = 0;
        int data2 = 0;
        uint64_t gapMicroseconds = 0;
        std::function<void()> call;
    };

    std::deque<Item> mItems;
    bool mGapRunning = false;
    uint64_t mGapEnd = 0;
};
