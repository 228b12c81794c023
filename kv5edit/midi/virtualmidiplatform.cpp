/*
 * Keeps a whole MIDI system in memory: two device lists, a list of open handles and a log of what
 * was sent. An open handle is tied to its device by name, and a send looks that name up again, so
 * pulling a device makes its handles fail. Without a lane, sends are logged and input is reported
 * at once on the calling thread. With one, both wait in the lane until runLane plays a cycle.
 * mMutex guards the lists and is not recursive, so the private lookups expect it held, and the
 * sink and the lane's cycle are called with it released.
 */
#include "midi/virtualmidiplatform.h"

#include <algorithm>
#include <cstring>

// Receives what falls due while runLane has the lane process a cycle, and appends it to mSent as
// record does for direct sends. It takes mMutex for each write, so the cycle must run with that
// mutex free.
class VirtualMidiPlatform::LaneWriterToSent final : public LaneWriter
{
public:
    LaneWriterToSent(VirtualMidiPlatform& platform, uint64_t start)
        : mPlatform(platform), mStart(start)
    {
    }
    bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length) override
    {
        std::lock_guard lock(mPlatform.mMutex);
        const Open* open = mPlatform.findOpen(output);
        // Checked when the message falls due and not just when it was queued: a device removed in
        // between refuses it here, and nothing is logged.
        if (open == nullptr || open->direction != MidiDirection::output ||
            !mPlatform.isPresent(MidiDirection::output, open->name)) {
            return false;
        }
        Sent sent;
        sent.device = open->name;
        sent.bytes.assign(bytes, bytes + length);
        // The lane counts in microseconds, so the offset adds directly: a cycle starting at 5000
        // with offset 250 logs 5250.
        sent.microseconds = mStart + offset;
        // The lane passes no long or short mark, so it is worked out from the bytes. 90 3C 40 is
        // short. A piece starting with F0, one starting with a data byte below 80 (the middle of a
        // split SysEx) or one longer than three bytes is long. It reads bytes[0], so length must
        // be at least 1.
        sent.isLong = length > 3 || bytes[0] < 0x80 || bytes[0] == 0xF0;
        mPlatform.mSent.push_back(std::move(sent));
        return true;
    }

private:
    VirtualMidiPlatform& mPlatform;
    uint64_t mStart;
};

VirtualMidiPlatform::VirtualMidiPlatform(const MidiClock* clock)
    : mClock(clock)
{
}

// Takes no lock: the caller holds mMutex for as long as it uses the reference.
std::vector<VirtualMidiPlatform::Device>& VirtualMidiPlatform::devices(MidiDirection direction)
{
    return direction == MidiDirection::input ? mInputs : mOutputs;
}

// Gives the first match when several devices share a name. The pointer goes stale as soon as a
// device is added or removed, so use it under the same lock.
VirtualMidiPlatform::Device* VirtualMidiPlatform::findDevice(MidiDirection direction,
                                                             const std::string& name)
{
    for (Device& device : devices(direction)) {
        if (device.name == name) {
            return &device;
        }
    }
    return nullptr;
}

const VirtualMidiPlatform::Open* VirtualMidiPlatform::findOpen(MidiHandle handle) const
{
    for (const Open& open : mOpen) {
        if (open.handle == handle) {
            return &open;
        }
    }
    return nullptr;
}

// Goes by name alone, so handles opened before a device was removed work again once a device of
// that name is added.
bool VirtualMidiPlatform::isPresent(MidiDirection direction, const std::string& name) const
{
    const std::vector<Device>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    return std::any_of(list.begin(), list.end(),
                       [&name](const Device& device) { return device.name == name; });
}

void VirtualMidiPlatform::addDevice(MidiDirection direction, const std::string& name)
{
    std::lock_guard lock(mMutex);
    Device device;
    device.name = name;
    devices(direction).push_back(device);
}

