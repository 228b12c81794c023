#pragma once
// The timing clock as the real-time lane runs it: ticks at exact positions in the lane's own
// time units (frames on JACK, microseconds on ALSA), 24 to a beat. A tick's position is
// worked out from the start of the run at the current tempo with whole-number arithmetic,
// never by adding up rounded periods, so the mean tempo is exact and no tick drifts: at
// 130 BPM and 48 kHz the ticks are 923 or 924 frames apart, 923.08 on average.
#include <cstdint>

class LaneClock
{
public:
    static constexpr uint64_t kClocksPerBeat = 24;

    explicit LaneClock(uint64_t unitsPerSecond = 48000) : mUnitsPerSecond(unitsPerSecond) {}

    // A change of the units (a JACK server that changed its sample rate) keeps the time to
    // the next tick's position as a share of the period.
    void setUnitsPerSecond(uint64_t unitsPerSecond, uint64_t now);
    [[nodiscard]] uint64_t unitsPerSecond() const { return mUnitsPerSecond; }

    // Starts the clock at now: the first tick falls one period later.
    void start(uint64_t now, int tempo);
    void stop() { mRunning = false; }
    [[nodiscard]] bool isRunning() const { return mRunning; }

    // The new tempo applies from the next tick on; the next tick keeps its place.
    void setTempo(int tempo);
    [[nodiscard]] int tempo() const { return mTempo; }

    // Where the next tick falls; meaningful while running.
    [[nodiscard]] uint64_t nextTick() const { return tickTime(mIndex); }
    // The next tick has been written: move on to the one after it.
    void advance() { ++mIndex; }
    // A lane that ran late (its thread held up by the system) owes the ticks due before now.
    // Up to kMostLateTicks of them are written at once, late, so that none is jumped over;
    // when more are owed the clock starts again from now, at its period: a burst of owed
    // ticks would read as a tempo many times faster to every receiver.
    static constexpr uint64_t kMostLateTicks = 4;
    void resumeIfFarBehind(uint64_t now);
    // For a backend that schedules ahead and has taken back what it scheduled from time on:
    // the next tick becomes the first one at or after time (never one before the anchor),
    // unless the next tick comes before that already: it is never moved forward.
    void rewindTo(uint64_t time);

    // Units from one tick to the next at a tempo, as a fraction numerator / denominator.
    [[nodiscard]] uint64_t periodNumerator() const { return mUnitsPerSecond * 60; }
    [[nodiscard]] uint64_t periodDenominator() const
    {
        return static_cast<uint64_t>(mTempo) * kClocksPerBeat;
    }

private:
    [[nodiscard]] uint64_t tickTime(uint64_t index) const
    {
        return mAnchor + index * periodNumerator() / periodDenominator();
    }

    uint64_t mUnitsPerSecond;
    int mTempo = 130;
    bool mRunning = false;
    uint64_t mAnchor = 0; // where tick 0 of the current run and tempo falls
    uint64_t mIndex = 0;  // the next tick
    uint64_t mFirst = 0;  // the first real tick of the run (tick 0 is the start itself)
};
