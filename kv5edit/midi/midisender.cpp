#include "midi/midisender.h"

#include "midi/midimessage.h"
#include "ovcore/debug.h"

#include <algorithm>
#include <utility>

namespace {

bool isRealTimeByte(int status)
{
    return status == 0xF8 || status == 0xFE;
}

constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

} // namespace

MidiSender::MidiSender(MidiPlatform& platform, const MidiClock& clock, MidiPort& output1,
                       MidiPort& output2, MidiActivity& activity)
    : mPlatform(platform), mClock(clock), mLane(platform.lane()), mOutput1(output1),
      mOutput2(output2), mActivity(activity)
{
    updateTiming();
}

bool MidiSender::send(int status, int data1, int data2, uint8_t flags, uint64_t due)
{
    if (mUpdateActive) {
        Debug::print("blocking midi output while firmware update is active\n");
        return false;
    }
    if (encodeShortMessage(status, data1, data2, 0).length == 0) {
        return false;
    }
    const uint64_t now = mClock.nowMicroseconds();
    if (isRealTimeByte(status)) {
        return sendNow(status, data1, data2);
    }
    if ((flags & MidiOutputSchedule::kLaneTime) != 0) {
        // On the lane's clock it is exact; held behind a gap it waits on the steady clock.
        if (mSchedule.isClear(now)) {
            return sendNow(status, data1, data2, due, flags);
        }
        const uint64_t laneNow = timedNowMicroseconds();
        due = due > laneNow ? now + (due - laneNow) : 0;
        flags &= static_cast<uint8_t>(~MidiOutputSchedule::kLaneTime);
    }
    if (mSchedule.isClear(now)) {
        if (due <= now) {
            due = 0;
            mSchedule.markSent(now);
        }
        return sendNow(status, data1, data2, due, flags);
    }
    mSchedule.enqueue(status, data1, data2, flags, due);
    timedWorkArrived();
    return anyOutputOpen();
}

bool MidiSender::sendNow(int status, int data1, int data2, uint64_t due, uint8_t flags)
{
    if (mLane != nullptr) {
        if (mHooks.beforeLaneSend) {
            mHooks.beforeLaneSend();
        }
        if (!anyOutputOpen()) {
            return false;
        }
        const bool isNote = (flags & MidiOutputSchedule::kNote) != 0;
        const uint8_t tag =
            (flags & MidiOutputSchedule::kSongNote) != 0 ? MidiLane::kTagSongs : MidiLane::kTagNone;
        const bool handed =
            (flags & MidiOutputSchedule::kLaneTime) != 0
                ? mLane->sendToOutputsAtLaneTime(static_cast<uint8_t>(status),
                                                 static_cast<uint8_t>(data1),
                                                 static_cast<uint8_t>(data2), due, isNote, tag)
                : mLane->sendToOutputs(static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                                       static_cast<uint8_t>(data2), due, isNote, tag);
        // The lane writes it within a cycle (a song's note a little later): the lights show
        // it now, without waiting for the next look at the lane's counts.
        if (handed) {
            if (mOutput1.isOpen()) {
                mActivity.passed(MidiActivity::output1);
            }
            if (mOutput2.isOpen()) {
                mActivity.passed(MidiActivity::output2);
            }
        }
        return handed;
    }
    const bool first = mOutput1.send(status, data1, data2);
    const bool second = mOutput2.send(status, data1, data2);
    if (first) {
        mActivity.passed(MidiActivity::output1);
    }
    if (second) {
        mActivity.passed(MidiActivity::output2);
    }
    if (mHooks.afterPortSends) {
        mHooks.afterPortSends();
    }
    return first || second;
}

void MidiSender::silenceNow()
{
    for (MidiPort* port : {&mOutput1, &mOutput2}) {
        // While an update runs, output 1 carries the stream and nothing else: it was
        // silenced when the update began.
        if (port == &mOutput1 && mUpdateActive) {
            continue;
        }
        if (port->isOpen()) {
            (void)port->send(0xB0, kAllSoundOff, 0);
            (void)port->send(0xB0, kAllNotesOff, 0);
            mActivity.passed(port == &mOutput1 ? MidiActivity::output1 : MidiActivity::output2);
        }
    }
    if (mHooks.afterPortSends) {
        mHooks.afterPortSends();
    }
    if (mLane != nullptr) {
        (void)mLane->clearHeldNotes();
    }
}

void MidiSender::pause(int milliseconds, uint8_t flags)
{
    mSchedule.pause(milliseconds, mClock.nowMicroseconds(), flags);
    timedWorkArrived();
}

void MidiSender::cancelSpoken()
{
    mSchedule.dropFlagged(MidiOutputSchedule::kSpoken);
    // What waited behind the text may go now.
    timedWorkArrived();
}

void MidiSender::afterScheduled(std::function<void()> call)
{
    mSchedule.enqueueCall(std::move(call));
    timedWorkArrived();
}

void MidiSender::releaseHeldNotes()
{
    if (mLane != nullptr) {
        (void)mLane->clearHeldNotes();
    }
}

void MidiSender::cancelSongNotes()
{
    mSchedule.dropSongNotes();
    if (mLane != nullptr) {
        (void)mLane->cancel(MidiLane::kTagSongs);
    }
}

void MidiSender::flush()
{
    mSchedule.flush(mClock.nowMicroseconds(),
                    [this](int status, int data1, int data2, uint64_t, uint8_t flags) {
                        sendNow(status, data1, data2, 0, flags);
                    });
    if (mLane != nullptr) {
        // Whatever the lane holds for later goes now, before the ports close.
        (void)mLane->flush();
    }
}

