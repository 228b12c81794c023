#pragma once
// The way out to the instrument: every message the editor sends leaves through here, onto
// output 1 and then output 2, each with its own channel, in order behind the gaps of the
// output schedule. Where the backend runs a real-time lane, messages go to the lane with
// their due times; otherwise they go straight to the ports when due. Here too: the paced
// pieces of a firmware stream, the update gate, silencing at once, and an output that was
// replaced and still hears its notes-off before it closes. Runs on the window's thread.
#include "midi/midiactivity.h"
#include "midi/midiclock.h"
#include "midi/midilane.h"
#include "midi/midioutputschedule.h"
#include "midi/midiplatform.h"
#include "midi/midiport.h"
#include "midi/wirepacer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Told when a long piece sent on output 1 is done: handed on by the platform and past the
// moment its last byte crosses the wire.
class LongMessageListener
{
public:
    virtual ~LongMessageListener() = default;
    virtual void onLongMessageDone() = 0;
    // The piece in flight will never be reported done: output 1 closed or refused it.
    virtual void onLongMessageFailed() {}
};

class MidiSender
{
public:
    // What the sender needs of its owner.
    struct Hooks
    {
        // Before anything goes to the lane: the routing rules are brought up to date.
        std::function<void()> beforeLaneSend;
        // After sends to the ports: one of them may have found its device gone.
        std::function<void()> afterPortSends;
        // Something now waits for a time (a gap, a queued message, a piece on the wire).
        std::function<void()> timedWork;
    };

    MidiSender(MidiPlatform& platform, const MidiClock& clock, MidiPort& output1, MidiPort& output2,
               MidiActivity& activity);
    MidiSender(const MidiSender&) = delete;
    MidiSender& operator=(const MidiSender&) = delete;

    void setHooks(Hooks hooks) { mHooks = std::move(hooks); }
    void setLongMessageListener(LongMessageListener* listener) { mLongListener = listener; }

    // A message for both outputs, in order behind the schedule; flags of the schedule (a
    // played note, a song's note, a due time on the lane's clock). Timing clock and active
    // sensing go past the schedule.
    bool send(int status, int data1, int data2, uint8_t flags = 0, uint64_t due = 0);
    // Ends every note at once, past any gap, on every open output.
    void silenceNow();
    void pause(int milliseconds, uint8_t flags = 0);
    // Drops the spoken allophones and their gaps that still wait.
    void cancelSpoken();
    void afterScheduled(std::function<void()> call);
    void releaseHeldNotes();
    void cancelSongNotes();
    // Sends everything waiting at once (the ports are about to close).
    void flush();
    [[nodiscard]] uint64_t timedLeadMicroseconds() const;
    [[nodiscard]] uint64_t timedNowMicroseconds() const;

    // The update gate: while it is shut every message is refused.
    void setUpdateActive(bool active) { mUpdateActive = active; }
    [[nodiscard]] bool isUpdateActive() const { return mUpdateActive; }
    // The start of an update: silence at once, drop what waits, shut the gate.
    void beginUpdate();

    // An output that was replaced: it keeps its device a moment for its notes-off.
    void retire(MidiPort& port);
    void closeRetired(bool all);

    // A piece of a firmware stream on output 1, past the schedule.
    [[nodiscard]] bool sendLong(const uint8_t* bytes, size_t length);
    [[nodiscard]] bool isLongInFlight() const { return mLong.inFlight; }
    // What the backend says of the piece: handed on (a backend without a lane), or crossed
    // the wire or refused (a lane).
    void pieceHandedOn(MidiHandle output);
    // crossed: the piece's last byte crosses the wire at wireEndMicroseconds (steady clock);
    // it is done from then on.
    void pieceReported(MidiHandle output, bool crossed, uint64_t wireEndMicroseconds);
    // Output 1 goes while a piece is in flight: the piece has failed.
    void outputOneClosing();

    // The window's pump: timing of the lane, the schedule, replaced outputs, the lights.
    void pump(uint64_t nowMicroseconds);
    // Last in the pump, outside its guard: tells the listener of a piece done or failed
    // (the listener may send the next one at once).
    void reportLong(uint64_t nowMicroseconds);
    [[nodiscard]] bool hasTimedWork() const;
    // What the lane wrote by itself since the last look (pass-through, the timing clock,
    // timed notes) lights the outputs; the pump looks, and the window's lights while lit.
    void noteLaneActivity();
    [[nodiscard]] bool anyOutputOpen() const { return mOutput1.isOpen() || mOutput2.isOpen(); }
    [[nodiscard]] const MidiOutputSchedule& schedule() const { return mSchedule; }

private:
    struct LongPiece
    {
        bool inFlight = false;
        bool handedOn = false;
        uint64_t doneAt = 0;
    };
    // An output that was replaced: it gets its notes-off at once and closes a little later.
    struct ClosingOutput
    {
        MidiHandle handle = kNoMidiHandle;
        uint64_t closeAt = 0;
    };
    static constexpr uint64_t kCloseDelayMicroseconds = 50'000;
    static constexpr uint64_t kSongLeadMicroseconds = 50'000;

    bool sendNow(int status, int data1, int data2, uint64_t due = 0, uint8_t flags = 0);
    void timedWorkArrived();
    void updateTiming();

    MidiPlatform& mPlatform;
    const MidiClock& mClock;
    MidiLane* mLane;
    MidiPort& mOutput1;
    MidiPort& mOutput2;
    MidiActivity& mActivity;
    Hooks mHooks;
    LongMessageListener* mLongListener = nullptr;

    MidiOutputSchedule mSchedule;
    WirePacer mWire;
    LongPiece mLong;
    bool mLongFailed = false;
    bool mUpdateActive = false;
    std::vector<ClosingOutput> mClosing;
    std::array<uint64_t, 2> mLaneWrites{};
};
