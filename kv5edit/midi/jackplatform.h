#pragma once
// MIDI over JACK, native on libjack: one client for the whole editor ("KV5-Editor"), a port
// of its own for every open device, connected to the device's port. Everything that must be
// on time runs in the process callback through the real-time lane: pass-through in the cycle
// the input arrived in, the timing clock at its exact frames, timed messages at their
// frames, firmware pieces paced by frame time. The window's sends reach the process
// callback through the lane's rings; what happened comes back through them, with a wake-up
// on an eventfd that the window watches (pollDescriptor / readPending).
//
// Device notices come from JACK's port registration, rename and connection callbacks.
// Port names are JACK's full names ("client:port"), the names users see and store.
//
// The server may go (stopped, crashed) and come back: the editor then lists no devices,
// looks for a server again about once a second and, when one answers, opens a new client;
// the device manager reopens the remembered ports as for devices that come back. The lane
// stays the same and its time goes on from where it stood. While another client makes the
// server freewheel (a DAW exporting a mix), the lane is held: its time stands still, so no
// clock tick and no timed note goes out faster than real time.
#include "midi/midilane.h"
#include "midi/midiplatform.h"
#include "midi/spscring.h"
#include "midi/wakeevent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

// Why a firmware stream cannot go through the JACK port of this full name ("client:port"),
// in a sentence for the user; empty when nothing is known against it. a2jmidid's bridge
// (client "a2j") hands each JACK event to the ALSA sequencer as a message of its own and
// drops the pieces of a system-exclusive stream that neither begin with 0xF0 nor end with
// 0xF7: the instrument would get none of the stream while the upload seemed to go well.
[[nodiscard]] std::string jackLongMessageRefusalForPort(const std::string& portName);

class JackPlatform final : public MidiPlatform
{
public:
    // Open devices at one time at the most (two inputs, two outputs, and the ones still
    // closing).
    static constexpr size_t kSlots = 8;
    static constexpr size_t kMaxInputsPerCycle = 1024;

    explicit JackPlatform(std::string clientName = "KV5-Editor");
    ~JackPlatform() override;
    JackPlatform(const JackPlatform&) = delete;
    JackPlatform& operator=(const JackPlatform&) = delete;

    // true when a JACK server answers (the one named by JACK_DEFAULT_SERVER, if set).
    [[nodiscard]] static bool serverAnswers();
    // false when no server could be reached; the platform then lists no devices.
    [[nodiscard]] bool isOpen() const { return mClient != nullptr; }
    [[nodiscard]] uint32_t sampleRate() const { return mSampleRate.load(); }
    [[nodiscard]] uint32_t bufferSize() const { return mBufferSize.load(); }
    // The editor's own full port name of an open handle ("KV5-Editor:out1"); empty if none.
    [[nodiscard]] std::string ownPortName(MidiHandle handle) const;
    // The first frame of each cycle the process callback did not run for since the last
    // call (the machine did not give it the processor in time): what should have crossed
    // the wire then was lost or moved by the machine. A timing test sets those aside.
    void takeMissedCycles(std::vector<uint64_t>& frames);

    void setSink(MidiPlatformSink* sink) override;
    [[nodiscard]] std::string apiName() const override { return "JACK"; }
    int deviceCount(MidiDirection direction) override;
    [[nodiscard]] bool deviceName(MidiDirection direction, int device,
                                  std::string& name) override;
    void setNextPortName(const std::string& name) override { mNextPortName = name; }
    [[nodiscard]] std::vector<std::string> otherSenders(MidiHandle output) override;
    [[nodiscard]] MidiHandle openInput(int device) override;
    [[nodiscard]] MidiHandle openOutput(int device) override;
    void close(MidiHandle handle) override;
    [[nodiscard]] bool sendShort(MidiHandle output, const uint8_t* bytes,
                                 size_t length) override;
    [[nodiscard]] bool sendLong(MidiHandle output, const uint8_t* bytes,
                                size_t length) override;
    [[nodiscard]] bool isHardwareDevice(MidiDirection direction, int device) override;
    [[nodiscard]] std::string deviceSetSignature() override;
    [[nodiscard]] int pollDescriptor() const override { return mWindowWake.fd(); }
    void readPending() override;
    // Polled: a server that went is looked for again with the device set.
    [[nodiscard]] bool needsDevicePolling() const override { return true; }
    [[nodiscard]] MidiLane* lane() override { return mLane.get(); }
    [[nodiscard]] std::string takeNotice() override;
    [[nodiscard]] std::string longMessageRefusal(MidiHandle output, size_t length) override;
    // Whether the server is freewheeling now (another client asked for it).
    [[nodiscard]] bool isFreewheeling() const { return mFreewheeling.load(); }

private:
    struct Slot
    {
        // Set by the window's thread before the port is published; read by the callback.
        std::atomic<MidiHandle> handle{kNoMidiHandle};
        std::atomic<bool> isInput{false};
        std::atomic<_jack_port*> port{nullptr};
        // The largest event the output's buffer takes, as the callback last saw it (0: not
        // seen yet).
        std::atomic<size_t> maxEvent{0};
        // The window's thread only.
        _jack_port* registered = nullptr;
        std::string device;
        int phase = 0; // 0 free or open; 1 closing: sends finish; 2 closing: port detached
        uint64_t closeAfterCycle = 0;
    };
    class CycleWriter;

