#pragma once
// MIDI over Windows multimedia (winmm), the backend on Windows. Devices are opened by their
// number in the system's list; they are listed by name, twins of one name told apart by
// " #2", " #3" in the order of their numbers, and followed by their device interface while
// they are plugged in.
//
// Everything that must be on time runs on a thread of the backend's own, the lane's thread,
// woken every millisecond by a waitable timer (high resolution where the system has it) at
// "Pro Audio" priority (time-critical where the multimedia scheduler is not there). Each pass
// takes what the drivers' callbacks handed over and lets the real-time lane run: what falls
// due goes out with midiOutShortMsg, a firmware piece with midiOutLongMsg on the output's
// prepared buffer, written when the wire is free after the piece before it (320 microseconds
// a byte) and reported done when it has crossed the wire and the driver has given the buffer
// back, whichever is later. The drivers' callbacks hand input to the lane through a ring per
// input: no lock, no allocation, no call into winmm.
//
// winmm tells nobody when devices come and go: the window polls the device set about once a
// second (needsDevicePolling); a port whose device went (its handle refused a send, or the
// driver closed it) is lost, so that a device of its name that comes back is opened anew.
// Closing a port and ending the backend send all-notes-off on every channel of every open
// output first.
#include "midi/midilane.h"
#include "midi/midiplatform.h"
#include "midi/spscring.h"
#include "midi/winmmapi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class WinMmPlatform final : public MidiPlatform
{
public:
    // Open devices at one time at the most (two inputs, two outputs, and room to spare).
    static constexpr size_t kSlots = 8;
    static constexpr size_t kInputRing = 1024;
    static constexpr size_t kInputBuffers = 4;
    static constexpr size_t kInputBufferBytes = 256;

    // runThread false: no thread of its own; the caller runs the passes (runPass), as tests
    // do with a clock of their own.
    explicit WinMmPlatform(WinMmApi& api, bool runThread = true);
    ~WinMmPlatform() override;
    WinMmPlatform(const WinMmPlatform&) = delete;
    WinMmPlatform& operator=(const WinMmPlatform&) = delete;

    void setSink(MidiPlatformSink* sink) override;
    [[nodiscard]] std::string apiName() const override { return "WinMM"; }
    int deviceCount(MidiDirection direction) override;
    [[nodiscard]] bool deviceName(MidiDirection direction, int device, std::string& name) override;
    [[nodiscard]] std::string deviceIdentity(MidiDirection direction, int device) override;
    [[nodiscard]] MidiHandle openInput(int device) override;
    [[nodiscard]] MidiHandle openOutput(int device) override;
    void close(MidiHandle handle) override;
    [[nodiscard]] bool sendShort(MidiHandle output, const uint8_t* bytes, size_t length) override;
    [[nodiscard]] bool sendLong(MidiHandle output, const uint8_t* bytes, size_t length) override;
    [[nodiscard]] std::string deviceSetSignature() override;
    void readPending() override;
    [[nodiscard]] bool needsDevicePolling() const override { return true; }
    [[nodiscard]] bool isLost(MidiHandle handle) const override;
    [[nodiscard]] MidiLane* lane() override { return mLane.get(); }
    [[nodiscard]] std::string takeNotice() override;

    // What the lane's thread was given (WinMmPriority::none before it runs or without one),
    // and whether its timer is a high-resolution one.
    [[nodiscard]] WinMmPriority threadPriority() const { return mPriority.load(); }
    [[nodiscard]] bool highResolutionTimer() const { return mHighResolution.load(); }
    // How many passes the lane's thread has run.
    [[nodiscard]] uint64_t passes() const { return mPasses.load(std::memory_order_acquire); }

    // One pass of the lane's thread at a time of the steady clock: what came in, then the
    // lane's cycle. The thread runs one every millisecond; without it, the caller does.
    void runPass(uint64_t steadyMicroseconds);

private:
    // One open device. The fields the callbacks and the lane's thread read are atomics, set
    // by the window's thread before the slot goes live.
    struct Slot
    {
        WinMmPlatform* platform = nullptr;
        std::atomic<bool> live{false};
        std::atomic<MidiHandle> handle{kNoMidiHandle};
        std::atomic<bool> isInput{false};
        std::atomic<WinMmHandle> system{nullptr};
        // The device went: a send was refused as from a device that is gone, or the driver
        // closed the handle on its own.
        std::atomic<bool> lost{false};
        // Outputs: the piece's buffer is with the driver (between outLongMsg and MOM_DONE).
        std::atomic<bool> pieceWithDriver{false};
        // Inputs: what the driver's callback handed over, for the lane's thread; the long
        // buffers it gave back, to be added again.
        SpscRing<uint32_t, kInputRing> incoming;
        SpscRing<WinMmHeader*, 2 * kInputBuffers> returned;
        std::atomic<bool> overrun{false};
        // The editor closes the handle: the driver's close is no loss.
        std::atomic<bool> closing{false};
        // The prepared buffers: one for the output's pieces, a few for an input's system
        // exclusive (taken and given back, never read: the lane takes short messages).
        std::array<WinMmHeader, kInputBuffers> headers{};
        std::array<std::array<char, MidiLane::kMaxPiece>, kInputBuffers> buffers{};
        size_t prepared = 0;
        // The window's thread only.
        bool used = false;
        std::string device;
    };
    class PassWriter;

    static void inputCallback(WinMmHandle handle, unsigned int message, uintptr_t instance,
                              uintptr_t param1, uintptr_t param2);
    static void outputCallback(WinMmHandle handle, unsigned int message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);
    void threadMain();
    MidiHandle open(MidiDirection direction, int device);
    Slot* findSlot(MidiHandle handle);
    [[nodiscard]] const Slot* findSlot(MidiHandle handle) const;
    Slot* liveOutput(MidiHandle handle);
    // Takes the slot away from the lane's thread and the callbacks, ends its notes and lets
    // the device go.
    void release(Slot& slot, bool endingNotes = true);
    // Waits until the lane's thread has run passes passes more (when it runs).
    void waitPasses(uint64_t passes) const;
    // The system's devices of one direction as winmm gives them: each one's name (empty where
    // winmm does not answer, or answers with none) and device interface (empty where it does
    // not answer).
    struct DeviceTable
    {
        std::vector<std::u16string> names;
        std::vector<std::u16string> interfaces;
    };
    [[nodiscard]] DeviceTable readDevices(MidiDirection direction);
    void listDevices(MidiDirection direction);
    void endNotes(Slot& slot);

    WinMmApi& mApi;
    std::unique_ptr<MidiLane> mLane;
    std::array<Slot, kSlots> mSlots;
    std::atomic<MidiPlatformSink*> mSink{nullptr};
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mPasses{0};
    std::atomic<WinMmPriority> mPriority{WinMmPriority::none};
    std::atomic<bool> mHighResolution{false};
    std::atomic<uint64_t> mRefused{0}; // sends a driver refused (the device stayed)

    // The window's thread only.
    std::vector<std::string> mInputNames, mOutputNames;
    std::vector<std::string> mInputIdentities, mOutputIdentities;
    MidiHandle mNextHandle = 1;
    uint64_t mRefusedSeen = 0;
    bool mPriorityTold = false;
    std::string mNotice;

    // The lane's thread only.
    std::array<LaneInput, 1024> mInputBuffer{};
};
