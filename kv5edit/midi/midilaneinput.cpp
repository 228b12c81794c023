// What comes in on the lane: short messages from the inputs are routed by the rules the
// window published (channel, detected channel, velocity, held notes), ticks of an external
// clock are followed and passed on, and everything is reported to the window with its time.
#include "midi/midilane.h"

#include "midi/midimessage.h"
#include "midi/midiport.h"

namespace {

constexpr int kOmni = MidiPort::kOmni;
constexpr int kDetect = MidiPort::kDetect;
constexpr uint8_t kActiveSensing = 0xFE;

// Whether bytes hold one whole short message the lane may pass on.
bool isWholeShortMessage(const uint8_t* bytes, size_t length)
{
    if (length == 0) {
        return false;
    }
    const int needed = dataBytesOfStatus(bytes[0]);
    if (needed < 0 || length < static_cast<size_t>(needed) + 1) {
        return false;
    }
    for (int i = 1; i <= needed; ++i) {
        if (bytes[i] >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

void MidiLane::clockIn(int port, uint64_t time, const LaneCycle& cycle, LaneWriter& writer,
                       uint32_t offset)
{
    (void)cycle;
    const LaneClockSource fromPort = port == 1 ? LaneClockSource::port1 : LaneClockSource::port2;
    if (mClockSource == LaneClockSource::none) {
        changeClockSource(fromPort, time);
    }
    if (mClockSource == fromPort) {
        mLastClockIn = time;
        const uint8_t tick = kTimingClock;
        writeToOutputs(&tick, 1, false, offset, writer);
    }
}

void MidiLane::routeInput(const LaneInput& input, const LaneCycle& cycle, LaneWriter& writer)
{
    const uint8_t* bytes = input.bytes.data();
    if (!isWholeShortMessage(bytes, input.length)) {
        return;
    }
    const uint64_t time = cycle.start + input.offset;
    LaneReport item;
    item.kind = LaneReport::Kind::input;
    item.handle = input.handle;
    item.message = packShortMessage(bytes, input.length);
    item.microseconds = mTimeMap.microsecondsAt(time);

    int index = -1;
    for (size_t i = 0; i < mRules->inputs.size(); ++i) {
        if (input.handle != kNoMidiHandle && mRules->inputs[i].handle == input.handle) {
            index = static_cast<int>(i);
            break;
        }
    }
    // An input the rules do not know yet (it opened a moment ago): the window routes it.
    if (index < 0) {
        report(item);
        return;
    }
    item.flags = LaneReport::kRouted;
    if (mRules->updateActive) {
        item.flags |= LaneReport::kBlocked;
        report(item);
        return;
    }
    const uint8_t status = bytes[0];
    const int kind = status & 0xF0;
    if (kind == 0xF0) {
        item.flags |= LaneReport::kAccepted;
        if (status == kTimingClock) {
            clockIn(index + 1, time, cycle, writer, input.offset);
        } else if (status == kActiveSensing) {
            writeToOutputs(&status, 1, false, input.offset, writer);
        }
        report(item);
        return;
    }
    // Channel pressure goes nowhere and does not fix a detected channel.
    if (kind == 0xD0) {
        report(item);
        return;
    }
    const size_t i = static_cast<size_t>(index);
    const LaneRules::Input& rule = mRules->inputs[i];
    const int channel = status & 0x0F;
    int accepts = rule.channel;
    if (accepts == kDetect && mDetectedEpoch[i] == rule.epoch && mDetectedChannel[i] >= 0) {
        accepts = mDetectedChannel[i];
    }
    bool accepted = accepts == kOmni || accepts == channel;
    if (!accepted && accepts == kDetect) {
        mDetectedChannel[i] = channel;
        mDetectedEpoch[i] = rule.epoch;
        item.flags |= LaneReport::kDetected;
        accepted = true;
    }
    if (!accepted) {
        report(item);
        return;
    }
    item.flags |= LaneReport::kAccepted;
    const uint8_t data1 = bytes[1];
    const uint8_t data2 = input.length > 2 ? bytes[2] : 0;
    switch (kind) {
    case 0x80:
    case 0x90: {
        const bool on = kind == 0x90 && data2 != 0;
        const uint8_t note = data1;
        if (on && mHeld[note] != 0) {
            break; // held already: nothing is sent, nothing changes
        }
        uint8_t velocity = on ? data2 : static_cast<uint8_t>(kind == 0x80 ? data2 & 0x7F : 0);
        if (on && mRules->velocityOverride) {
            // The window's velocity as it stands; at 0 the key plays nothing, as on screen.
            if (mRules->velocity <= 0 || mRules->velocity > 127) {
                break;
            }
            velocity = static_cast<uint8_t>(mRules->velocity);
        }
        const uint8_t message[3] = {static_cast<uint8_t>(on ? 0x90 : 0x80), note, velocity};
        writeToOutputs(message, 3, true, input.offset, writer);
        item.flags |= LaneReport::kPlayed;
        // The window mirrors what was played, with the velocity that went out.
        item.message = static_cast<uint32_t>(message[0] | (channel & 0x0F)) |
                       static_cast<uint32_t>(note) << 8 | static_cast<uint32_t>(velocity) << 16;
        break;
    }
    case 0xA0:
    case 0xE0: {
        const uint8_t message[3] = {static_cast<uint8_t>(kind), data1, data2};
        writeToOutputs(message, 3, false, input.offset, writer);
        break;
    }
    default:
        // Controllers and program changes go to the window, which decides what they do.
        break;
    }
    report(item);
}
