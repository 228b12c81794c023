#include "midi/alsaseqschedule.h"

#include <algorithm>

snd_seq_real_time_t alsaRealTime(uint64_t microseconds)
{
    snd_seq_real_time_t time{};
    time.tv_sec = static_cast<unsigned int>(microseconds / 1'000'000);
    time.tv_nsec = static_cast<unsigned int>(microseconds % 1'000'000 * 1000);
    return time;
}

uint64_t alsaMicroseconds(const snd_seq_real_time_t& time)
{
    return uint64_t{time.tv_sec} * 1'000'000 + time.tv_nsec / 1000;
}

LaneCycle alsaLaneCycle(uint64_t queueMicroseconds, uint64_t steadyMicroseconds, bool hasQueue,
                        uint32_t lookahead)
{
    LaneCycle cycle;
    cycle.start = hasQueue ? queueMicroseconds : steadyMicroseconds;
    cycle.length = hasQueue ? lookahead : 1;
    cycle.unitsPerSecond = 1'000'000;
    cycle.startMicroseconds = steadyMicroseconds;
    cycle.period = kAlsaPassMicroseconds;
    return cycle;
}

AlsaPlacement alsaPlacement(const LaneCycle& cycle, uint32_t offset, bool hasQueue)
{
    if (offset == 0 || !hasQueue) {
        return {};
    }
    return {false, cycle.start + offset};
}

AlsaRemoval alsaRemoval(uint8_t tag, uint64_t from, uint64_t queueNow)
{
    AlsaRemoval removal;
    // Ticks are written again from where the removal starts: one due so soon that it may be
    // on its way out is left, or it could go twice. What is not written again (a song's
    // notes, everything at the start of an update) is taken back from now: one left in the
    // margin would come after the notes-off that follow the take-back, its note-off gone.
    removal.resumeMicroseconds = std::max(from, queueNow + kAlsaTakeBackMarginMicroseconds);
    removal.fromMicroseconds =
        tag == MidiLane::kTagClock ? removal.resumeMicroseconds : std::max(from, queueNow);
    removal.tag = tag;
    removal.allTags = tag == MidiLane::kTagAll;
    return removal;
}
