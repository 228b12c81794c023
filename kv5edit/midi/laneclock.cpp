#include "midi/laneclock.h"

#include <algorithm>

void LaneClock::start(uint64_t now, int tempo)
{
    mTempo = std::max(tempo, 1);
    mAnchor = now;
    mIndex = 1;
    mFirst = 1;
    mRunning = true;
}

void LaneClock::setTempo(int tempo)
{
    tempo = std::max(tempo, 1);
    if (tempo == mTempo) {
        return;
    }
    // The next tick becomes tick 0 of a run at the new tempo, wherever it falls.
    mAnchor = nextTick();
    mIndex = 0;
    mFirst = 0;
    mTempo = tempo;
}

void LaneClock::setUnitsPerSecond(uint64_t unitsPerSecond, uint64_t now)
{
    if (unitsPerSecond == 0 || unitsPerSecond == mUnitsPerSecond) {
        return;
    }
    if (!mRunning) {
        mUnitsPerSecond = unitsPerSecond;
        return;
    }
    const uint64_t next = nextTick();
    const uint64_t left = next > now ? next - now : 0;
    // The same share of a period in the new units; the run starts again from there.
    const uint64_t scaledLeft = left * unitsPerSecond / mUnitsPerSecond;
    mUnitsPerSecond = unitsPerSecond;
    mAnchor = now + scaledLeft;
    mIndex = 0;
    mFirst = 0;
}

void LaneClock::rewindTo(uint64_t time)
{
    if (!mRunning) {
        return;
    }
    // Only ever back: the ticks from the next one on were never written, and a take-back
    // that starts later than it (a pass that came late) must not jump over them.
    if (time <= mAnchor) {
        mIndex = mFirst;
        return;
    }
    // The first index whose tick falls at or after time: about (time - anchor) * den / num,
    // then set right against the exact positions.
    const uint64_t num = periodNumerator();
    const uint64_t den = periodDenominator();
    uint64_t index = (time - mAnchor) * den / num;
    while (index > mFirst && tickTime(index - 1) >= time) {
        --index;
    }
    while (tickTime(index) < time) {
        ++index;
    }
    mIndex = std::min(mIndex, std::max(index, mFirst));
}

void LaneClock::resumeIfFarBehind(uint64_t now)
{
    if (!mRunning || tickTime(mIndex + kMostLateTicks) >= now) {
        return;
    }
    // The next tick goes now and the run goes on from it at the tempo.
    mAnchor = now;
    mIndex = 0;
    mFirst = 0;
}
