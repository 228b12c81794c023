#pragma once
// One of the editor's four MIDI ports: the open device, its name and the port's channel.
//
// Channels: an output holds 0..15, ORed into every channel message it sends. An input holds
// -1 (omni: every channel), 0..15 (only that channel) or 16 (detect: adopt the channel of
// the first channel message that arrives).
#include "midi/midiplatform.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ChannelSelector;

class MidiPort
{
public:
    static constexpr int kOmni = -1;
    static constexpr int kDetect = 16;

    // The stored channel is checked here: an output outside 0..15 becomes 0, an input
    // outside -1..16 becomes omni.
    MidiPort(MidiPlatform& platform, bool isInput, int storedChannel,
             ChannelSelector* selector);
    ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Sends one short message with this port's channel. false, sending nothing, on an input
    // port, a closed port or an incomplete message. A send the device refuses closes the
    // port (its device is gone) and returns false.
    [[nodiscard]] bool send(int status, int data1, int data2);
    // Hands a piece of a long message to the platform; the same rules as send.
    [[nodiscard]] bool sendLong(const uint8_t* bytes, size_t length);

    // In detect mode, adopts channel 0..15 and shows it; false in every other case.
    bool detectChannel(int channel);
    void showChannel();
    // Takes the channel the user chose in the port's channel selector.
    void channelSelectionChanged();
    [[nodiscard]] int channel() const { return mChannel; }
    // The selector position that shows a channel of this port.
    [[nodiscard]] int positionOfChannel(int channel) const;

    [[nodiscard]] bool isInput() const { return mIsInput; }
    [[nodiscard]] bool isOpen() const { return mHandle != kNoMidiHandle; }
    [[nodiscard]] MidiHandle handle() const { return mHandle; }
    [[nodiscard]] int deviceNumber() const { return mDeviceNumber; }
    // The name of the device the port has open or had open last; stored at exit.
    [[nodiscard]] const std::string& name() const { return mName; }

    // Takes an opened device; the previous one must be closed.
    void attach(MidiHandle handle, int deviceNumber, const std::string& name);
    // Closes the device; the name stays.
    void close();
    // Gives the open device up without closing it: the caller closes the handle later (a
    // replaced output that still gets its notes-off). The name stays.
    [[nodiscard]] MidiHandle release();
    // The device takes another number after a change of the device set.
    void renumber(int deviceNumber) { mDeviceNumber = deviceNumber; }
    // The device is listed under another name now (its twin went, and the names were
    // counted anew): the port keeps it and takes the name.
    void rename(const std::string& name) { mName = name; }
    // true once after a send found the device gone and closed the port.
    [[nodiscard]] bool takeDeviceLost();

private:
    uint64_t busyCount();
    void refused(uint64_t busyBefore);

    MidiPlatform& mPlatform;
    const bool mIsInput;
    int mChannel;
    ChannelSelector* mSelector;
    MidiHandle mHandle = kNoMidiHandle;
    int mDeviceNumber = -1;
    std::string mName;
    bool mDeviceLost = false;
};
