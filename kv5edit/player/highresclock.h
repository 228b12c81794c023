#pragma once
#include <cstdint>

// A free-running counter and its rate. The program reads the steady clock; tests feed
// counter values of their own.
class TickSource
{
public:
    explicit TickSource(uint64_t ticksPerSecond);
    virtual ~TickSource() = default;
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    [[nodiscard]] virtual uint64_t ticks() const = 0;
    [[nodiscard]] uint64_t ticksPerSecond() const { return mTicksPerSecond; }
    [[nodiscard]] uint64_t ticksToMicroseconds(uint64_t ticks) const;
    [[nodiscard]] uint64_t ticksToNanoseconds(uint64_t ticks) const;

private:
    uint64_t mTicksPerSecond;
};

// The steady clock of the process, shared by every clock that is not given a counter.
const TickSource& steadyTickSource();

// Prepares the steady counter once at start-up, before any elapsed time is read.
// The 5 ms song timer asks for its own precision, so no system timer resolution is requested.
void initClock();

// Microsecond stopwatch. Reading with restart measures the time since the previous reading
// without losing any time between two readings: the clock never stops.
class HighResClock
{
public:
    HighResClock();
    explicit HighResClock(const TickSource& source);

    void restart();
    [[nodiscard]] uint64_t elapsedMicroseconds(bool restart);
    [[nodiscard]] uint64_t elapsedNanoseconds(bool restart);

private:
    uint64_t takeElapsedTicks(bool restart);

    const TickSource* mSource;
    uint64_t mStart;
};
