/*
 * Sends MIDI timing clocks, either at its own tempo or by passing on those from one input port.
 * Without a lane, pump advances the editor's countdown or checks an external clock for silence,
 * and clockIn forwards ticks; mLast is the time both work from. With a lane, both return at once,
 * and setTempo and setSource hand changes to it while onLaneSource takes back its reports. A
 * caller can use timeToNextEvent to time the next pump.
 */
#include "sound/midiclockgenerator.h"

#include "midi/midilane.h"
#include "midi/midioutput.h"

namespace {
constexpr int kNoData = 0xFD;
constexpr uint64_t kMicrosecondsPerMinute = 60000000;
constexpr uint64_t kClocksPerBeat = 24;
} // namespace

MidiClockGenerator::MidiClockGenerator(MidiOutput& output)
    : mOutput(output), mPeriod(periodForTempo(kDefaultTempo)), mTimeToNextTick(mPeriod)
{
}

uint64_t MidiClockGenerator::periodForTempo(int tempo)
{
    // At 130 beats a minute this is 60000000 / 3120 = 19230, rounded down. A tempo of 0 or less
    // gives a whole minute, avoiding a division by zero.
    return tempo > 0 ? kMicrosecondsPerMinute / (static_cast<uint64_t>(tempo) * kClocksPerBeat)
                     : kMicrosecondsPerMinute;
}

void MidiClockGenerator::setLane(MidiLane* lane)
{
    mLane = lane;
    if (mLane != nullptr) {
        (void)mLane->setClockTempo(mTempo);
        if (mSource == ClockSource::Editor || mSource == ClockSource::None) {
            mLaneSequence = mLane->setClockSource(static_cast<LaneClockSource>(mSource), mTempo, 0);
        }
    }
}

bool MidiClockGenerator::setTempo(int tempo)
{
    if (tempo < kMinTempo || tempo > kMaxTempo || tempo == mTempo) {
        return false;
    }
    mTempo = tempo;
    mPeriod = periodForTempo(tempo);
    if (mLane != nullptr) {
        (void)mLane->setClockTempo(tempo);
    }
    return true;
}

void MidiClockGenerator::setSource(ClockSource s, uint64_t now)
{
    if (s == mSource) {
        return;
    }
    if (s == ClockSource::Editor) {
        mTimeToNextTick = mPeriod;
    }
    mLast = now;
    mSource = s;
    if (mLane != nullptr && s != ClockSource::Unset) {
        // The lane starts its clock "now" as it sees it: one period after the cycle that
        // takes the command.
        mLaneSequence = mLane->setClockSource(static_cast<LaneClockSource>(s), mTempo, 0);
    }
    if (mSourceListener) {
        mSourceListener(s);
    }
}

void MidiClockGenerator::onLaneSource(ClockSource s, uint32_t sequence)
{
    if (mLane == nullptr || sequence != mLaneSequence || s == mSource) {
        return;
    }
    mSource = s;
    if (mSourceListener) {
        mSourceListener(s);
    }
}

void MidiClockGenerator::pump(uint64_t now, bool watchPaused)
{
    if (mLane != nullptr) {
        return; // the lane ticks and watches
    }
    // Unsigned subtraction would wrap to a huge span if now were before mLast, so that case counts
    // as 0.
    const uint64_t elapsed = now > mLast ? now - mLast : 0;
    switch (mSource) {
    case ClockSource::Editor: {
        mLast = now;
        uint64_t left = elapsed;
        // With 5000 left, a period of 19230 and 30000 elapsed, ticks fall due at 5000 and 24230;
        // the remaining 5770 leaves 13460 to the next.
        while (mTimeToNextTick <= left) {
            left -= mTimeToNextTick;
            mTimeToNextTick = mPeriod;
            sendTick();
        }
        mTimeToNextTick -= left;
        break;
    }
    case ClockSource::Port1:
    case ClockSource::Port2:
        if (watchPaused) {
            mLast = now;
        } else if (elapsed > kWatchdogMicroseconds) {
            setSource(ClockSource::None, now);
        }
        break;
    case ClockSource::Unset:
    case ClockSource::None:
        break;
    }
}

void MidiClockGenerator::clockIn(int port, uint64_t now)
{
    if (mLane != nullptr) {
        return; // the lane followed it in the cycle it arrived in
    }
    // The port is adopted before the check below, so the clock that selects it is itself passed
    // on. While the source is Unset, nothing is adopted.
    if (mSource == ClockSource::None && (port == 1 || port == 2)) {
        setSource(port == 1 ? ClockSource::Port1 : ClockSource::Port2, now);
    }
    if ((port == 1 && mSource == ClockSource::Port1) ||
        (port == 2 && mSource == ClockSource::Port2)) {
        mLast = now;
        sendTick();
    }
}

std::optional<uint64_t> MidiClockGenerator::timeToNextEvent(uint64_t now) const
{
    if (mLane != nullptr) {
        return std::nullopt;
    }
    const uint64_t elapsed = now > mLast ? now - mLast : 0;
    switch (mSource) {
    case ClockSource::Editor:
        return mTimeToNextTick > elapsed ? mTimeToNextTick - elapsed : 0;
    case ClockSource::Port1:
    case ClockSource::Port2:
        // The extra 1 is needed because pump acts only past the limit: after 200000 of silence
        // this gives 300001.
        return elapsed > kWatchdogMicroseconds ? 0 : kWatchdogMicroseconds + 1 - elapsed;
    case ClockSource::Unset:
    case ClockSource::None:
        break;
    }
    return std::nullopt;
}

void MidiClockGenerator::sendTick()
{
    mOutput.sendToOutputs(kTimingClock, kNoData, kNoData);
}
