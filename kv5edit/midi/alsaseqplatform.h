#pragma once
// MIDI over the ALSA sequencer, the default on Linux. One sequencer client "KV5-Editor";
// each open device gets a port of its own, subscribed to the device's port. Input and the
// announce port's device notices are read from the client's file descriptor on the UI
// thread (pollDescriptor / readPending): this backend has no thread of its own.
#include "midi/midiplatform.h"

#include <map>
#include <string>
#include <vector>

struct _snd_seq;

class AlsaSeqPlatform final : public MidiPlatform
{
public:
    AlsaSeqPlatform();
    ~AlsaSeqPlatform() override;
    AlsaSeqPlatform(const AlsaSeqPlatform&) = delete;
    AlsaSeqPlatform& operator=(const AlsaSeqPlatform&) = delete;

    // false when the sequencer could not be opened; the platform then lists no devices.
    [[nodiscard]] bool isOpen() const { return mSeq != nullptr; }

    void setSink(MidiPlatformSink* sink) override { mSink = sink; }
    [[nodiscard]] std::string apiName() const override { return "ALSA"; }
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
    [[nodiscard]] int pollDescriptor() const override { return mPollDescriptor; }
    void readPending() override;

private:
    struct Address
    {
        std::string name;
        int client = 0;
        int port = 0;
    };
    struct Open
    {
        bool isInput = false;
        int ownPort = -1;
        Address device;
    };

    std::vector<Address> listPorts(MidiDirection direction);
    MidiHandle open(MidiDirection direction, int device);
    bool output(MidiHandle handle, void* event);

    _snd_seq* mSeq = nullptr;
    int mClient = -1;
    int mAnnouncePort = -1;
    int mPollDescriptor = -1;
    MidiPlatformSink* mSink = nullptr;
    std::vector<Address> mInputs;
    std::vector<Address> mOutputs;
    std::map<MidiHandle, Open> mOpen;
    MidiHandle mNextHandle = 1;
};
