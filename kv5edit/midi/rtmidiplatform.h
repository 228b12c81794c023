#pragma once
// MIDI over RtMidi 5, used for JACK. Every open port is a JACK client of its own, named
// after the editor; the editor's own ports are left out of the device lists. RtMidi gives
// no notice of devices coming and going: the window polls deviceSetSignature.
// A long piece must fit one JACK cycle's MIDI buffer (about four bytes a frame) and RtMidi's
// ring buffer (16 KiB): larger pieces are silently lost on the way, so the firmware stream
// goes out in pieces of 256 bytes.
#include "midi/midiplatform.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RtMidiPlatform final : public MidiPlatform
{
public:
    // clientName names the JACK clients of the editor ("KV5-Editor").
    explicit RtMidiPlatform(std::string clientName = "KV5-Editor");
    ~RtMidiPlatform() override;
    RtMidiPlatform(const RtMidiPlatform&) = delete;
    RtMidiPlatform& operator=(const RtMidiPlatform&) = delete;

    // true when a JACK server answers (the server named by JACK_DEFAULT_SERVER, if set).
    [[nodiscard]] static bool jackServerAnswers();

    void setSink(MidiPlatformSink* sink) override;
    [[nodiscard]] std::string apiName() const override { return "JACK"; }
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
    [[nodiscard]] bool needsDevicePolling() const override { return true; }

    struct OpenPort; // defined in the source: the RtMidi object and its callback context

private:
    std::vector<std::string> listPorts(MidiDirection direction);
    bool isOwnPort(const std::string& name) const;

    std::string mClientName;
    std::atomic<MidiPlatformSink*> mSink{nullptr};
    std::vector<std::string> mInputNames;
    std::vector<std::string> mOutputNames;
    std::map<MidiHandle, std::unique_ptr<OpenPort>> mOpen;
    MidiHandle mNextHandle = 1;
    struct Probe;
    std::unique_ptr<Probe> mProbe;
};
