#pragma once
// When a piece of a long message can at the earliest have crossed a MIDI 1.0 wire
// (31 250 baud, ten bits a byte: 320 microseconds a byte) after the pieces before it. The
// instrument listens at wire speed whatever interface sits in between, and cheap USB
// interfaces drop bytes when a computer outruns the wire.
#include <algorithm>
#include <cstddef>
#include <cstdint>

class WirePacer
{
public:
    static constexpr uint64_t kMicrosecondsPerByte = 320;

    // Books a piece handed on at now; returns the earliest time it can be reported done.
    uint64_t book(uint64_t nowMicroseconds, size_t length)
    {
        const uint64_t start = std::max(nowMicroseconds, mWireFree);
        mWireFree = start + kMicrosecondsPerByte * static_cast<uint64_t>(length);
        return mWireFree;
    }

    [[nodiscard]] uint64_t wireFreeAt() const { return mWireFree; }

private:
    uint64_t mWireFree = 0;
};
