/*
 * Keeps a straight line between two clocks: an anchor pair and a rate, which the two conversions
 * read in opposite directions. Each observation with a usable rate either nudges the anchor
 * towards what was seen or replaces it outright. Until the first one is accepted, both conversions
 * give 0.
 */
#include "midi/lanetimemap.h"

#include <cmath>

void LaneTimeMap::observe(uint64_t units, uint64_t microseconds, uint64_t unitsPerSecond)
{
    if (unitsPerSecond == 0) {
        return;
    }
    const double rate = static_cast<double>(unitsPerSecond) / 1e6;
    const double observed = static_cast<double>(units);
    if (mValid && rate == mUnitsPerMicrosecond) {
        const double predicted =
            mAnchorUnits + (static_cast<double>(microseconds) -
                            static_cast<double>(mAnchorMicroseconds)) * rate;
        const double error = observed - predicted;
        if (std::fabs(error) <= static_cast<double>(unitsPerSecond) / 10.0) {
            mAnchorMicroseconds = microseconds;
            // At 48000 units a second, being 64 units off moves the anchor by 1; being more than
            // 4800 off re-anchors below.
            mAnchorUnits = predicted + error * kFollow;
            return;
        }
    }
    mValid = true;
    mUnitsPerMicrosecond = rate;
    mAnchorMicroseconds = microseconds;
    mAnchorUnits = observed;
}

uint64_t LaneTimeMap::unitsAt(uint64_t microseconds) const
{
    if (!mValid) {
        return 0;
    }
    // Both times become doubles before the subtraction, so a time earlier than the anchor gives a
    // negative distance instead of wrapping.
    const double units = mAnchorUnits + (static_cast<double>(microseconds) -
                                         static_cast<double>(mAnchorMicroseconds)) *
                                            mUnitsPerMicrosecond;
    return units <= 0 ? 0 : static_cast<uint64_t>(std::llround(units));
}

uint64_t LaneTimeMap::microsecondsAt(uint64_t units) const
{
    if (!mValid) {
        return 0;
    }
    const double microseconds =
        static_cast<double>(mAnchorMicroseconds) +
        (static_cast<double>(units) - mAnchorUnits) / mUnitsPerMicrosecond;
    return microseconds <= 0 ? 0 : static_cast<uint64_t>(std::llround(microseconds));
}
