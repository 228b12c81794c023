#pragma once
// The time the MIDI transport works with, in microseconds of a monotonic clock. Injected so
// that tests drive it by hand.
#include <cstdint>

class MidiClock
{
public:
    virtual ~MidiClock() = default;
    [[nodiscard]] virtual uint64_t nowMicroseconds() const = 0;
};

// The steady clock of the standard library (CLOCK_MONOTONIC on Linux), in microseconds.
// Neither locks nor allocates: the backends' real-time threads read it too.
[[nodiscard]] uint64_t steadyNowMicroseconds();

// The steady clock of the standard library.
class SteadyMidiClock final : public MidiClock
{
public:
    [[nodiscard]] uint64_t nowMicroseconds() const override;
};
