#include "sound/midiclockgenerator.h"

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
    return tempo > 0 ? kMicrosecondsPerMinute / (static_cast<uint64_t>(tempo) * kClocksPerBeat)
                     : kMicrosecondsPerMinute;
}

bool MidiClockGenerator::setTempo(int tempo)
{
    if (tempo < kMinTempo || tempo > kMaxTempo || tempo == mTempo) {
        return false;
    }
    mTempo = tempo;
    mPeriod = periodForTempo(tempo);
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
    if (mSourceListener) {
        mSourceListener(s);
    }
}

void MidiClockGenerator::pump(uint64_t now)
{
    const uint64_t elapsed = now > mLast ? now - mLast : 0;
    switch (mSource) {
    case ClockSource::Editor: {
        mLast = now;
        uint64_t left = elapsed;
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
        if (elapsed > kWatchdogMicroseconds) {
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
    const uint64_t elapsed = now > mLast ? now - mLast : 0;
    switch (mSource) {
    case ClockSource::Editor:
        return mTimeToNextTick > elapsed ? mTimeToNextTick - elapsed : 0;
    case ClockSource::Port1:
    case ClockSource::Port2:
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
