#pragma once
// What the MIDI backend reported since the window last looked, taken in the order it came:
// input (routed by the window's handler, unless a firmware update runs), the progress of a
// firmware piece, the clock source the real-time lane follows, and whether the device set
// changed or input was lost. Runs on the window's thread.
#include "midi/midiactivity.h"
#include "midi/midieventqueue.h"
#include "midi/midilane.h"
#include "midi/midiport.h"

#include <cstdint>
#include <vector>

class MidiSender;
class SoundPageLink;

// What is known of an incoming message beyond its bytes: when it arrived (steady clock,
// microseconds; 0 when the backend does not say) and what the real-time lane already did
// with it (LaneReport flags; 0 when the window routes it all).
struct IncomingContext
{
    uint64_t microseconds = 0;
    uint8_t laneFlags = 0;
};

// Routes one incoming short message (status | data1 << 8 | data2 << 16) of input 1 or 2.
class IncomingMidiHandler
{
public:
    virtual ~IncomingMidiHandler() = default;
    virtual void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber,
                                  const IncomingContext& context) = 0;
    // Input 1 or 2 closed (unplugged, another device or "none" chosen): the notes it
    // started and that still sound are ended.
    virtual void inputClosed(int portNumber) { (void)portNumber; }
};

class IncomingDispatcher
{
public:
    IncomingDispatcher(MidiEventQueue& events, MidiLane* lane, MidiSender& sender,
                       MidiActivity& activity, MidiPort& input1, MidiPort& input2);

    void setHandler(IncomingMidiHandler* handler) { mHandler = handler; }
    void setSoundPage(SoundPageLink* soundPage) { mSoundPage = soundPage; }

    // What the owner has to do after the reports were taken.
    struct Outcome
    {
        bool devicesChanged = false;
        bool inputLost = false;
        // The lane had to merge or drop this many reports (0: none): a flood came faster
        // than the window took it.
        int reportsMerged = 0;
    };
    Outcome takeAll();

private:
    void takeLaneReports(Outcome& outcome);
    void dispatch(MidiHandle handle, uint32_t message, const IncomingContext& context);

    MidiEventQueue& mEvents;
    MidiLane* mLane;
    MidiSender& mSender;
    MidiActivity& mActivity;
    MidiPort& mInput1;
    MidiPort& mInput2;
    IncomingMidiHandler* mHandler = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    std::vector<MidiEvent> mTaken;
    std::vector<LaneReport> mReports;
};
