#pragma once
// MIDI over the ALSA sequencer, the default on Linux. One sequencer client "KV5-Editor";
// each open device gets a port of its own, subscribed to the device's port.
//
// Everything that must be on time runs on a thread of the backend's own, the lane's thread
// (real-time priority where the system allows it): it sleeps in poll() on the sequencer's
// descriptor and a wake-up descriptor, and each pass reads what came in, routes pass-through
// at once and hands the kernel what falls due in the next few tens of milliseconds on the
// client's queue (see alsaseqschedule.h). The window's sends reach it through the real-time
// lane's rings (each one wakes it); what it did comes back through them, with a wake-up on an
// eventfd that the window watches (pollDescriptor / readPending). The sequencer's notices of
// devices coming and going arrive on the same client and are passed on to the window the
// same way; the window alone decides what they mean.
//
// The window's thread opens and closes ports, subscribes and lists on the same handle: only
// requests that go to the kernel as one call each (see AlsaSeqApi for who may call what).
#include "midi/alsaseqapi.h"
#include "midi/alsaseqcodec.h"
#include "midi/alsaseqschedule.h"
#include "midi/midilane.h"
#include "midi/midiplatform.h"
#include "midi/spscring.h"
#include "midi/wakeevent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class AlsaSeqPlatform final : public MidiPlatform
{
public:
    // Open devices at one time at the most (two inputs, two outputs, and the ones still
    // closing).
    static constexpr size_t kSlots = 8;
    // Incoming events the client keeps room for: the kernel's default of 200 is shared by
    // every input and the notices, and a keyboard's controller sweep fills it in a moment.
    static constexpr size_t kInputRoom = 2000;
    static constexpr size_t kMaxInputsPerPass = 1024;
    static constexpr size_t kNoticeCapacity = 256;

    // runThread false: no thread of its own; the caller runs the passes (runPass), as tests
    // do with a clock of their own. clientName is what patchbays and other programs see.
    explicit AlsaSeqPlatform(AlsaSeqApi& api = systemAlsaSeqApi(), bool runThread = true,
                             const std::string& clientName = "KV5-Editor");
    ~AlsaSeqPlatform() override;
    AlsaSeqPlatform(const AlsaSeqPlatform&) = delete;
    AlsaSeqPlatform& operator=(const AlsaSeqPlatform&) = delete;

    // false when the sequencer could not be opened; the platform then lists no devices and
    // openError says why.
    [[nodiscard]] bool isOpen() const { return mSeq != nullptr; }
    [[nodiscard]] const std::string& openError() const { return mOpenError; }
    // The editor's client number (-1 when closed) and the own port of an open handle.
    [[nodiscard]] int ownPort(MidiHandle handle) const;

    void setSink(MidiPlatformSink* sink) override;
    [[nodiscard]] std::string apiName() const override { return "ALSA"; }
    int deviceCount(MidiDirection direction) override;
    [[nodiscard]] bool deviceName(MidiDirection direction, int device,
                                  std::string& name) override;
    // The port's client and port numbers ("130:0"): two programs of one name are told
    // apart by them, whatever their listing order does to the names.
    [[nodiscard]] std::string deviceIdentity(MidiDirection direction, int device) override;
    void setNextPortName(const std::string& name) override { mNextPortName = name; }
    [[nodiscard]] MidiHandle openInput(int device) override;
    [[nodiscard]] MidiHandle openOutput(int device) override;
    void close(MidiHandle handle) override;
    [[nodiscard]] bool sendShort(MidiHandle output, const uint8_t* bytes,
                                 size_t length) override;
    [[nodiscard]] bool sendLong(MidiHandle output, const uint8_t* bytes,
                                size_t length) override;
    [[nodiscard]] bool isHardwareDevice(MidiDirection direction, int device) override;
    [[nodiscard]] std::vector<std::string> otherSenders(MidiHandle output) override;
    [[nodiscard]] std::string deviceSetSignature() override;
    [[nodiscard]] int pollDescriptor() const override { return mWindowWake.fd(); }
    void readPending() override;
    [[nodiscard]] bool needsDevicePolling() const override { return mNeedsPolling; }
    [[nodiscard]] MidiLane* lane() override { return mLane.get(); }
    [[nodiscard]] bool isLost(MidiHandle handle) const override;
    // Once: that the lane's thread runs without real-time priority, and how to get it.
    [[nodiscard]] std::string takeNotice() override { return std::exchange(mTimingNotice, {}); }
    // What the system granted the lane's thread (the constructor asks for SCHED_FIFO; a
    // caller that runs the passes itself says it). Without it the passes write further ahead
    // on the queue (kAlsaLookaheadWithoutPriorityMicroseconds) and takeNotice says how to
    // get it.
    void priorityGranted(bool granted);
    [[nodiscard]] uint32_t lookaheadMicroseconds() const
    {
        return mLookahead.load(std::memory_order_relaxed);
    }

    // One pass of the lane's thread at a time of the steady clock: what came in, then the
    // lane's cycle. The thread runs it after every wake-up; without it, the caller does.
    void runPass(uint64_t steadyMicroseconds);

private:
    struct Address
    {
        std::string name;
        int client = 0;
        int port = 0;
        bool hardware = false; // a port of real hardware (SND_SEQ_PORT_TYPE_HARDWARE)
    };
    struct Slot
    {
        // Set by the window's thread before the slot is published; read by the lane's thread.
        std::atomic<bool> live{false};
        std::atomic<MidiHandle> handle{kNoMidiHandle};
        std::atomic<bool> isInput{false};
        std::atomic<int> ownPort{-1};
        std::atomic<int> deviceClient{-1};
        std::atomic<int> devicePort{-1};
        // The window's thread only.
        bool used = false;
        bool lost = false;
        std::string device;
        int phase = 0; // 0 free or open; 1 closing: sends finish; 2 closing: port detached
        uint64_t closeAfterPass = 0;
    };
    class PassWriter;

    static void wakeWindow(void* self);
    static void wakeLane(void* self);
    void threadMain();
    std::vector<Address> listPorts(MidiDirection direction);
    MidiHandle open(MidiDirection direction, int device);
    Slot* findSlot(MidiHandle handle);
    [[nodiscard]] const Slot* findSlot(MidiHandle handle) const;
    [[nodiscard]] AlsaOpenPort openPortOf(const Slot& slot) const;
    void finishClosing();
    void checkSubscriptions();
    void takeIncoming(const snd_seq_event_t& event, size_t& inputs);
    [[nodiscard]] int liveOutputPort(MidiHandle handle) const;
    bool writeEvent(snd_seq_event_t& event, bool variable);

    AlsaSeqApi& mApi;
    snd_seq_t* mSeq = nullptr;
    std::string mOpenError;
    std::string mTimingNotice;
    std::atomic<uint32_t> mLookahead{kAlsaLookaheadMicroseconds};
    int mClient = -1;
    int mAnnouncePort = -1;
    int mQueue = -1;
    int mSequencerDescriptor = -1;
    WakeEvent mWindowWake; // the lane's thread wakes the window
    WakeEvent mLaneWake;   // the window wakes the lane's thread
    bool mNeedsPolling = false;
    std::unique_ptr<MidiLane> mLane;
    std::array<Slot, kSlots> mSlots;
    std::atomic<MidiPlatformSink*> mSink{nullptr};
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mPasses{0};   // completed passes
    std::atomic<int> mClosing{0};       // slots on their way out: the lane's thread wakes the window
    // What the lane's thread saw and the window is to hear about.
    SpscRing<AlsaNotice, kNoticeCapacity> mNotices;
    std::atomic<bool> mNoticesLost{false};
    std::atomic<bool> mOverrun{false};
    // Messages the sequencer refused, by why: a reader did not keep up (-EAGAIN), no room in
    // a pool (-ENOMEM), anything else.
    enum DropReason
    {
        kDropSlow,
        kDropNoRoom,
        kDropOther,
        kDropReasons,
    };
    std::array<std::atomic<uint64_t>, kDropReasons> mDropped{};

    // The window's thread only.
    std::vector<Address> mInputs;
    std::vector<Address> mOutputs;
    MidiHandle mNextHandle = 1;
    std::string mNextPortName; // the role of the port opened next
    std::array<uint64_t, kDropReasons> mReportedDropped{};

    // The lane's thread only.
    std::array<LaneInput, kMaxInputsPerPass> mInputBuffer{};
    uint64_t mQueueNow = 0;
    uint64_t mSteadyNow = 0;
    uint64_t mNoticesPushed = 0;
    uint64_t mDroppedSeen = 0;
};
