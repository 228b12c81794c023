#pragma once
// A MIDI platform in memory, for tests and for running without any MIDI: named devices,
// scripted failures, injected input and every sent byte with its time.
#include "midi/midiclock.h"
#include "midi/midilane.h"
#include "midi/midiplatform.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class VirtualMidiPlatform final : public MidiPlatform
{
public:
    struct Sent
    {
        std::string device;
        std::vector<uint8_t> bytes;
        uint64_t microseconds = 0;
        bool isLong = false;
    };

    // clock stamps the sent bytes; without one they carry time 0.
    explicit VirtualMidiPlatform(const MidiClock* clock = nullptr);

    // Scripting. Devices are numbered in the order they are listed.
    void addDevice(MidiDirection direction, const std::string& name);
    // Unplugs a device: its open handles refuse every send from now on.
    void removeDevice(MidiDirection direction, const std::string& name);
    void setOpenFails(MidiDirection direction, const std::string& name, bool fails);
    void setNameUnreadable(MidiDirection direction, const std::string& name, bool unreadable);
    // Marks a device as real hardware (an interface) rather than a program's port.
    void setHardware(MidiDirection direction, const std::string& name, bool hardware);
    // Other programs' ports that send to an output device as well.
    void setOtherSenders(const std::string& outputName, std::vector<std::string> senders);
    // Holds back the done reports of long messages until completeLongMessages.
    void setHoldLongDone(bool hold);
    void completeLongMessages();
    // Reports the message to the sink for every open input of that device, as a backend
    // thread would; may be called from any thread.
    void inject(const std::string& inputDevice, const std::vector<uint8_t>& bytes);
    void notifyDevicesChanged();

    // Runs a real-time lane as a backend with one would, in microseconds: input injected
    // from now on goes through it, sends are handed to it, and runLane is one cycle of it
    // (from the clock's now, of the given length), which writes what falls due in it.
    void enableLane();
    void runLane(uint64_t lengthMicroseconds = 1000);
    [[nodiscard]] MidiLane* lane() override { return mLane.get(); }

    [[nodiscard]] std::vector<Sent> sent() const;
    // The bytes sent to one device, in order, short and long alike.
    [[nodiscard]] std::vector<uint8_t> sentBytes(const std::string& device) const;
    void clearSent();
    [[nodiscard]] int openHandleCount() const;

    void setSink(MidiPlatformSink* sink) override;
    [[nodiscard]] std::string apiName() const override { return "virtual"; }
    int deviceCount(MidiDirection direction) override;
    [[nodiscard]] bool deviceName(MidiDirection direction, int device,
                                  std::string& name) override;
    [[nodiscard]] MidiHandle openInput(int device) override;
    [[nodiscard]] MidiHandle openOutput(int device) override;
    void close(MidiHandle handle) override;
    [[nodiscard]] bool sendShort(MidiHandle output, const uint8_t* bytes,
                                 size_t length) override;
    [[nodiscard]] bool sendLong(MidiHandle output, const uint8_t* bytes,
                                size_t length) override;
    [[nodiscard]] std::string deviceSetSignature() override;
    [[nodiscard]] bool isHardwareDevice(MidiDirection direction, int device) override;
    [[nodiscard]] std::vector<std::string> otherSenders(MidiHandle output) override;

private:
    struct Device
    {
        std::string name;
        bool openFails = false;
        bool unreadable = false;
        bool hardware = false;
        std::vector<std::string> otherSenders;
    };
    struct Open
    {
        MidiHandle handle = kNoMidiHandle;
        MidiDirection direction = MidiDirection::input;
        std::string name;
    };

    std::vector<Device>& devices(MidiDirection direction);
    Device* findDevice(MidiDirection direction, const std::string& name);
    const Open* findOpen(MidiHandle handle) const;
    bool isPresent(MidiDirection direction, const std::string& name) const;
    MidiHandle open(MidiDirection direction, int device);
    bool record(MidiHandle output, const uint8_t* bytes, size_t length, bool isLong);

    class LaneWriterToSent;

    const MidiClock* mClock;
    std::unique_ptr<MidiLane> mLane;
    std::vector<std::pair<uint64_t, LaneInput>> mLaneInputs; // with the time injected
    mutable std::mutex mMutex;
    MidiPlatformSink* mSink = nullptr;
    std::vector<Device> mInputs;
    std::vector<Device> mOutputs;
    std::vector<Open> mOpen;
    std::vector<Sent> mSent;
    std::vector<MidiHandle> mHeldLongDone;
    bool mHoldLongDone = false;
    MidiHandle mNextHandle = 1;
};
