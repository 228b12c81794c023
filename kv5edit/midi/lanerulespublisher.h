#pragma once
// Hands the real-time lane the routing rules as the window's ports stand now: handles and
// channels of the inputs and outputs, the velocity override, the update gate. A channel the
// lane detected on an input stays the lane's to keep until the input's device or the user's
// choice changes: then the input's epoch moves on. Only rules that changed are published.
#include "midi/midilane.h"
#include "midi/midiport.h"

#include <array>
#include <cstdint>

class VelocityOverride;

class LaneRulesPublisher
{
public:
    // Publishes when the rules differ from the last ones the lane took; a full command ring
    // (a lane that stopped) is tried again at the next call.
    void publish(MidiLane& lane, const MidiPort& input1, const MidiPort& input2,
                 const MidiPort& output1, const MidiPort& output2, const VelocityOverride* velocity,
                 bool updateActive);

private:
    LaneRules mPublished;
    bool mPublishedOnce = false;
    std::array<uint32_t, 2> mInputEpoch{1, 1};
    std::array<MidiHandle, 2> mEpochHandle{kNoMidiHandle, kNoMidiHandle};
    std::array<int, 2> mEpochChannel{-2, -2};
};
