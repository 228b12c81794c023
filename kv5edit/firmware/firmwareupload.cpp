#include "firmware/firmwareupload.h"

#include "midi/midireceivers.h"
#include "midi/wirepacer.h"
#include "ovcore/debug.h"

#include <algorithm>
#include <cstdio>

namespace {

// Closes a system-exclusive message cut short.
constexpr uint8_t kEndOfExclusive[1] = {0xF7};

constexpr uint64_t toMicroseconds(int milliseconds)
{
    return static_cast<uint64_t>(milliseconds) * 1000;
}

} // namespace

FirmwareUpload::FirmwareUpload(MidiDeviceManager& manager) : mManager(manager)
{
    mManager.setLongMessageListener(this);
}

FirmwareUpload::~FirmwareUpload()
{
    mManager.setLongMessageListener(nullptr);
    if (mPhase == Phase::sending || mPhase == Phase::finishing) {
        mManager.setUpdateActive(false);
    }
}

int FirmwareUpload::delayAfterPiece(int speedMode)
{
    switch (speedMode) {
    case 0:
        return 0;
    case 1:
        return 2;
    default:
        return 6;
    }
}

std::string FirmwareUpload::progressCaption(int sent, int total)
{
    char text[64];
    std::snprintf(text, sizeof text, "updated %d of %d", sent, total);
    return text;
}

uint64_t FirmwareUpload::remainingMicroseconds(int sent, int total, int speedMode)
{
    const int left = std::max(0, total - sent);
    const uint64_t pieces = static_cast<uint64_t>((left + kPieceSize - 1) / kPieceSize);
    const uint64_t tick = toMicroseconds(kTimerPeriodMilliseconds);
    uint64_t remaining = static_cast<uint64_t>(left) * WirePacer::kMicrosecondsPerByte +
                         pieces * static_cast<uint64_t>(delayAfterPiece(speedMode)) * tick;
    // The wait before the gate opens, the reset, program 0 and the program again, each with
    // its gap.
    return remaining + toMicroseconds(kFinishWaitMilliseconds + 3 * kEndGapMilliseconds);
}

std::string FirmwareUpload::resultCaption(bool success)
{
    return success ? "Update Firmware - Success" : "Update Firmware - Failed";
}

bool FirmwareUpload::start(std::span<const uint8_t> stream, bool noReset, int speedMode,
                           uint64_t nowMicroseconds)
{
    // A second start would cut the stream on the wire in two: refused.
    if (mPhase != Phase::idle || stream.empty() || !mManager.output1().isOpen()) {
        return false;
    }
    // A backend that cannot carry a whole piece would cut the stream: refused before
    // anything is sent, and said.
    mRefusal = mManager.longMessageRefusal(std::min(stream.size(), size_t{kPieceSize}));
    if (!mRefusal.empty()) {
        mManager.showNotice(mRefusal);
        showCaption(resultCaption(false));
        return false;
    }
    mStream.assign(stream.begin(), stream.end());
    mTotal = static_cast<int>(mStream.size());
    mPauseUntil = 0;
    mSpeedMode = speedMode;
    mSent = 0;
    mPieceLength = 0;
    mCancelled = false;
    mEndByteInFlight = false;
    mDelay = kFirstPieceDelayTicks;
    mPhase = Phase::sending;
    // Every note ends now, past any gap; what waited for the outputs is dropped, so that
    // nothing of it follows the stream; then the gate shuts.
    mManager.beginUpdate();
    mResetAt = 0;
    mResumeAt = nowMicroseconds + toMicroseconds(kStartWaitMilliseconds);
    if (!noReset) {
        mResetAt = mResumeAt;
        mResumeAt += toMicroseconds(kResetWaitMilliseconds);
    }
    return true;
}

void FirmwareUpload::uploadTick(uint64_t nowMicroseconds)
{
    if (mPhase == Phase::finishing) {
        if (nowMicroseconds >= mFinishAt) {
            runEndSequence();
        }
        return;
    }
    if (mPhase != Phase::sending) {
        return;
    }
    // Checked before the piece in flight: an unplugged device never reports it done.
    if (!mManager.anyOutputOpen()) {
        finishUpload(false, nowMicroseconds);
        return;
    }
    if (mCancelled) {
        if (mPieceLength == 0 && !mEndByteInFlight) {
            endCancelledStream(nowMicroseconds);
        }
        return;
    }
    if (mResetAt != 0 && nowMicroseconds >= mResetAt) {
        mResetAt = 0;
        // The port's own send: the gate holds back everything else.
        if (!mManager.output1().send(0xFF, 0xFD, 0xFD) &&
            !mManager.output2().send(0xFF, 0xFD, 0xFD)) {
            finishUpload(false, nowMicroseconds);
            return;
        }
    }
    if (nowMicroseconds < mResumeAt || mPieceLength != 0) {
        return;
    }
    // The speed mode's ticks count from the piece's end at the wire; a tick that came early
    // does not shorten the pause.
    if (mDelay == 0 && nowMicroseconds < mPauseUntil) {
        return;
    }
    if (mDelay > 0) {
        Debug::print("delay...\n");
        --mDelay;
        return;
    }
    sendNextPiece(nowMicroseconds);
}

