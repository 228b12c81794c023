#include "midi/midioutputschedule.h"

#include <utility>

bool MidiOutputSchedule::isClear(uint64_t nowMicroseconds) const
{
    return mItems.empty() && (!mGapRunning || nowMicroseconds >= mGapEnd);
}

void MidiOutputSchedule::enqueue(int status, int data1, int data2)
{
    Item item;
    item.status = status;
    item.data1 = data1;
    item.data2 = data2;
    mItems.push_back(item);
}

void MidiOutputSchedule::enqueueCall(std::function<void()> call)
{
    Item item;
    item.call = std::move(call);
    mItems.push_back(std::move(item));
}

void MidiOutputSchedule::pause(int milliseconds, uint64_t nowMicroseconds)
{
    if (milliseconds <= 0) {
        return;
    }
    const uint64_t length = static_cast<uint64_t>(milliseconds) * 1000;
    if (!mItems.empty()) {
        Item item;
        item.isGap = true;
        item.gapMicroseconds = length;
        mItems.push_back(item);
        return;
    }
    if (mGapRunning && nowMicroseconds < mGapEnd) {
        mGapEnd += length; // gaps in a row add up
        return;
    }
    mGapRunning = true;
    mGapEnd = nowMicroseconds + length;
}

void MidiOutputSchedule::pump(uint64_t nowMicroseconds, const SendFunction& send)
{
    // The time from which the next gap is measured: the end of the previous gap, or the
    // moment the previous message went out.
    uint64_t cursor = nowMicroseconds;
    for (;;) {
        if (mGapRunning) {
            if (nowMicroseconds < mGapEnd) {
                return;
            }
            mGapRunning = false;
            cursor = mGapEnd;
        }
        if (mItems.empty()) {
            return;
        }
        Item item = std::move(mItems.front());
        mItems.pop_front();
        if (item.isGap) {
            mGapRunning = true;
            mGapEnd = cursor + item.gapMicroseconds;
        } else if (item.call) {
            item.call();
            cursor = nowMicroseconds;
        } else {
            send(item.status, item.data1, item.data2);
            cursor = nowMicroseconds;
        }
    }
}

void MidiOutputSchedule::flush(const SendFunction& send)
{
    mGapRunning = false;
    while (!mItems.empty()) {
        Item item = std::move(mItems.front());
        mItems.pop_front();
        if (item.isGap) {
            continue;
        }
        if (item.call) {
            item.call();
        } else {
            send(item.status, item.data1, item.data2);
        }
    }
}

void MidiOutputSchedule::clear()
{
    mItems.clear();
    mGapRunning = false;
    mGapEnd = 0;
}
