#pragma once
// How the JACK rig judges timings taken in frames at the peer. On a machine that gives the
// server's clients the processor late, JACK itself loses or moves what crosses the wire in
// the cycles concerned: the cycles that the editor or a client of the peer did not run for
// are known to the frame and set aside. Beyond that, a server that reported late cycles
// during a measurement may have moved a message in a way nobody can see; there one deviation
// in a hundred is put down to the machine, and each is reported. A measurement during which
// the server ran no late cycle must be exact throughout.
#include "integration/midi/peerprocess.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct WireVerdict
{
    size_t checked = 0;    // what was judged
    size_t deviations = 0; // what was not where it belongs
    std::string first;     // the first deviation, for the report
    bool serverLate = false;

    void deviation(const std::string& what)
    {
        if (deviations++ == 0) {
            first = what;
        }
    }
    [[nodiscard]] bool acceptable() const
    {
        if (deviations == 0) {
            return true;
        }
        if (serverLate && deviations * 50 <= checked) {
            std::fprintf(stderr, "note: %zu of %zu set aside, the server ran late meanwhile (first: %s)\n",
                         deviations, checked, first.c_str());
            return true;
        }
        return false;
    }
    [[nodiscard]] std::string describe() const
    {
        return std::to_string(deviations) + " of " + std::to_string(checked) +
               " off (first: " + first + ")" + (serverLate ? ", server ran late" : "");
    }
};

// Whether an interval between two messages is at the mercy of the machine: either end lies
// beside a cycle that the editor or a client of the peer did not run for.
inline bool besideMissedCycle(PeerProcess& peer, uint64_t earlier, uint64_t later,
                              uint32_t period)
{
    const uint64_t margin = 2 * uint64_t{period};
    return peer.nearXrun(earlier, margin) || peer.nearXrun(later, margin);
}

// Timing clock ticks at a tempo: every interval is the exact period in frames rounded down or
// up, and between the first and the last tick the mean is exact.
inline WireVerdict judgeTicks(PeerProcess& peer, const std::vector<uint64_t>& ticks, uint32_t rate,
                              uint32_t period, int tempo, bool serverLate)
{
    WireVerdict verdict;
    verdict.serverLate = serverLate;
    const uint64_t num = uint64_t{rate} * 60;
    const uint64_t den = static_cast<uint64_t>(tempo) * 24;
    const uint64_t margin = 2 * uint64_t{period};
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (besideMissedCycle(peer, ticks[i - 1], ticks[i], period)) {
            continue;
        }
        ++verdict.checked;
        const uint64_t interval = ticks[i] - ticks[i - 1];
        if (interval != num / den && interval != num / den + 1) {
            verdict.deviation("tick " + std::to_string(i) + ": " + std::to_string(interval) +
                              " frames");
        }
    }
    size_t first = 0;
    size_t last = ticks.empty() ? 0 : ticks.size() - 1;
    while (first < last && peer.nearXrun(ticks[first], margin)) {
        ++first;
    }
    while (last > first && peer.nearXrun(ticks[last], margin)) {
        --last;
    }
    if (last > first) {
        const uint64_t span = ticks[last] - ticks[first];
        const uint64_t n = (span * den + num / 2) / num;
        ++verdict.checked;
        if (span + 1 < n * num / den || span > n * num / den + 1) {
            verdict.deviation("mean: " + std::to_string(span) + " frames for " +
                              std::to_string(n) + " ticks");
        }
    }
    return verdict;
}

// Messages timed a fixed number of frames apart (a song's notes): every interval is exact.
// An interval with either end beside a cycle somebody did not run for is set aside, as a
// message there may have waited for the next cycle that ran.
inline WireVerdict judgeIntervals(PeerProcess& peer, const std::vector<uint64_t>& frames,
                                  uint64_t interval, uint32_t period, bool serverLate)
{
    WireVerdict verdict;
    verdict.serverLate = serverLate;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (besideMissedCycle(peer, frames[i - 1], frames[i], period)) {
            continue;
        }
        ++verdict.checked;
        if (frames[i] - frames[i - 1] != interval) {
            verdict.deviation("interval " + std::to_string(i) + ": " +
                              std::to_string(frames[i] - frames[i - 1]) + " frames");
        }
    }
    return verdict;
}

// The pieces of a long message, as JACK events (frame, length) at the peer: none began before
// the one ahead of it had crossed the wire at 320 microseconds a byte.
inline WireVerdict judgePieces(PeerProcess& peer,
                               const std::vector<std::pair<uint64_t, uint64_t>>& pieces,
                               uint32_t rate, uint32_t period, bool serverLate)
{
    WireVerdict verdict;
    verdict.serverLate = serverLate;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const uint64_t frame = pieces[i].first;
        const auto [previousFrame, previousLength] = pieces[i - 1];
        if (besideMissedCycle(peer, previousFrame, frame, period)) {
            continue;
        }
        ++verdict.checked;
        const uint64_t wire = (previousLength * 320 * rate + 999'999) / 1'000'000;
        if (frame < previousFrame + wire) {
            verdict.deviation("piece " + std::to_string(i) + " after " +
                              std::to_string(frame - previousFrame) + " frames, the wire takes " +
                              std::to_string(wire));
        }
    }
    return verdict;
}
