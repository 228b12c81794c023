#pragma once
// The paced upload of a firmware stream on output 1, with the editor's timing: an optional
// system reset, then pieces of 256 bytes, each handed on when the previous one is reported
// done and the pause of the speed mode has passed, all other traffic blocked meanwhile; at the
// end a reset on both outputs and program 0. A passive state machine: the caller pumps the
// device manager and steps the upload with the current time.
#include "midi/mididevicemanager.h"

#include <cstdint>
#include <span>

class FirmwareUpload final : public LongMessageListener
{
public:
    static constexpr uint64_t kTickMicroseconds = 20'000;
    static constexpr uint64_t kWaitBeforeTimer = 100'000;
    static constexpr uint64_t kWaitAfterReset = 500'000;
    static constexpr int kTicksBeforeFirstPiece = 20;
    static constexpr size_t kPieceSize = 256;
    static constexpr uint64_t kWaitBeforeEnd = 200'000;
    static constexpr uint64_t kWaitInEnd = 700'000;
    // A piece whose done report has not come by then is taken as lost: the editor would wait
    // for ever, but a command must end.
    static constexpr uint64_t kPieceTimeout = 10'000'000;

    enum class Result
    {
        running,
        succeeded,
        failed,
    };

    // The stream must outlive the upload. Takes over the manager's long-message reports.
    FirmwareUpload(MidiDeviceManager& manager, std::span<const uint8_t> stream, bool noReset,
                   int speedMode);
    ~FirmwareUpload() override;
    FirmwareUpload(const FirmwareUpload&) = delete;
    FirmwareUpload& operator=(const FirmwareUpload&) = delete;

    // Starts at now: refused (failed at once, nothing sent) when output 1 is not open.
    void start(uint64_t nowMicroseconds);
    // Runs whatever is due at now; call it after the manager's pump.
    void step(uint64_t nowMicroseconds);
    // Ends a running upload as failed: the rest of the stream is not sent, the end sequence is.
    void cancel(uint64_t nowMicroseconds);

    [[nodiscard]] Result result() const { return mResult; }
    // Bytes reported done so far, of the stream's total: the "updated %d of %d" of the editor.
    [[nodiscard]] size_t sent() const { return mSent; }
    [[nodiscard]] size_t total() const { return mStream.size(); }
    // Why the upload failed; empty otherwise.
    [[nodiscard]] const char* failure() const { return mFailure; }

    void onLongMessageDone() override;

private:
    enum class Phase
    {
        idle,
        waitingForTimer, // before the timer starts and the reset goes out
        ticking,         // the 20 ms ticks that pace the pieces
        endWait,         // the pause before the end sequence
        endReset,        // after the reset on both outputs
        endProgram,      // after program 0
        done,
    };

    void tick(uint64_t nowMicroseconds);
    void finish(bool success, const char* failure, uint64_t nowMicroseconds);
    int delayAfterPiece() const;

    MidiDeviceManager& mManager;
    std::span<const uint8_t> mStream;
    bool mNoReset;
    int mSpeedMode;

    Phase mPhase = Phase::idle;
    uint64_t mDueAt = 0;
    size_t mSent = 0;
    size_t mPieceLength = 0; // not 0 while a piece is in flight
    uint64_t mPieceSentAt = 0;
    int mDelay = 0;
    bool mSuccess = false;
    Result mResult = Result::running;
    const char* mFailure = "";
};