// Removes every device of that name in this direction and moves later ones down a number. Open
// handles stay in mOpen until close is called.
void VirtualMidiPlatform::removeDevice(MidiDirection direction, const std::string& name)
{
    std::lock_guard lock(mMutex);
    std::vector<Device>& list = devices(direction);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&name](const Device& device) { return device.name == name; }),
               list.end());
}

// Like the other setters for a device, does nothing when no device has the name, so add the device
// first.
void VirtualMidiPlatform::setOpenFails(MidiDirection direction, const std::string& name,
                                       bool fails)
{
    std::lock_guard lock(mMutex);
    if (Device* device = findDevice(direction, name)) {
        device->openFails = fails;
    }
}

void VirtualMidiPlatform::setNameUnreadable(MidiDirection direction, const std::string& name,
                                            bool unreadable)
{
    std::lock_guard lock(mMutex);
    if (Device* device = findDevice(direction, name)) {
        device->unreadable = unreadable;
    }
}

void VirtualMidiPlatform::setHardware(MidiDirection direction, const std::string& name,
                                      bool hardware)
{
    std::lock_guard lock(mMutex);
    if (Device* device = findDevice(direction, name)) {
        device->hardware = hardware;
    }
}

bool VirtualMidiPlatform::isHardwareDevice(MidiDirection direction, int device)
{
    std::lock_guard lock(mMutex);
    const std::vector<Device>& list = devices(direction);
    return device >= 0 && device < static_cast<int>(list.size()) &&
           list[static_cast<size_t>(device)].hardware;
}

void VirtualMidiPlatform::setHoldLongDone(bool hold)
{
    std::lock_guard lock(mMutex);
    mHoldLongDone = hold;
}

// Delivers the held reports in the order of their sends. Releasing the hold with
// setHoldLongDone(false) does not deliver them; only this call does.
void VirtualMidiPlatform::completeLongMessages()
{
    std::vector<MidiHandle> held;
    MidiPlatformSink* sink = nullptr;
    {
        std::lock_guard lock(mMutex);
        // The swap empties the list under the lock, so each report goes out once, and reports held
        // by sends made from onLongDone wait for the next call.
        held.swap(mHeldLongDone);
        sink = mSink;
    }
    // Called without the lock, so the sink may send or close from onLongDone without deadlock.
    // With no sink the held reports are dropped.
    if (sink != nullptr) {
        for (MidiHandle handle : held) {
            sink->onLongDone(handle);
        }
    }
}

void VirtualMidiPlatform::inject(const std::string& inputDevice, const std::vector<uint8_t>& bytes)
{
    std::vector<MidiHandle> targets;
    MidiPlatformSink* sink = nullptr;
    {
        std::lock_guard lock(mMutex);
        sink = mSink;
        for (const Open& open : mOpen) {
            // Every open handle on the device gets its own copy, as two inputs opened on one port
            // would.
            if (open.direction == MidiDirection::input && open.name == inputDevice &&
                isPresent(MidiDirection::input, inputDevice)) {
                targets.push_back(open.handle);
            }
        }
        if (mLane) {
            // The lane takes it in its next cycle, at the time it arrived.
            for (MidiHandle handle : targets) {
                LaneInput in;
                in.handle = handle;
                // A lane input carries at most three bytes; without a lane the message goes to the
                // sink at full length.
                in.length = static_cast<uint8_t>(std::min<size_t>(bytes.size(), 3));
                std::memcpy(in.bytes.data(), bytes.data(), in.length);
                mLaneInputs.emplace_back(mClock != nullptr ? mClock->nowMicroseconds() : 0, in);
            }
            return;
        }
    }
    if (sink != nullptr) {
        for (MidiHandle handle : targets) {
            sink->onShortMessage(handle, bytes.data(), bytes.size());
        }
    }
}

void VirtualMidiPlatform::notifyDevicesChanged()
{
    MidiPlatformSink* sink = nullptr;
    {
        std::lock_guard lock(mMutex);
        sink = mSink;
    }
    if (sink != nullptr) {
        sink->onDevicesChanged();
    }
}

