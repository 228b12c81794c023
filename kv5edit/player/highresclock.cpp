#include "player/highresclock.h"

#include <chrono>

namespace {
uint64_t nowTicks()
{
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
} // namespace

HighResClock::HighResClock() : mStart(nowTicks()) {}
void HighResClock::restart() { mStart = nowTicks(); }
uint64_t HighResClock::elapsedMicroseconds(bool restart) { return elapsedNanoseconds(restart) / 1000; }
uint64_t HighResClock::elapsedNanoseconds(bool restart)
{
    uint64_t now = nowTicks();
    uint64_t d = now - mStart;
    if (restart)
        mStart = now;
    return d;
}
