/*
 * Keeps one port's device handle, channel and selector in step. Sends go through the platform, and
 * when one is refused the lane's room counter, read before and after, separates a full lane from a
 * lost device. Only a lost device closes the port and sets the flag that takeDeviceLost hands out
 * once. The channel changes by detection or by the user's selection, and the selector is then set
 * to match.
 */
#include "midi/midiport.h"

#include "midi/midilane.h"
#include "midi/midimessage.h"
#include "midi/midiselectors.h"

namespace {

// For an input, 16 passes as detect and 17 becomes omni; for an output, 16 becomes 0.
int validChannel(bool isInput, int channel)
{
    if (isInput) {
        return channel >= MidiPort::kOmni && channel <= MidiPort::kDetect ? channel
                                                                          : MidiPort::kOmni;
    }
    return channel >= 0 && channel <= 15 ? channel : 0;
}

} // namespace

MidiPort::MidiPort(MidiPlatform& platform, bool isInput, int storedChannel,
                   ChannelSelector* selector)
    : mPlatform(platform)
    , mIsInput(isInput)
    , mChannel(validChannel(isInput, storedChannel))
    , mSelector(selector)
{
}

MidiPort::~MidiPort()
{
    close();
}

bool MidiPort::send(int status, int data1, int data2)
{
    if (mIsInput || !isOpen()) {
        return false;
    }
    const ShortMessageBytes message = encodeShortMessage(status, data1, data2, mChannel);
    if (message.length == 0) {
        return false;
    }
    // Must be read before the send, since refused() can only judge by the difference.
    const uint64_t busyBefore = busyCount();
    if (!mPlatform.sendShort(mHandle, message.bytes.data(), message.length)) {
        refused(busyBefore);
        return false;
    }
    return true;
}

uint64_t MidiPort::busyCount()
{
    const MidiLane* lane = mPlatform.lane();
    // Without a lane both readings are 0, so every refusal counts as a lost device.
    return lane != nullptr ? lane->refusedForRoom() : 0;
}

void MidiPort::refused(uint64_t busyBefore)
{
    // A real-time lane with no room for the send is busy: the message is lost (the lane
    // counts it), the device is still there and the port stays open.
    if (busyCount() != busyBefore) {
        return;
    }
    close();
    mDeviceLost = true;
}

bool MidiPort::sendLong(const uint8_t* bytes, size_t length)
{
    if (mIsInput || !isOpen() || length == 0) {
        return false;
    }
    const uint64_t busyBefore = busyCount();
    if (!mPlatform.sendLong(mHandle, bytes, length)) {
        refused(busyBefore);
        return false;
    }
    return true;
}

int MidiPort::positionOfChannel(int channel) const
{
    // An input's list starts with "omni", which shifts it by one: -1 is at position 0, channel 0
    // at 1 and detect (16) at 17.
    return mIsInput ? channel + 1 : channel;
}

bool MidiPort::detectChannel(int channel)
{
    // Adopting a channel ends detect mode, because mChannel is then no longer kDetect; later
    // messages on other channels get false.
    if (!mIsInput || mChannel != kDetect || channel < 0 || channel > 15) {
        return false;
    }
    mChannel = channel;
    showChannel();
    return true;
}

void MidiPort::showChannel()
{
    if (mSelector != nullptr) {
        mSelector->setPosition(positionOfChannel(mChannel));
    }
}

void MidiPort::channelSelectionChanged()
{
    if (mSelector == nullptr) {
        return;
    }
    const int position = mSelector->position();
    if (mIsInput) {
        // Covers -1, no selection, as well: the channel stays and the selector goes back to
        // showing it.
        if (position < 0 || position > 17) {
            showChannel();
            return;
        }
        if (position == mChannel + 1) {
            return;
        }
        mChannel = position - 1;
        mSelector->setPosition(position);
        return;
    }
    if (position == mChannel) {
        return;
    }
    if (position >= 0 && position <= 15) {
        mChannel = position;
    }
    // Also reached with a position outside 0..15, where it restores the unchanged channel in the
    // selector.
    showChannel();
}

void MidiPort::attach(MidiHandle handle, int deviceNumber, const std::string& name)
{
    mHandle = handle;
    mDeviceNumber = deviceNumber;
    // A failed open arrives without a handle and leaves the last device's name in place.
    if (handle != kNoMidiHandle) {
        mName = name;
    }
}

void MidiPort::close()
{
    // The check lets close() be repeated, as the destructor does after an earlier close() or
    // release().
    if (mHandle != kNoMidiHandle) {
        mPlatform.close(mHandle);
    }
    mHandle = kNoMidiHandle;
    mDeviceNumber = -1;
}

MidiHandle MidiPort::release()
{
    const MidiHandle handle = mHandle;
    mHandle = kNoMidiHandle;
    mDeviceNumber = -1;
    return handle;
}

bool MidiPort::takeDeviceLost()
{
    const bool lost = mDeviceLost;
    mDeviceLost = false;
    return lost;
}