void FirmwareUpload::sendNextPiece(uint64_t nowMicroseconds)
{
    showCaption(progressCaption(mSent, total()));
    if (mSent >= total()) {
        finishUpload(true, nowMicroseconds);
        return;
    }
    const int length = std::min(kPieceSize, total() - mSent);
    if (!mManager.sendLongOnOutput1(mStream.data() + mSent, static_cast<size_t>(length))) {
        finishUpload(false, nowMicroseconds);
        return;
    }
    mPieceLength = length;
}

bool FirmwareUpload::cancel(uint64_t nowMicroseconds)
{
    if (mPhase != Phase::sending) {
        return false;
    }
    if (!mCancelled) {
        mCancelled = true;
        if (mPieceLength == 0) {
            endCancelledStream(nowMicroseconds);
        }
    }
    return true;
}

void FirmwareUpload::endCancelledStream(uint64_t nowMicroseconds)
{
    // Only a message that was begun and not ended needs its end byte.
    if (mSent > 0 && mSent < total() && mStream[static_cast<size_t>(mSent) - 1] != 0xF7) {
        if (mManager.sendLongOnOutput1(kEndOfExclusive, sizeof kEndOfExclusive)) {
            mEndByteInFlight = true;
            return;
        }
    }
    finishUpload(false, nowMicroseconds);
}

void FirmwareUpload::onLongMessageDone()
{
    if (mPhase == Phase::sending && mEndByteInFlight) {
        mEndByteInFlight = false;
        finishUpload(false, mManager.clock().nowMicroseconds());
        return;
    }
    if (mPhase != Phase::sending || mPieceLength == 0) {
        return;
    }
    mSent += mPieceLength;
    mPieceLength = 0;
    if (mCancelled) {
        endCancelledStream(mManager.clock().nowMicroseconds());
        return;
    }
    mDelay = delayAfterPiece(mSpeedMode);
    mPauseUntil = mManager.clock().nowMicroseconds() +
                  static_cast<uint64_t>(mDelay) * toMicroseconds(kTimerPeriodMilliseconds);
    // "fast" waits for nothing but the report: the next piece goes now, not at the next tick.
    if (mDelay == 0) {
        sendNextPiece(mManager.clock().nowMicroseconds());
    }
}

void FirmwareUpload::onLongMessageFailed()
{
    if (mPhase != Phase::sending) {
        return;
    }
    mPieceLength = 0;
    mEndByteInFlight = false;
    finishUpload(false, mManager.clock().nowMicroseconds());
}

void FirmwareUpload::finishUpload(bool success, uint64_t nowMicroseconds)
{
    if (mPhase != Phase::sending) {
        return;
    }
    mSuccess = success;
    mPieceLength = 0;
    mEndByteInFlight = false;
    mPhase = Phase::finishing;
    mFinishAt = nowMicroseconds + toMicroseconds(kFinishWaitMilliseconds);
}

void FirmwareUpload::runEndSequence()
{
    mPhase = Phase::endSequence;
    mStream.clear();
    mManager.setUpdateActive(false);
    int program = -1;
    if (mSoundPage != nullptr) {
        program = mSoundPage->currentProgram();
        // The next selection must count as a change, so that it is sent again.
        mSoundPage->forgetProgram();
    }
    // Through the schedule, behind anything held back during the upload, so that nothing
    // follows the reset before its gap.
    mManager.sendToOutputs(0xFF, 0xFD, 0xFD);
    mManager.pause(kEndGapMilliseconds);
    mManager.sendToOutputs(0xC0, 0, 0xFD);
    mManager.pause(kEndGapMilliseconds);
    const std::weak_ptr<bool> alive = mAlive;
    mManager.afterScheduled([this, program, alive] {
        if (alive.expired()) {
            return;
        }
        if (mSoundPage != nullptr && program >= 0 && program < 128) {
            mSoundPage->selectProgram(program);
        }
        mManager.pause(kEndGapMilliseconds);
        mManager.afterScheduled([this, alive] {
            if (alive.expired()) {
                return;
            }
            mPhase = Phase::idle;
            showCaption(resultCaption(mSuccess));
        });
    });
}

void FirmwareUpload::showCaption(const std::string& caption)
{
    if (mCaption) {
        mCaption(caption);
    }
}