    static int onProcess(uint32_t frames, void* self);
    static void onRegistration(uint32_t port, int registered, void* self);
    static void onRename(uint32_t port, const char* oldName, const char* newName, void* self);
    static void onConnect(uint32_t a, uint32_t b, int connected, void* self);
    static int onSampleRate(uint32_t rate, void* self);
    static int onBufferSize(uint32_t frames, void* self);
    static void onFreewheel(int starting, void* self);
    static void onShutdown(int code, const char* reason, void* self);
    static void wakeWindow(void* self);

    // Opens the client and starts it; false when no server answers (quiet: no complaints
    // of libjack on the console).
    bool openClient(bool quiet);
    // The window's side of a server that went: its ports and its client let go.
    void serverWent();
    // Looks for a server again, at most every kRetryMicroseconds.
    void retryServer();

    int process(uint32_t frames);
    std::vector<std::string> listPorts(MidiDirection direction) const;
    MidiHandle open(MidiDirection direction, int device);
    Slot* findSlot(MidiHandle handle);
    void finishClosing();
    void waitCycles(uint64_t cycles, int milliseconds) const;
    void devicesChanged();

    static constexpr uint64_t kRetryMicroseconds = 500'000;

    std::string mClientName;
    _jack_client* mClient = nullptr;
    std::unique_ptr<MidiLane> mLane;
    std::array<Slot, kSlots> mSlots;
    std::atomic<MidiPlatformSink*> mSink{nullptr};
    std::atomic<uint32_t> mSampleRate{48000};
    std::atomic<uint32_t> mBufferSize{0};
    std::atomic<uint64_t> mCycles{0};   // completed process cycles
    std::atomic<int> mClosing{0};       // slots on their way out: the callback wakes the window
    std::atomic<bool> mServerGone{false};
    std::array<char, 256> mGoneReason{}; // written before mServerGone is set
    std::atomic<bool> mFreewheeling{false};
    std::atomic<bool> mInputOverrun{false};
    WakeEvent mWindowWake; // the real-time thread wakes the window
    std::vector<std::string> mInputNames;
    std::vector<std::string> mOutputNames;
    MidiHandle mNextHandle = 1;
    std::string mNotice;              // for the notice line (the window's thread)
    uint64_t mLastRetry = 0;          // steady microseconds of the last look for a server
    uint64_t mRealTimeErrorsSeen = 0; // libjack's errors on the real-time thread, told
    bool mEverOpened = false;
    std::string mNextPortName; // the role of the port opened next

    // The process callback's own.
    uint64_t mFrameHigh = 0;       // the frame counter beyond its 32 bits
    uint32_t mLastFrame = 0;
    bool mFrameSeen = false;
    double mSteadyOffset = 0;      // steady clock minus JACK's clock, microseconds
    bool mOffsetSeen = false;
    std::array<LaneInput, kMaxInputsPerCycle> mInputs{};
    uint64_t mLastCycleStart = 0;
    SpscRing<uint64_t, 1024> mMissedCycles;
    // The lane's units are the server's frames plus this: after a freewheel or with a new
    // server, the lane goes on from where its last cycle ended (mLaneNext).
    uint64_t mUnitOffset = 0;
    uint64_t mLaneNext = 0;
    bool mResync = false; // set by the window before activating, or by a freewheel
};
