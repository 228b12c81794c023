#pragma once
// A MIDI platform that lists another one's devices and opens none of them: the window shows
// the user's devices as chosen, and nothing reaches them (a screenshot of the window sends
// the instrument nothing).
#include "midi/midiplatform.h"

class PreviewMidiPlatform final : public MidiPlatform
{
public:
    explicit PreviewMidiPlatform(MidiPlatform& lister) : mLister(lister) {}

    void setSink(MidiPlatformSink* sink) override { (void)sink; }
    [[nodiscard]] std::string apiName() const override { return mLister.apiName(); }
    int deviceCount(MidiDirection direction) override { return mLister.deviceCount(direction); }
    [[nodiscard]] bool deviceName(MidiDirection direction, int device, std::string& name) override
    {
        return mLister.deviceName(direction, device, name);
    }
    [[nodiscard]] bool isHardwareDevice(MidiDirection direction, int device) override
    {
        return mLister.isHardwareDevice(direction, device);
    }
    // A handle of its own stands for the device, as if it were open.
    [[nodiscard]] MidiHandle openInput(int device) override { return open(device); }
    [[nodiscard]] MidiHandle openOutput(int device) override { return open(device); }
    void close(MidiHandle handle) override { (void)handle; }
    [[nodiscard]] bool sendShort(MidiHandle, const uint8_t*, size_t) override { return true; }
    [[nodiscard]] bool sendLong(MidiHandle, const uint8_t*, size_t) override { return true; }
    [[nodiscard]] std::string deviceSetSignature() override { return mLister.deviceSetSignature(); }

private:
    MidiHandle open(int device) { return device >= 0 ? mNextHandle++ : kNoMidiHandle; }

    MidiPlatform& mLister;
    MidiHandle mNextHandle = 1;
};