// mLane is set without mMutex while inject and the sends test it, so call this before other
// threads use the platform.
void VirtualMidiPlatform::enableLane()
{
    mLane = std::make_unique<MidiLane>(1'000'000);
}

// Plays one cycle: the waiting input is given its place in the cycle, then the lane processes it
// and writes through LaneWriterToSent. Without enableLane it does nothing.
void VirtualMidiPlatform::runLane(uint64_t lengthMicroseconds)
{
    if (!mLane) {
        return;
    }
    const uint64_t start = mClock != nullptr ? mClock->nowMicroseconds() : 0;
    std::vector<LaneInput> inputs;
    {
        std::lock_guard lock(mMutex);
        for (auto& [time, in] : mLaneInputs) {
            // Input that arrived before the cycle counts as its start: injected at 900 with start
            // 1000 gives offset 0. Input stamped 1200, after start was read, gives 200.
            in.offset = time > start ? static_cast<uint32_t>(time - start) : 0;
            inputs.push_back(in);
        }
        mLaneInputs.clear();
    }
    LaneCycle cycle;
    cycle.start = start;
    cycle.length = static_cast<uint32_t>(lengthMicroseconds);
    // The same rate the lane was built with, so offsets are microseconds and start needs no
    // conversion.
    cycle.unitsPerSecond = 1'000'000;
    cycle.startMicroseconds = start;
    LaneWriterToSent writer(*this, start);
    // mMutex must be free here, since the writer locks it for each message.
    mLane->process(cycle, inputs, writer);
}

std::vector<VirtualMidiPlatform::Sent> VirtualMidiPlatform::sent() const
{
    std::lock_guard lock(mMutex);
    return mSent;
}

std::vector<uint8_t> VirtualMidiPlatform::sentBytes(const std::string& device) const
{
    std::lock_guard lock(mMutex);
    std::vector<uint8_t> bytes;
    for (const Sent& sent : mSent) {
        if (sent.device == device) {
            bytes.insert(bytes.end(), sent.bytes.begin(), sent.bytes.end());
        }
    }
    return bytes;
}

void VirtualMidiPlatform::clearSent()
{
    std::lock_guard lock(mMutex);
    mSent.clear();
}

int VirtualMidiPlatform::openHandleCount() const
{
    std::lock_guard lock(mMutex);
    return static_cast<int>(mOpen.size());
}

void VirtualMidiPlatform::setSink(MidiPlatformSink* sink)
{
    std::lock_guard lock(mMutex);
    mSink = sink;
}

int VirtualMidiPlatform::deviceCount(MidiDirection direction)
{
    std::lock_guard lock(mMutex);
    return static_cast<int>(devices(direction).size());
}

// Fails for a number out of range or a device marked unreadable, and then leaves name as it was.
bool VirtualMidiPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    std::lock_guard lock(mMutex);
    const std::vector<Device>& list = devices(direction);
    if (device < 0 || device >= static_cast<int>(list.size()) ||
        list[static_cast<size_t>(device)].unreadable) {
        return false;
    }
    name = list[static_cast<size_t>(device)].name;
    return true;
}

// Gives each opening a new number, even for a device that is open already, and never reuses one,
// so a closed handle cannot come to mean another port.
MidiHandle VirtualMidiPlatform::open(MidiDirection direction, int device)
{
    std::lock_guard lock(mMutex);
    const std::vector<Device>& list = devices(direction);
    if (device < 0 || device >= static_cast<int>(list.size()) ||
        list[static_cast<size_t>(device)].openFails) {
        return kNoMidiHandle;
    }
    Open open;
    open.handle = mNextHandle++;
    open.direction = direction;
    // The name is kept instead of the device number, because numbers shift when a device is
    // removed.
    open.name = list[static_cast<size_t>(device)].name;
    mOpen.push_back(open);
    return open.handle;
}

MidiHandle VirtualMidiPlatform::openInput(int device)
{
    return open(MidiDirection::input, device);
}

