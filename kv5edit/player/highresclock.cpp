/*
 * Measures elapsed time as the difference between two readings of a counter, and converts ticks to
 * microseconds or nanoseconds only at the end. A stopwatch keeps a pointer to its TickSource and
 * the count it started from. Both elapsed readings go through takeElapsedTicks, so restarting in
 * one unit also restarts the other.
 */
#include "player/highresclock.h"

#include <chrono>
#include <ratio>

namespace {

// Whole seconds and the remainder are converted apart, so that the product stays within
// 64 bits for any counter up to 18 GHz and the result is truncated exactly, without the
// rounding of a floating-point factor.
uint64_t scaleTicks(uint64_t ticks, uint64_t ticksPerSecond, uint64_t unitsPerSecond)
{
    // At 10 ticks a second, 25 ticks give 2 * 1,000,000 + 5 * 1,000,000 / 10 = 2,500,000
    // microseconds.
    return ticks / ticksPerSecond * unitsPerSecond +
           ticks % ticksPerSecond * unitsPerSecond / ticksPerSecond;
}

class SteadyTickSource final : public TickSource
{
    using Clock = std::chrono::steady_clock;
    static_assert(Clock::period::num == 1, "the steady clock counts whole fractions of a second");

public:
    SteadyTickSource() : TickSource(static_cast<uint64_t>(Clock::period::den)) {}

    uint64_t ticks() const override
    {
        return static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    }
};

} // namespace

// A rate of 0 is stored as 1, because scaleTicks divides by it.
TickSource::TickSource(uint64_t ticksPerSecond)
    : mTicksPerSecond(ticksPerSecond == 0 ? 1 : ticksPerSecond)
{
}

uint64_t TickSource::ticksToMicroseconds(uint64_t ticks) const
{
    return scaleTicks(ticks, mTicksPerSecond, 1'000'000);
}

uint64_t TickSource::ticksToNanoseconds(uint64_t ticks) const
{
    return scaleTicks(ticks, mTicksPerSecond, 1'000'000'000);
}

const TickSource& steadyTickSource()
{
    static const SteadyTickSource source;
    return source;
}

void initClock()
{
    (void)steadyTickSource();
}

HighResClock::HighResClock() : HighResClock(steadyTickSource()) {}

// Only the address is kept, so the source must outlive the clock.
HighResClock::HighResClock(const TickSource& source) : mSource(&source), mStart(source.ticks()) {}

void HighResClock::restart()
{
    mStart = mSource->ticks();
}

uint64_t HighResClock::elapsedMicroseconds(bool restart)
{
    return mSource->ticksToMicroseconds(takeElapsedTicks(restart));
}

uint64_t HighResClock::elapsedNanoseconds(bool restart)
{
    return mSource->ticksToNanoseconds(takeElapsedTicks(restart));
}

uint64_t HighResClock::takeElapsedTicks(bool restart)
{
    // The counter is read once: the same value ends this interval and starts the next.
    const uint64_t now = mSource->ticks();
    const uint64_t elapsed = now - mStart;
    if (restart)
        mStart = now;
    return elapsed;
}
