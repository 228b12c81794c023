#pragma once
// Sends a firmware stream to the instrument on output 1 in pieces of at most 256 bytes, one
// piece at a time, each after the previous one was reported done and the speed mode's pause
// has passed (both counted from the moment its last byte crossed the wire); then resets the
// instrument and selects the sound page's program again. All
// other MIDI traffic is held back while the stream goes out. Passive: the window runs
// uploadTick on a 20 ms timer while needsTicks() says so, and pumps the device manager.
//
// The start: every note ends at once, 100 ms later the reset (unless it is switched off),
// 500 ms after it the wait for the first piece. In "fast" mode a piece follows as soon as
// the previous one is reported done; "normal" and "safe" wait their ticks.
#include "midi/mididevicemanager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class SoundPageLink;

class FirmwareUpload final : public LongMessageListener
{
public:
    static constexpr int kTimerPeriodMilliseconds = 20;
    static constexpr int kPieceSize = 256;
    static constexpr int kStartWaitMilliseconds = 100;
    static constexpr int kResetWaitMilliseconds = 500;
    static constexpr int kFirstPieceDelayTicks = 20;
    static constexpr int kFinishWaitMilliseconds = 200;
    static constexpr int kEndGapMilliseconds = 700;

    // Shows progress and result on the setup page's update button.
    using CaptionSink = std::function<void(const std::string& caption)>;

    explicit FirmwareUpload(MidiDeviceManager& manager);
    ~FirmwareUpload() override;
    FirmwareUpload(const FirmwareUpload&) = delete;
    FirmwareUpload& operator=(const FirmwareUpload&) = delete;

    void setSoundPage(SoundPageLink* soundPage) { mSoundPage = soundPage; }
    void setCaptionSink(CaptionSink sink) { mCaption = std::move(sink); }

    // Copies the stream and starts. Refused (false, nothing happens) when output 1 is closed,
    // the stream is empty or an upload (or its end sequence) is still running; refused with
    // the failure caption and a notice (refusal) when the backend cannot carry a piece.
    [[nodiscard]] bool start(std::span<const uint8_t> stream, bool noReset, int speedMode,
                             uint64_t nowMicroseconds);
    void uploadTick(uint64_t nowMicroseconds);
    // The device manager's report that the piece in flight has crossed the wire.
    void onLongMessageDone() override;
    // Output 1 closed or refused the piece in flight: the upload has failed.
    void onLongMessageFailed() override;
    // Ends the upload: after a short wait the gate opens, and the reset and program sequence
    // goes out through the device manager's schedule; the result caption comes last.
    void finishUpload(bool success, uint64_t nowMicroseconds);

    // Ends a running upload early, and cleanly: a piece in flight is let through, the
    // system-exclusive message is closed with its end byte (0xF7), and the end sequence
    // follows as after a failure (the reset, program 0, the program again). False when no
    // stream is going out (idle, or the end sequence runs already).
    bool cancel(uint64_t nowMicroseconds);
    [[nodiscard]] bool isCancelled() const { return mCancelled; }

    // From start until the result caption is shown.
    [[nodiscard]] bool isActive() const { return mPhase != Phase::idle; }
    // Whether the window's 20 ms timer should run.
    [[nodiscard]] bool needsTicks() const
    {
        return mPhase == Phase::sending || mPhase == Phase::finishing;
    }
    [[nodiscard]] int sent() const { return mSent; }
    [[nodiscard]] int speedMode() const { return mSpeedMode; }
    // The stream's length, kept after the stream is let go at the end.
    [[nodiscard]] int total() const { return mTotal; }
    // Why the last start was refused by the backend; empty when it was not.
    [[nodiscard]] const std::string& refusal() const { return mRefusal; }

    // Ticks to wait after each piece: "fast" 0, "normal" 2, "safe" (and anything else) 6.
    [[nodiscard]] static int delayAfterPiece(int speedMode);
    [[nodiscard]] static std::string progressCaption(int sent, int total);
    // How long an upload with sent of total bytes gone still takes once its pieces go out,
    // from its pacing: the wire time of the bytes left, the speed mode's pauses after each
    // piece left and the end sequence.
    [[nodiscard]] static uint64_t remainingMicroseconds(int sent, int total, int speedMode);
    [[nodiscard]] static std::string resultCaption(bool success);

private:
    enum class Phase
    {
        idle,
        sending,    // pieces go out
        finishing,  // the short wait before the gate opens
        endSequence // reset and program changes in the manager's schedule
    };

    void runEndSequence();
    void showCaption(const std::string& caption);
    // The caption, then the next piece or the end: what a tick does once nothing waits.
    void sendNextPiece(uint64_t nowMicroseconds);
    // A cancelled stream, once nothing of it is in flight: the end byte, then the end.
    void endCancelledStream(uint64_t nowMicroseconds);

    MidiDeviceManager& mManager;
    SoundPageLink* mSoundPage = nullptr;
    CaptionSink mCaption;

    Phase mPhase = Phase::idle;
    std::vector<uint8_t> mStream;
    int mSpeedMode = 1;
    int mSent = 0;
    int mPieceLength = 0; // non-zero: a piece is in flight
    int mDelay = 0;
    uint64_t mResumeAt = 0; // no piece before this time (the waits after start and reset)
    uint64_t mPauseUntil = 0; // the speed mode's pause after the last piece's end at the wire
    int mTotal = 0;
    uint64_t mResetAt = 0;  // the reset goes out at this time; 0 when it went or is off
    uint64_t mFinishAt = 0;
    bool mSuccess = false;
    bool mCancelled = false;
    bool mEndByteInFlight = false;
    std::string mRefusal;
    // The end sequence's calls wait in the manager's schedule; they do nothing once the
    // upload is gone.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
