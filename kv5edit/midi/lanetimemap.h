#pragma once
// Relates the steady clock the window works with (microseconds) to the real-time lane's own
// time units (frames on JACK). The lane observes both at the start of every cycle; the map
// follows slowly, so that the jitter of a single wake-up does not move a note by a frame,
// and at once after a jump (an overrun, a server that restarted its frame count).
#include <cstdint>

class LaneTimeMap
{
public:
    // A jump larger than this many units (a tenth of a second at the given rate) is taken at
    // once; smaller differences are followed by a share of kFollow each observation.
    static constexpr double kFollow = 1.0 / 64.0;

    // One observation: the unit at the start of a cycle and the steady clock's time of it.
    void observe(uint64_t units, uint64_t microseconds, uint64_t unitsPerSecond);

    [[nodiscard]] bool isValid() const { return mValid; }
    // The unit at a time of the steady clock (0 before the first observation).
    [[nodiscard]] uint64_t unitsAt(uint64_t microseconds) const;
    // The steady clock's time at a unit.
    [[nodiscard]] uint64_t microsecondsAt(uint64_t units) const;

private:
    bool mValid = false;
    uint64_t mAnchorMicroseconds = 0;
    double mAnchorUnits = 0; // the unit at mAnchorMicroseconds, with its fraction
    double mUnitsPerMicrosecond = 0.048;
};
