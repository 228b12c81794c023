#pragma once
// When a message last passed each of the editor's four ports, for the activity lights of the
// setup page: a light is lit for a tenth of a second after each message, so a user sees at a
// glance that the keyboard reaches the editor and the editor reaches the instrument.
#include "midi/midiclock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class MidiActivity
{
public:
    static constexpr uint64_t kLitMicroseconds = 100'000;
    enum Port
    {
        input1,
        input2,
        output1,
        output2,
    };

    explicit MidiActivity(const MidiClock& clock) : mClock(&clock) {}
    // The clock the lights go by (a test's own).
    void setClock(const MidiClock& clock) { mClock = &clock; }

    void passed(Port port) { passedAt(port, mClock->nowMicroseconds()); }
    void passedAt(Port port, uint64_t microseconds)
    {
        mLast[port] = microseconds;
        mSeen[port] = true;
        if (mOnPassed) {
            mOnPassed();
        }
    }
    // Called with every message that passes: the lights need looking at only from then on,
    // until anyLit() is false again.
    void setOnPassed(std::function<void()> onPassed) { mOnPassed = std::move(onPassed); }
    [[nodiscard]] bool anyLit() const
    {
        for (int port = input1; port <= output2; ++port) {
            if (isLit(static_cast<Port>(port))) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool isLit(Port port) const
    {
        const uint64_t now = mClock->nowMicroseconds();
        return mSeen[port] && now >= mLast[port] && now - mLast[port] < kLitMicroseconds;
    }

private:
    const MidiClock* mClock;
    std::array<uint64_t, 4> mLast{};
    std::array<bool, 4> mSeen{};
    std::function<void()> mOnPassed;
};
