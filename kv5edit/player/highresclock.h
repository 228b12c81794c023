#pragma once
#include <cstdint>

// Microsecond stopwatch over the steady clock.
class HighResClock
{
public:
    HighResClock();
    void restart();
    uint64_t elapsedMicroseconds(bool restart);
    uint64_t elapsedNanoseconds(bool restart);

private:
    uint64_t mStart;
};
