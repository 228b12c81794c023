#pragma once
#include "player/highresclock.h"
#include "player/song.h"
#include "midi/dlgbridge.h"

#include <cstdint>
#include <ostream>
#include <vector>

// A counter the test moves by hand.
class FakeTicks final : public TickSource
{
public:
    explicit FakeTicks(uint64_t ticksPerSecond = 1'000'000, uint64_t start = 0)
        : TickSource(ticksPerSecond), mNow(start)
    {
    }
    uint64_t ticks() const override { return mNow; }
    void advance(uint64_t ticks) { mNow += ticks; }

private:
    uint64_t mNow;
};

// One call a player made on the window, with the player time at which it was made.
struct BridgeCall
{
    enum Kind
    {
        On,
        Off,
        AllOff
    };
    uint64_t at;
    Kind kind;
    int note;
    int velocity;
    bool operator==(const BridgeCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BridgeCall& call)
{
    static const char* const kNames[] = {"on", "off", "all-off"};
    return out << "{" << call.at << " " << kNames[call.kind] << " " << call.note << " v"
               << call.velocity << "}";
}

// The window's note side as the players see it: every call is logged with the time the
// test has played up to.
class FakeBridge final : public DlgBridge
{
public:
    void noteOn(int note, int velocity, bool& changed) override
    {
        calls.push_back({now, BridgeCall::On, note, velocity});
        changed = true;
    }
    void noteOff(int note, int velocity, bool& changed) override
    {
        calls.push_back({now, BridgeCall::Off, note, velocity});
        changed = true;
    }
    void allNotesOff() override { calls.push_back({now, BridgeCall::AllOff, 0, 0}); }
    void repaint() override { ++repaints; }

    uint64_t now = 0;
    std::vector<BridgeCall> calls;
    int repaints = 0;
};

// Plays a loaded song as the window's timer does: a first tick that starts it, then ticks
// of tickMicroseconds until the player time reaches until.
inline void playSong(Song& song, FakeBridge& bridge, int tempo, uint64_t tickMicroseconds,
                     uint64_t until)
{
    bool changed = false;
    song.advance(bridge, 0, changed, tempo);
    while (bridge.now < until) {
        bridge.now += tickMicroseconds;
        song.advance(bridge, tickMicroseconds, changed, tempo);
    }
}