uint64_t MidiSender::timedLeadMicroseconds() const
{
    if (mLane == nullptr) {
        return 0;
    }
    return std::max(kSongLeadMicroseconds, mLane->leadMicroseconds());
}

uint64_t MidiSender::timedNowMicroseconds() const
{
    return mLane != nullptr ? mLane->laneMicroseconds(mClock.nowMicroseconds()) : 0;
}

void MidiSender::updateTiming()
{
    if (mLane != nullptr) {
        mSchedule.setTiming(mLane->leadMicroseconds(), mLane->cycleMicroseconds() + 1000);
    }
}

void MidiSender::beginUpdate()
{
    // What waits would otherwise follow the stream, ahead of the update's own end. It is
    // dropped first: a lane takes its commands in order, so a cancel handed over after the
    // notes-off would take them back with the rest before they were written.
    mSchedule.dropMessages();
    if (mLane != nullptr) {
        (void)mLane->cancel(MidiLane::kTagAll);
    }
    // Then the instrument is silenced at once, past any gap: held back, the notes-off would
    // wait for the end of the stream.
    silenceNow();
    mUpdateActive = true;
}

void MidiSender::retire(MidiPort& port)
{
    const MidiHandle handle = port.release();
    if (handle == kNoMidiHandle) {
        return;
    }
    mClosing.push_back({handle, mClock.nowMicroseconds() + kCloseDelayMicroseconds});
    timedWorkArrived();
}

void MidiSender::closeRetired(bool all)
{
    if (mClosing.empty()) {
        return;
    }
    const uint64_t now = mClock.nowMicroseconds();
    std::vector<ClosingOutput> stay;
    for (const ClosingOutput& closing : mClosing) {
        if (all || now >= closing.closeAt) {
            mPlatform.close(closing.handle);
        } else {
            stay.push_back(closing);
        }
    }
    mClosing.swap(stay);
}

bool MidiSender::sendLong(const uint8_t* bytes, size_t length)
{
    const uint64_t now = mClock.nowMicroseconds();
    if (!mOutput1.sendLong(bytes, length)) {
        if (mHooks.afterPortSends) {
            mHooks.afterPortSends();
        }
        return false;
    }
    // A piece of a firmware stream is traffic for the instrument too.
    mActivity.passed(MidiActivity::output1);
    mLong.inFlight = true;
    timedWorkArrived();
    mLong.handedOn = false;
    // A lane paces the piece on the wire itself and reports it when it has crossed.
    mLong.doneAt = mLane != nullptr ? 0 : mWire.book(now, length);
    return true;
}

void MidiSender::pieceHandedOn(MidiHandle output)
{
    if (mLong.inFlight && output == mOutput1.handle()) {
        mLong.handedOn = true;
    }
}

void MidiSender::pieceReported(MidiHandle output, bool crossed, uint64_t wireEndMicroseconds)
{
    if (!mLong.inFlight || output != mOutput1.handle()) {
        return;
    }
    // The lane paced the piece on the wire itself and tells ahead of time when its last
    // byte crosses it: the piece is done then, not before (the speed modes' pauses count
    // from there).
    if (crossed) {
        mLong.handedOn = true;
        mLong.doneAt = wireEndMicroseconds;
        timedWorkArrived();
    } else {
        mLong = LongPiece{};
        mLongFailed = true;
    }
}

void MidiSender::outputOneClosing()
{
    // A piece handed to output 1 is never reported done once the port has gone: the upload
    // hears it as a failure instead of waiting for ever.
    if (!mLong.inFlight) {
        return;
    }
    mLong = LongPiece{};
    if (mLongListener != nullptr) {
        mLongListener->onLongMessageFailed();
    }
}

void MidiSender::noteLaneActivity()
{
    // What the lane wrote (pass-through, the clock, timed notes) lights the outputs too.
    if (mLane == nullptr) {
        return;
    }
    for (size_t i = 0; i < mLaneWrites.size(); ++i) {
        const uint64_t writes = mLane->outputWrites(i);
        if (writes != mLaneWrites[i]) {
            mLaneWrites[i] = writes;
            mActivity.passed(i == 0 ? MidiActivity::output1 : MidiActivity::output2);
        }
    }
}

void MidiSender::pump(uint64_t nowMicroseconds)
{
    updateTiming();
    // Nothing queued for the outputs may slip into the middle of a firmware stream.
    if (!mUpdateActive) {
        mSchedule.pump(nowMicroseconds,
                       [this](int status, int data1, int data2, uint64_t due, uint8_t flags) {
                           sendNow(status, data1, data2, due, flags);
                       });
    }
    closeRetired(false);
    noteLaneActivity();
}

void MidiSender::reportLong(uint64_t nowMicroseconds)
{
    const bool longDone = mLong.inFlight && mLong.handedOn && nowMicroseconds >= mLong.doneAt;
    const bool longFailed = mLongFailed;
    mLongFailed = false;
    if (longDone) {
        mLong = LongPiece{};
    }
    if (mLongListener != nullptr) {
        if (longDone) {
            mLongListener->onLongMessageDone();
        } else if (longFailed) {
            mLongListener->onLongMessageFailed();
        }
    }
}

bool MidiSender::hasTimedWork() const
{
    return !mSchedule.isEmpty() || mLong.inFlight || !mClosing.empty();
}

void MidiSender::timedWorkArrived()
{
    if (mHooks.timedWork) {
        mHooks.timedWork();
    }
}
