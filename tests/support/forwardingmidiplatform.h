#pragma once
// A MIDI platform that hands every call a platform must answer to another one, for tests
// that change one or two of them (or only need to own a platform the test keeps). The
// optional calls keep their defaults unless a test overrides them.
#include "midi/midiplatform.h"

#include <string>

class ForwardingMidiPlatform : public MidiPlatform
{
public:
    explicit ForwardingMidiPlatform(MidiPlatform& target) : mTarget(target) {}

    void setSink(MidiPlatformSink* sink) override { mTarget.setSink(sink); }
    [[nodiscard]] std::string apiName() const override { return mTarget.apiName(); }
    int deviceCount(MidiDirection direction) override { return mTarget.deviceCount(direction); }
    [[nodiscard]] bool deviceName(MidiDirection direction, int device, std::string& name) override
    {
        return mTarget.deviceName(direction, device, name);
    }
    [[nodiscard]] MidiHandle openInput(int device) override { return mTarget.openInput(device); }
    [[nodiscard]] MidiHandle openOutput(int device) override { return mTarget.openOutput(device); }
    void close(MidiHandle handle) override { mTarget.close(handle); }
    [[nodiscard]] bool sendShort(MidiHandle output, const uint8_t* bytes, size_t length) override
    {
        return mTarget.sendShort(output, bytes, length);
    }
    [[nodiscard]] bool sendLong(MidiHandle output, const uint8_t* bytes, size_t length) override
    {
        return mTarget.sendLong(output, bytes, length);
    }
    [[nodiscard]] std::string deviceSetSignature() override { return mTarget.deviceSetSignature(); }

private:
    MidiPlatform& mTarget;
};
