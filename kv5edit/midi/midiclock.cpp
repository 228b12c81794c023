/*
 * Reads the standard library's steady clock as whole microseconds; the class hands on the free
 * function's value.
 */
#include "midi/midiclock.h"

#include <chrono>

uint64_t steadyNowMicroseconds()
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

uint64_t SteadyMidiClock::nowMicroseconds() const
{
    return steadyNowMicroseconds();
}
