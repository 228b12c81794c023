/*
 * Sends a firmware stream over output 1 piece by piece, as a state machine whose timed moves
 * happen in step() once the due time is reached. After start(), tick() sends a piece,
 * onLongMessageDone() counts it and sets the pause, and a later tick() sends the next. Success,
 * failure and cancel after a good start all go through finish(), so the closing reset and program
 * change run before result() leaves running.
 */
#include "firmwareupload.h"

#include "firmware/firmwarestream.h"
#include "midi/midimessage.h"
#include "ovcore/debug.h"

#include <algorithm>

namespace {

constexpr int kSystemReset = 0xFF;
constexpr int kProgramChange = 0xC0;

} // namespace

FirmwareUpload::FirmwareUpload(MidiDeviceManager& manager, std::span<const uint8_t> stream,
                               bool noReset, int speedMode)
    : mManager(manager), mStream(stream), mNoReset(noReset), mSpeedMode(speedMode)
{
    mManager.setLongMessageListener(this);
}

FirmwareUpload::~FirmwareUpload()
{
    // The manager holds a pointer to this object, so it is cleared first. Destruction in
    // mid-upload sends no end sequence.
    mManager.setLongMessageListener(nullptr);
    mManager.setUpdateActive(false);
}

void FirmwareUpload::start(uint64_t nowMicroseconds)
{
    if (!mManager.output1().isOpen()) {
        mPhase = Phase::done;
        mResult = Result::failed;
        mFailure = "output 1 is not open";
        return;
    }
    mManager.setUpdateActive(true);
    mPhase = Phase::waitingForTimer;
    mDueAt = nowMicroseconds + kWaitBeforeTimer;
}

void FirmwareUpload::step(uint64_t nowMicroseconds)
{
    if (mPhase == Phase::idle || mPhase == Phase::done || nowMicroseconds < mDueAt)
        return;
    switch (mPhase) {
    case Phase::waitingForTimer:
        mSent = 0;
        mPieceLength = 0;
        mDelay = kTicksBeforeFirstPiece;
        mPhase = Phase::ticking;
        mDueAt = nowMicroseconds + kTickMicroseconds;
        if (!mNoReset) {
            // The reset goes past the blocked traffic, on output 2 when output 1 refuses it.
            if (!mManager.output1().send(kSystemReset, kNoDataByte, kNoDataByte)
                && !mManager.output2().send(kSystemReset, kNoDataByte, kNoDataByte)) {
                // finish() sets its own due time; returning here keeps the line below from
                // overwriting it.
                finish(false, "no output took the reset before the upload", nowMicroseconds);
                return;
            }
            // With punctual steps and start() at 0, the reset goes out at 100 ms and the first
            // tick comes at 600 ms. Twenty ticks count down and the next sends the first piece, at
            // 1000 ms; without the reset that is 520 ms.
            mDueAt = nowMicroseconds + kWaitAfterReset;
        }
        return;
    case Phase::ticking:
        // A late step does not catch up on the ticks it missed, as a timer does not.
        mDueAt += kTickMicroseconds;
        if (mDueAt <= nowMicroseconds)
            mDueAt = nowMicroseconds + kTickMicroseconds;
        // Runs after the next due time is set, because finish() inside tick() replaces it with the
        // pause before the end.
        tick(nowMicroseconds);
        return;
    case Phase::endWait:
        mManager.setUpdateActive(false);
        (void)mManager.output1().send(kSystemReset, kNoDataByte, kNoDataByte);
        (void)mManager.output2().send(kSystemReset, kNoDataByte, kNoDataByte);
        mPhase = Phase::endReset;
        mDueAt = nowMicroseconds + kWaitInEnd;
        return;
    case Phase::endReset:
        (void)mManager.sendToOutputs(kProgramChange, 0, kNoDataByte);
        mPhase = Phase::endProgram;
        mDueAt = nowMicroseconds + kWaitInEnd;
        return;
    case Phase::endProgram:
        mPhase = Phase::done;
        mResult = mSuccess ? Result::succeeded : Result::failed;
        return;
    case Phase::idle:
    case Phase::done:
        return;
    }
}

void FirmwareUpload::cancel(uint64_t nowMicroseconds)
{
    // An end sequence already under way is neither restarted nor cut short.
    if (mPhase == Phase::waitingForTimer || mPhase == Phase::ticking) {
        mPieceLength = 0;
        finish(false, "stopped by the user", nowMicroseconds);
    }
}

void FirmwareUpload::tick(uint64_t nowMicroseconds)
{
    if (!mManager.anyOutputOpen()) {
        finish(false, "both outputs closed during the upload", nowMicroseconds);
        return;
    }
    if (mPieceLength != 0) {
        if (nowMicroseconds - mPieceSentAt > kPieceTimeout) {
            mPieceLength = 0;
            finish(false, "the MIDI system did not report a piece of the stream sent",
                   nowMicroseconds);
        }
        return;
    }
    if (mDelay > 0) {
        Debug::print("delay...\n");
        --mDelay;
        return;
    }
    if (mSent >= mStream.size()) {
        finish(true, "", nowMicroseconds);
        return;
    }
    const size_t length = std::min(kPieceSize, mStream.size() - mSent);
    // Set before the send, so that a done report arriving during the call finds a piece in flight.
    mPieceLength = length;
    mPieceSentAt = nowMicroseconds;
    if (!mManager.sendLongOnOutput1(mStream.data() + mSent, length)) {
        mPieceLength = 0;
        finish(false, "output 1 refused a piece of the stream", nowMicroseconds);
    }
}

void FirmwareUpload::onLongMessageDone()
{
    if (mPhase != Phase::ticking || mPieceLength == 0)
        return;
    mSent += mPieceLength;
    mPieceLength = 0;
    mDelay = delayAfterPiece();
}

int FirmwareUpload::delayAfterPiece() const
{
    // The pause counts whole ticks that pass without a send. If the report comes within one tick,
    // pieces start 20 ms apart in fast mode, 60 ms in normal mode and 140 ms otherwise.
    switch (mSpeedMode) {
    case kSpeedFast:
        return 0;
    case kSpeedNormal:
        return 2;
    default:
        return 6;
    }
}

// Keeps the failure pointer without copying the text, so pass string literals. The result stays
// running for another 1.6 s, until the end sequence is over.
void FirmwareUpload::finish(bool success, const char* failure, uint64_t nowMicroseconds)
{
    mSuccess = success;
    mFailure = failure;
    mPhase = Phase::endWait;
    mDueAt = nowMicroseconds + kWaitBeforeEnd;
}
