#pragma once
// The sound page's MIDI clock: timing clock at the editor's own tempo, or the clock of one
// MIDI input passed on. Passive: the page's timer calls pump() with the time, incoming
// clocks arrive through clockIn(); both take the time in microseconds of one steady clock.
//
// Where the MIDI backend runs a real-time lane, the lane sends the ticks at their exact
// frames and follows an incoming clock in the cycle it arrives in; this object then keeps
// what the page shows (source, tempo), hands the user's changes to the lane and takes the
// lane's word for the source.
#include <cstdint>
#include <functional>
#include <optional>

class MidiLane;
class MidiOutput;

enum class ClockSource : int
{
    Unset = -1,
    None = 0,
    Editor = 1,
    Port1 = 2,
    Port2 = 3,
};

class MidiClockGenerator
{
public:
    static constexpr int kMinTempo = 30;
    static constexpr int kMaxTempo = 300;
    static constexpr int kDefaultTempo = 130;
    static constexpr int kTimingClock = 0xF8;
    // An external clock that stays silent longer than this is no longer followed.
    static constexpr uint64_t kWatchdogMicroseconds = 500000;

    using SourceListener = std::function<void(ClockSource)>;

    explicit MidiClockGenerator(MidiOutput& output);

    // The real-time lane that runs the ticks from now on (nullptr: this object sends them).
    void setLane(MidiLane* lane);
    [[nodiscard]] bool hasLane() const { return mLane != nullptr; }
    // The lane's report that the source changed; taken only when it already knew the last
    // change asked of it (sequence), so that a report overtaken by the user's choice does
    // not undo it.
    void onLaneSource(ClockSource s, uint32_t sequence);

    // Microseconds between two timing clocks: 24 of them make a beat.
    [[nodiscard]] static uint64_t periodForTempo(int tempo);

    // Takes tempo when it lies in 30..300 and differs from the current one. The new period
    // applies from the next tick on; the time to the next tick stays.
    bool setTempo(int tempo);
    [[nodiscard]] int tempo() const { return mTempo; }
    [[nodiscard]] uint64_t period() const { return mPeriod; }
    [[nodiscard]] uint64_t timeToNextTick() const { return mTimeToNextTick; }
    [[nodiscard]] ClockSource source() const { return mSource; }

    // Called after every change of the source, with the new one.
    void setSourceListener(SourceListener listener) { mSourceListener = std::move(listener); }
    // Nothing happens when s is the current source. The editor's clock starts one period
    // after now.
    void setSource(ClockSource s, uint64_t now);

    // A timer expiry. The editor's clock sends every tick that fell due since the last call,
    // so the mean rate is exact however late the call comes; an external clock that went
    // silent makes the source None, except while a firmware update runs (watchPaused): then
    // no clock can arrive, and the watch starts again when it ends.
    void pump(uint64_t now, bool watchPaused = false);
    // A timing clock from input port 1 or 2. With no source the first one to arrive makes its
    // port the source; clocks from the source's port are passed on, all others are dropped.
    void clockIn(int port, uint64_t now);

    // Microseconds from now until pump() has something to do, or none while nothing runs.
    [[nodiscard]] std::optional<uint64_t> timeToNextEvent(uint64_t now) const;

private:
    void sendTick();

    MidiOutput& mOutput;
    MidiLane* mLane = nullptr;
    uint32_t mLaneSequence = 0;
    SourceListener mSourceListener;
    ClockSource mSource = ClockSource::Unset;
    int mTempo = kDefaultTempo;
    uint64_t mPeriod;
    uint64_t mTimeToNextTick;
    // The editor's clock: the time of the last pump. An external clock: of its last clock.
    uint64_t mLast = 0;
};
