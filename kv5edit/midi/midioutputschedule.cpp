/*
 * Keeps messages, gaps and calls in one queue and releases them against the time the caller passes
 * in. pump works from the front and stops at the first entry whose time has not come, so nothing
 * behind it can overtake. mCursor ties the steps together: sends and calls set it, a gap is
 * measured from it, and the gap's end becomes its next value. A message sent past the queue has to
 * be reported through markSent, or the next gap ignores its latency.
 */
#include "midi/midioutputschedule.h"

#include <algorithm>
#include <utility>

void MidiOutputSchedule::setTiming(uint64_t leadMicroseconds, uint64_t asapLatencyMicroseconds)
{
    mLead = leadMicroseconds;
    mAsapLatency = asapLatencyMicroseconds;
}

bool MidiOutputSchedule::isClear(uint64_t nowMicroseconds) const
{
    // A gap that has run out stays marked as running until the next pump, so its end is compared
    // as well.
    return mItems.empty() && (!mGapRunning || nowMicroseconds >= mGapEnd) &&
           mOrderFloor <= nowMicroseconds;
}

void MidiOutputSchedule::markSent(uint64_t nowMicroseconds)
{
    mCursor = std::max(mCursor, nowMicroseconds + mAsapLatency);
}

void MidiOutputSchedule::enqueue(int status, int data1, int data2, uint8_t flags, uint64_t due)
{
    Item item;
    item.status = status;
    item.data1 = data1;
    item.data2 = data2;
    item.flags = flags;
    item.due = due;
    mItems.push_back(item);
}

void MidiOutputSchedule::enqueueCall(std::function<void()> call)
{
    Item item;
    item.call = std::move(call);
    mItems.push_back(std::move(item));
}

void MidiOutputSchedule::pause(int milliseconds, uint64_t nowMicroseconds, uint8_t flags)
{
    if (milliseconds <= 0) {
        return;
    }
    const uint64_t length = static_cast<uint64_t>(milliseconds) * 1000;
    // Behind waiting entries the gap's start is still unknown, so only its length is queued and
    // pump works out the end.
    if (!mItems.empty()) {
        Item item;
        item.isGap = true;
        item.gapMicroseconds = length;
        item.flags = flags;
        mItems.push_back(item);
        return;
    }
    if (mGapRunning && nowMicroseconds < mGapEnd) {
        mGapEnd += length; // gaps in a row add up
        // Only flags shared by all joined gaps survive: a spoken gap extended by a plain one is no
        // longer dropped with the speech.
        mGapFlags &= flags;
        return;
    }
    // A message released ahead of its time counts from when it is due.
    mGapRunning = true;
    mGapFlags = flags;
    mGapEnd = std::max(nowMicroseconds, mCursor) + length;
}

void MidiOutputSchedule::pump(uint64_t nowMicroseconds, const TimedSendFunction& send)
{
    const uint64_t horizon = nowMicroseconds + mLead;
    for (;;) {
        if (mGapRunning) {
            if (horizon < mGapEnd) {
                return;
            }
            mGapRunning = false;
            mCursor = mGapEnd;
        }
        if (mItems.empty()) {
            return;
        }
        Item& front = mItems.front();
        if (front.isGap) {
            mGapRunning = true;
            mGapFlags = front.flags;
            // With a lead of 20000 and a latency of 5000, a message sent at 100000 puts the cursor
            // at 105000. A 10 ms gap then ends at 115000, within the horizon of 120000, so the
            // next message leaves in the same pump, due at 115000.
            mGapEnd = mCursor + front.gapMicroseconds;
            mItems.pop_front();
            continue;
        }
        if (front.call) {
            // A call runs on time, never ahead: what it sends follows what came before.
            if (mCursor > nowMicroseconds) {
                return;
            }
            Item item = std::move(front);
            // Removed before it runs, because the call may itself change the queue; popping
            // afterwards could hit another entry.
            mItems.pop_front();
            mCursor = nowMicroseconds;
            item.call();
            continue;
        }
        const uint64_t due = std::max({mCursor, nowMicroseconds, front.due});
        if (due > horizon) {
            return;
        }
        const Item item = std::move(front);
        mItems.pop_front();
        if (due <= nowMicroseconds) {
            mCursor = nowMicroseconds + mAsapLatency;
            send(item.status, item.data1, item.data2, 0, item.flags);
        } else {
            mCursor = due;
            // Keeps isClear false until this time has passed, so a message offered meanwhile does
            // not go out before this one.
            mOrderFloor = due;
            send(item.status, item.data1, item.data2, due, item.flags);
        }
    }
}

void MidiOutputSchedule::pump(uint64_t nowMicroseconds, const SendFunction& send)
{
    pump(nowMicroseconds, [&send](int status, int data1, int data2, uint64_t, uint8_t) {
        send(status, data1, data2);
    });
}

void MidiOutputSchedule::flush(uint64_t nowMicroseconds, const TimedSendFunction& send)
{
    mGapRunning = false;
    // Entries that a call appends while this runs are sent too, since the loop ends only on an
    // empty queue.
    while (!mItems.empty()) {
        Item item = std::move(mItems.front());
        mItems.pop_front();
        if (item.isGap) {
            continue;
        }
        if (item.call) {
            item.call();
        } else {
            send(item.status, item.data1, item.data2, 0, item.flags);
        }
    }
    mCursor = std::max(mCursor, nowMicroseconds);
}

void MidiOutputSchedule::flush(const SendFunction& send)
{
    flush(0, [&send](int status, int data1, int data2, uint64_t, uint8_t) {
        send(status, data1, data2);
    });
}

void MidiOutputSchedule::dropSongNotes()
{
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [](const Item& item) {
                                    return !item.isGap && !item.call &&
                                           (item.flags & kSongNote) != 0;
                                }),
                 mItems.end());
}

void MidiOutputSchedule::dropFlagged(uint8_t flags)
{
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [flags](const Item& item) {
                                    return !item.call && (item.flags & flags) != 0;
                                }),
                 mItems.end());
    if (mGapRunning && (mGapFlags & flags) != 0) {
        mGapRunning = false;
    }
}

void MidiOutputSchedule::dropMessages()
{
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [](const Item& item) { return !item.call; }),
                 mItems.end());
    mGapRunning = false;
    // The dropped messages no longer count, so the next gap starts from the current time and
    // isClear is not held back.
    mCursor = 0;
    mOrderFloor = 0;
}

void MidiOutputSchedule::clear()
{
    mItems.clear();
    mGapRunning = false;
    mGapEnd = 0;
    mCursor = 0;
    mOrderFloor = 0;
}