MidiHandle VirtualMidiPlatform::openOutput(int device)
{
    return open(MidiDirection::output, device);
}

// An unknown or already closed handle is ignored.
void VirtualMidiPlatform::close(MidiHandle handle)
{
    std::lock_guard lock(mMutex);
    mOpen.erase(std::remove_if(mOpen.begin(), mOpen.end(),
                               [handle](const Open& open) { return open.handle == handle; }),
                mOpen.end());
}

// Logs a direct send. It refuses an unknown handle, an input handle and a device that has been
// removed, and logs nothing then.
bool VirtualMidiPlatform::record(MidiHandle output, const uint8_t* bytes, size_t length,
                                 bool isLong)
{
    std::lock_guard lock(mMutex);
    const Open* open = findOpen(output);
    if (open == nullptr || open->direction != MidiDirection::output ||
        !isPresent(MidiDirection::output, open->name)) {
        return false;
    }
    Sent sent;
    sent.device = open->name;
    sent.bytes.assign(bytes, bytes + length);
    sent.microseconds = mClock != nullptr ? mClock->nowMicroseconds() : 0;
    sent.isLong = isLong;
    mSent.push_back(std::move(sent));
    return true;
}

bool VirtualMidiPlatform::sendShort(MidiHandle output, const uint8_t* bytes, size_t length)
{
    // With a lane, only the handle is checked here. Whether the device is still there is decided
    // in the writer, when the message falls due.
    if (mLane) {
        std::lock_guard lock(mMutex);
        const Open* open = findOpen(output);
        if (open == nullptr || open->direction != MidiDirection::output) {
            return false;
        }
        return mLane->sendToHandle(output, bytes, length, 0);
    }
    return record(output, bytes, length, false);
}

bool VirtualMidiPlatform::sendLong(MidiHandle output, const uint8_t* bytes, size_t length)
{
    if (mLane) {
        std::lock_guard lock(mMutex);
        const Open* open = findOpen(output);
        if (open == nullptr || open->direction != MidiDirection::output) {
            return false;
        }
        // In lane mode this call neither reports onLongDone nor looks at the hold; the result is
        // the lane's answer to taking the piece.
        return mLane->sendPiece(output, bytes, length);
    }
    if (!record(output, bytes, length, true)) {
        return false;
    }
    MidiPlatformSink* sink = nullptr;
    {
        std::lock_guard lock(mMutex);
        // The bytes are already logged at this point; the hold delays the report and not the send.
        if (mHoldLongDone) {
            mHeldLongDone.push_back(output);
            return true;
        }
        sink = mSink;
    }
    if (sink != nullptr) {
        // Runs on the sender's thread before sendLong returns, so the sink must be ready for a
        // report inside its own call.
        sink->onLongDone(output);
    }
    return true;
}

// Changes whenever a device is added, removed or listed in another order, which is what a poller
// compares. One input A and one output B give "in:A", then "out:B", each ending in a newline.
std::string VirtualMidiPlatform::deviceSetSignature()
{
    std::lock_guard lock(mMutex);
    std::string signature;
    for (const Device& device : mInputs) {
        signature += "in:" + device.name + '\n';
    }
    for (const Device& device : mOutputs) {
        signature += "out:" + device.name + '\n';
    }
    return signature;
}

void VirtualMidiPlatform::setOtherSenders(const std::string& outputName,
                                          std::vector<std::string> senders)
{
    std::lock_guard lock(mMutex);
    if (Device* device = findDevice(MidiDirection::output, outputName)) {
        device->otherSenders = std::move(senders);
    }
}

// Empty for a handle that is not an open output and for a device that has gone.
std::vector<std::string> VirtualMidiPlatform::otherSenders(MidiHandle output)
{
    std::lock_guard lock(mMutex);
    const Open* open = findOpen(output);
    if (open == nullptr || open->direction != MidiDirection::output) {
        return {};
    }
    const Device* device = findDevice(MidiDirection::output, open->name);
    return device != nullptr ? device->otherSenders : std::vector<std::string>{};
}
