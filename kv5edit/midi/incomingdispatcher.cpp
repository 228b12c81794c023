/*
 * Drains two sources per call: first the backend's event queue, then the lane's reports if there
 * is a lane. Short messages from either end in dispatch, which matches their handle to input 1 or
 * 2, while progress of long messages goes to the sender. Device changes, lost input and merged
 * reports are only collected in the returned Outcome, for the caller to act on.
 */
#include "midi/incomingdispatcher.h"

#include "midi/midireceivers.h"
#include "midi/midisender.h"
#include "ovcore/debug.h"

IncomingDispatcher::IncomingDispatcher(MidiEventQueue& events, MidiLane* lane, MidiSender& sender,
                                       MidiActivity& activity, MidiPort& input1, MidiPort& input2)
    : mEvents(events), mLane(lane), mSender(sender), mActivity(activity), mInput1(input1),
      mInput2(input2)
{
}

IncomingDispatcher::Outcome IncomingDispatcher::takeAll()
{
    Outcome outcome;
    mEvents.takeAll(mTaken);
    for (const MidiEvent& event : mTaken) {
        switch (event.kind) {
        case MidiEvent::Kind::shortMessage:
            // The break leaves the switch, not the loop: a longDone later in the same batch still
            // reaches the sender while input is blocked.
            if (mSender.isUpdateActive()) {
                Debug::print("blocking midi input while firmware update is active\n");
                break;
            }
            if (mHandler == nullptr || event.handle == kNoMidiHandle) {
                break;
            }
            dispatch(event.handle, event.message, IncomingContext{});
            break;
        case MidiEvent::Kind::longDone:
            mSender.pieceHandedOn(event.handle);
            break;
        case MidiEvent::Kind::devicesChanged:
            outcome.devicesChanged = true;
            break;
        case MidiEvent::Kind::inputOverrun:
            outcome.inputLost = true;
            break;
        }
    }
    takeLaneReports(outcome);
    return outcome;
}

void IncomingDispatcher::takeLaneReports(Outcome& outcome)
{
    if (mLane == nullptr) {
        return;
    }
    mLane->takeReports(mReports);
    for (const LaneReport& report : mReports) {
        switch (report.kind) {
        case LaneReport::Kind::input:
            // Either condition is enough: the flag travels with the report, so input marked as
            // blocked stays out even if the update has ended by the time it is taken here.
            if (mSender.isUpdateActive() || (report.flags & LaneReport::kBlocked) != 0) {
                Debug::print("blocking midi input while firmware update is active\n");
                break;
            }
            dispatch(report.handle, report.message,
                     IncomingContext{report.microseconds, report.flags});
            break;
        case LaneReport::Kind::pieceDone:
            // A value of 0 arrives at the sender as true, any other as false.
            mSender.pieceReported(report.handle, report.value == 0, report.microseconds);
            break;
        case LaneReport::Kind::clockSource:
            if (mSoundPage != nullptr) {
                mSoundPage->onClockSource(report.value, report.sequence);
            }
            break;
        case LaneReport::Kind::lost:
            // What follows is the flood's last word: each controller's final value, each
            // key's last event, each channel's last program change.
            Debug::print("MIDI lane: %d reports merged or dropped, the window was too slow\n",
                         report.value);
            // Summed, since one batch may hold several such reports: 3 and then 5 give 8.
            outcome.reportsMerged += report.value;
            break;
        }
    }
}

void IncomingDispatcher::dispatch(MidiHandle handle, uint32_t message,
                                  const IncomingContext& context)
{
    // Without this check, a message with no handle would match an input whose own handle is
    // kNoMidiHandle.
    if (handle == kNoMidiHandle) {
        return;
    }
    // A message of a port closed meanwhile carries a handle no port has any more.
    MidiPort* port = nullptr;
    int number = 0;
    if (handle == mInput1.handle()) {
        port = &mInput1;
        number = 1;
        // Marked before the handler is checked, so a lane report counts as activity even with no
        // handler set.
        mActivity.passed(MidiActivity::input1);
    } else if (handle == mInput2.handle()) {
        port = &mInput2;
        number = 2;
        mActivity.passed(MidiActivity::input2);
    }
    if (port != nullptr && mHandler != nullptr) {
        mHandler->dispatchIncoming(*port, message, number, context);
    }
}
