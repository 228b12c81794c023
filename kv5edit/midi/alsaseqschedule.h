#pragma once
// The arithmetic of the ALSA backend's real-time lane, apart from the libasound calls so that
// it is tested as tables: the lane's units are microseconds of the editor's own sequencer
// queue, whose real time the kernel keeps; each pass of the lane's thread hands the kernel
// what falls due in the next few tens of milliseconds, stamped with its queue time, and the
// kernel delivers it then, however late the thread wakes next. What is due at once goes
// straight to the kernel, past the queue. A tempo change or the end of a song takes back what
// is still waiting on the queue.
#include "midi/alsaseqapi.h"
#include "midi/midilane.h"

#include <cstdint>

// How far ahead a pass hands timed messages, clock ticks and paced pieces to the queue.
constexpr uint32_t kAlsaLookaheadMicroseconds = 30'000;
// The same when the lane's thread has no real-time priority: it may wake tens of
// milliseconds late on a busy desktop, so the queue holds more (a tempo change, the clock or
// the songs stopping take back what waits, so this costs no reaction time).
constexpr uint32_t kAlsaLookaheadWithoutPriorityMicroseconds = 100'000;
// The longest the lane's thread sleeps between passes when nothing arrives and the window
// hands over nothing: the queue always holds at least lookahead minus this.
constexpr uint32_t kAlsaPassMicroseconds = 5'000;
// Events due this soon after the queue time just read may be on their way out while the
// request to take them back travels: they are left where they are.
constexpr uint64_t kAlsaTakeBackMarginMicroseconds = 1'000;

[[nodiscard]] snd_seq_real_time_t alsaRealTime(uint64_t microseconds);
[[nodiscard]] uint64_t alsaMicroseconds(const snd_seq_real_time_t& time);

// The window one pass of the lane's thread writes in. queueMicroseconds is the queue's time
// now; without a queue (hasQueue false) the lane's units are the steady clock's and a pass
// writes only what is due by now, which then leaves at once.
[[nodiscard]] LaneCycle alsaLaneCycle(uint64_t queueMicroseconds, uint64_t steadyMicroseconds,
                                      bool hasQueue,
                                      uint32_t lookahead = kAlsaLookaheadMicroseconds);

// Where a message the lane writes at offset in cycle goes: straight out when it is due at
// once, else on the queue at its time.
struct AlsaPlacement
{
    bool direct = true;
    uint64_t queueMicroseconds = 0;
    bool operator==(const AlsaPlacement&) const = default;
};
[[nodiscard]] AlsaPlacement alsaPlacement(const LaneCycle& cycle, uint32_t offset, bool hasQueue);

// What to take back when the lane asks for the messages with tag (MidiLane's tags; kTagAll for
// all) from time from on, with the queue at queueNow. The clock's ticks, which the lane
// writes again from the removal's resumeMicroseconds, are taken back only past a margin (one
// on its way out would go twice); everything else from now on.
[[nodiscard]] AlsaRemoval alsaRemoval(uint8_t tag, uint64_t from, uint64_t queueNow);
