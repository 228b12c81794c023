/*
 * Builds the full rule set from the ports on each call and sends it only when it differs from the
 * last set the lane accepted.
 */
#include "midi/lanerulespublisher.h"

#include "midi/midireceivers.h"

void LaneRulesPublisher::publish(MidiLane& lane, const MidiPort& input1, const MidiPort& input2,
                                 const MidiPort& output1, const MidiPort& output2,
                                 const VelocityOverride* velocity, bool updateActive)
{
    LaneRules rules;
    const MidiPort* inputs[2] = {&input1, &input2};
    for (size_t i = 0; i < 2; ++i) {
        const MidiPort& port = *inputs[i];
        // Going from a fixed channel to kDetect raises the epoch; staying on kDetect does not.
        if (port.handle() != mEpochHandle[i] ||
            (port.channel() == MidiPort::kDetect && mEpochChannel[i] != MidiPort::kDetect)) {
            ++mInputEpoch[i];
        }
        // Stored even if the lane then refuses the rules, so a retry carries the same epoch.
        mEpochHandle[i] = port.handle();
        mEpochChannel[i] = port.channel();
        rules.inputs[i] = {port.handle(), port.channel(), mInputEpoch[i]};
    }
    rules.outputs[0] = {output1.handle(), output1.channel()};
    rules.outputs[1] = {output2.handle(), output2.channel()};
    if (velocity != nullptr) {
        rules.velocityOverride = velocity->useForMidiIn();
        rules.velocity = velocity->velocity();
    }
    rules.updateActive = updateActive;
    // Without the flag, first rules equal to a default LaneRules would not be sent.
    if (mPublishedOnce && rules == mPublished) {
        return;
    }
    if (lane.publish(rules)) {
        mPublished = rules;
        mPublishedOnce = true;
    }
}
