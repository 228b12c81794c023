#include "midi/mididevicemanager.h"

#include "midi/midimessage.h"
#include "midi/midireceivers.h"
#include "ovcore/debug.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "midi/dlgbridge.h"

#include <algorithm>
#include <utility>

namespace {

// A selector lists the valid slots of its direction in device-number order, after a "none"
// entry where it has one. Positions are mapped through the valid slots, so that a device
// whose name cannot be read does not shift the devices after it.
constexpr int kNoSuchPosition = -2;

int deviceOfPosition(const MidiDeviceList& list, int position, bool hasNone)
{
    if (hasNone && position == 0) {
        return -1;
    }
    int index = position - (hasNone ? 1 : 0);
    if (index < 0) {
        return kNoSuchPosition;
    }
    for (int device = 0; device < kMidiDeviceSlots; ++device) {
        if (list[static_cast<size_t>(device)].valid) {
            if (index == 0) {
                return device;
            }
            --index;
        }
    }
    return kNoSuchPosition;
}

int positionOfDevice(const MidiDeviceList& list, int device, bool hasNone)
{
    const int none = hasNone ? 0 : -1;
    if (device < 0 || device >= kMidiDeviceSlots || !list[static_cast<size_t>(device)].valid) {
        return none;
    }
    int position = hasNone ? 1 : 0;
    for (int slot = 0; slot < device; ++slot) {
        if (list[static_cast<size_t>(slot)].valid) {
            ++position;
        }
    }
    return position;
}

bool isRealTimeByte(int status)
{
    return status == 0xF8 || status == 0xFE;
}

constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

// ALSA's loop-back client: a program's port that is listed first on nearly every system,
// and never what a user means by "the instrument".
bool isMidiThrough(const std::string& name)
{
    return name.rfind("Midi Through", 0) == 0;
}

constexpr const char* kInputOverrunNotice =
    "MIDI input came faster than it could be read: some of it was lost, and every note was "
    "ended.";

} // namespace

MidiDeviceManager::MidiDeviceManager(MidiPlatform& platform, SettingsStore& settings,
                                     const MidiClock& clock, const MidiSelectors& selectors)
    : mPlatform(platform)
    , mSettings(settings)
    , mClock(clock)
    , mLane(platform.lane())
    , mActivity(clock)
{
    auto deviceSelector = [this](DeviceSelector* given) -> DeviceSelector* {
        if (given != nullptr) {
            return given;
        }
        mOwnDeviceSelectors.push_back(std::make_unique<PlainDeviceSelector>());
        return mOwnDeviceSelectors.back().get();
    };
    auto channelSelector = [this](ChannelSelector* given, bool forInput) -> ChannelSelector* {
        if (given != nullptr) {
            return given;
        }
        mOwnChannelSelectors.push_back(std::make_unique<PlainChannelSelector>(forInput));
        return mOwnChannelSelectors.back().get();
    };
    mInput1Selector = deviceSelector(selectors.input1);
    mInput2Selector = deviceSelector(selectors.input2);
    mOutput1Selector = deviceSelector(selectors.output1);
    mOutput2Selector = deviceSelector(selectors.output2);

    mOutput1 = std::make_unique<MidiPort>(mPlatform, false,
                                          mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut, 0),
                                          channelSelector(selectors.output1Channel, false));
    mOutput2 = std::make_unique<MidiPort>(mPlatform, false,
                                          mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut2, 0),
                                          channelSelector(selectors.output2Channel, false));
    mInput1 = std::make_unique<MidiPort>(mPlatform, true,
                                         mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn1, -1),
                                         channelSelector(selectors.input1Channel, true));
    mInput2 = std::make_unique<MidiPort>(mPlatform, true,
                                         mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn2, -1),
                                         channelSelector(selectors.input2Channel, true));
    mPlatform.setSink(&mEvents);
    updateScheduleTiming();
    using namespace SettingsKeys;
    mStored[kInput1] = mSettings.getString(kLastInDevice1, kName, "");
    mStored[kInput2] = mSettings.getString(kLastInDevice2, kName, "");
    mStored[kOutput1] = mSettings.getString(kLastOutDevice, kName, "");
    mStored[kOutput2] = mSettings.getString(kLastOutDevice2, kName, "");
}

const char* MidiDeviceManager::portLabel(PortIndex port)
{
    switch (port) {
    case kInput1:
        return "MIDI In 1";
    case kInput2:
        return "MIDI In 2";
    case kOutput1:
        return "KV5";
    case kOutput2:
        return "MIDI Out 2";
    }
    return "";
}

void MidiDeviceManager::notice(const std::string& text)
{
    if (mNotice != nullptr) {
        mNotice->showNotice(text);
    }
}

void MidiDeviceManager::openFailed(Origin origin, PortIndex port, const std::string& name)
{
    if (origin == Origin::user) {
        showOpenError();
        return;
    }
    // Nobody asked just now: no box to answer, a line to read.
    notice(std::string(portLabel(port)) + ": " + name + " cannot be opened");
}

int MidiDeviceManager::fallbackOutputPosition() const
{
    // Output 1's selector lists the valid devices without "none".
    int firstHardware = -1;
    int firstOther = -1;
    int position = 0;
    for (int device = 0; device < kMidiDeviceSlots; ++device) {
        const MidiDeviceEntry& entry = mOutputDevices[static_cast<size_t>(device)];
        if (!entry.valid) {
            continue;
        }
        if (!isMidiThrough(entry.name)) {
            if (firstHardware < 0 && mPlatform.isHardwareDevice(MidiDirection::output, device)) {
                firstHardware = position;
            }
            if (firstOther < 0) {
                firstOther = position;
            }
        }
        ++position;
    }
    return firstHardware >= 0 ? firstHardware : firstOther;
}

MidiDeviceManager::~MidiDeviceManager()
{
    saveAndClose();
    mPlatform.setSink(nullptr);
}

void MidiDeviceManager::enumerateDevices()
{
    mSaved = false;
    mInput1->showChannel();
    mInput2->showChannel();
    mOutput1->showChannel();
    mOutput2->showChannel();
    // The signature first: a device that comes between it and the lists is then found by
    // the next check instead of being counted as listed.
    mDeviceSetSignature = mPlatform.deviceSetSignature();
    enumerate(MidiDirection::input, mInputDevices);
    enumerate(MidiDirection::output, mOutputDevices);
}

void MidiDeviceManager::enumerate(MidiDirection direction, MidiDeviceList& list)
{
    int count = mPlatform.deviceCount(direction);
    if (count > kMaxMidiDevices) {
        count = kMaxMidiDevices;
    }
    list = MidiDeviceList{};
    for (int device = 0; device < count; ++device) {
        MidiDeviceEntry& entry = list[static_cast<size_t>(device)];
        entry.valid = mPlatform.deviceName(direction, device, entry.name);
        if (!entry.valid) {
            entry.name.clear();
        }
    }
}

MidiPort* MidiDeviceManager::inputPort(int index)
{
    if (index == 0) {
        return mInput1.get();
    }
    if (index == 1) {
        return mInput2.get();
    }
    return nullptr;
}

bool MidiDeviceManager::anyOutputOpen() const
{
    return mOutput1->isOpen() || mOutput2->isOpen();
}

void MidiDeviceManager::fillSelectors(MidiDirection direction, const std::string& storedFirst,
                                      const std::string& storedSecond, bool fromStoredNames)
{
    const bool inputs = direction == MidiDirection::input;
    const MidiDeviceList& list = inputs ? mInputDevices : mOutputDevices;
    DeviceSelector& first = inputs ? *mInput1Selector : *mOutput1Selector;
    DeviceSelector& second = inputs ? *mInput2Selector : *mOutput2Selector;
    // Output 1 has no "none": it always talks to some device when there is one.
    const bool firstHasNone = inputs;

    first.clear();
    second.clear();
    if (firstHasNone) {
        first.addItem("none");
    }
    second.addItem("none");
    int firstPosition = firstHasNone ? 0 : -1;
    int secondPosition = 0;
    int position = 0;
    for (const MidiDeviceEntry& entry : list) {
        if (!entry.valid) {
            continue;
        }
        first.addItem(entry.name);
        second.addItem(entry.name);
        ++position;
        // When two devices carry the stored name, the later one wins.
        if (fromStoredNames && entry.name == storedFirst) {
            firstPosition = firstHasNone ? position : position - 1;
        }
        if (fromStoredNames && entry.name == storedSecond) {
            secondPosition = position;
        }
    }
    if (fromStoredNames && !firstHasNone && firstPosition < 0) {
        // Output 1 always talks to some device when there is one to talk to.
        firstPosition = fallbackOutputPosition();
    }
    if (!fromStoredNames) {
        MidiPort& firstPort = inputs ? *mInput1 : *mOutput1;
        MidiPort& secondPort = inputs ? *mInput2 : *mOutput2;
        firstPosition = positionOfDevice(list, firstPort.deviceNumber(), firstHasNone);
        secondPosition = positionOfDevice(list, secondPort.deviceNumber(), true);
    }
    first.setPosition(firstPosition);
    second.setPosition(secondPosition);
}

void MidiDeviceManager::restoreDevices()
{
    fillSelectors(MidiDirection::input, mStored[kInput1], mStored[kInput2], true);
    fillSelectors(MidiDirection::output, mStored[kOutput1], mStored[kOutput2], true);
    (void)openInputFrom(0, Origin::start);
    (void)openInputFrom(1, Origin::start);
    (void)openOutput1From(mOutput1Selector->position(), Origin::start);
    (void)openOutput2From(mOutput2Selector->position(), Origin::start);
    mOutput1Fallback = mOutput1->isOpen() && mOutput1->name() != mStored[kOutput1];
}

void MidiDeviceManager::openInput(int index)
{
    if (index != 0 && index != 1) {
        return;
    }
    DeviceSelector& selector = index == 0 ? *mInput1Selector : *mInput2Selector;
    const bool none = selector.position() == 0;
    if (!openInputFrom(index, Origin::user)) {
        return;
    }
    const size_t stored = static_cast<size_t>(index == 0 ? kInput1 : kInput2);
    mUserNone[stored] = none;
    MidiPort& port = *inputPort(index);
    if (!none && port.isOpen()) {
        mStored[stored] = port.name();
    }
}

bool MidiDeviceManager::openInputFrom(int index, Origin origin)
{
    MidiPort* port = inputPort(index);
    if (port == nullptr) {
        return false;
    }
    DeviceSelector& selector = index == 0 ? *mInput1Selector : *mInput2Selector;
    const int device = deviceOfPosition(mInputDevices, selector.position(), true);
    if (device == kNoSuchPosition) {
        selector.setPosition(positionOfDevice(mInputDevices, port->deviceNumber(), true));
        return false;
    }
    if (device == port->deviceNumber()) {
        return true;
    }
    MidiHandle handle = kNoMidiHandle;
    if (device != -1) {
        handle = mPlatform.openInput(device);
        if (handle == kNoMidiHandle) {
            openFailed(origin, index == 0 ? kInput1 : kInput2,
                       mInputDevices[static_cast<size_t>(device)].name);
            selector.setPosition(positionOfDevice(mInputDevices, port->deviceNumber(), true));
            return false;
        }
    }
    // The new device is opened before the old one is closed.
    closeInput(*port, index + 1);
    if (handle != kNoMidiHandle) {
        port->attach(handle, device, mInputDevices[static_cast<size_t>(device)].name);
    }
    publishRules();
    return true;
}

void MidiDeviceManager::closeInput(MidiPort& port, int portNumber)
{
    if (port.isOpen() && mIncoming != nullptr) {
        mIncoming->inputClosed(portNumber);
    }
    port.close();
    publishRules();
}

void MidiDeviceManager::openOutput1(int position)
{
    if (openOutput1From(position, Origin::user) && mOutput1->isOpen()) {
        mStored[kOutput1] = mOutput1->name();
        mOutput1Fallback = false;
    }
}

bool MidiDeviceManager::openOutput1From(int position, Origin origin)
{
    if (position == -1) {
        return false;
    }
    const int device = deviceOfPosition(mOutputDevices, position, false);
    if (device == mOutput1->deviceNumber()) {
        return true;
    }
    if (mOutput1->isOpen()) {
        outputOneClosing();
        allNotesOff();
        retireOutput(*mOutput1);
    }
    const MidiHandle handle = device >= 0 ? mPlatform.openOutput(device) : kNoMidiHandle;
    if (handle == kNoMidiHandle) {
        openFailed(origin, kOutput1,
                   device >= 0 ? mOutputDevices[static_cast<size_t>(device)].name : std::string());
        mOutput1Selector->setPosition(-1);
        return false;
    }
    mOutput1->attach(handle, device, mOutputDevices[static_cast<size_t>(device)].name);
    publishRules();
    reselectProgram();
    return true;
}

void MidiDeviceManager::openOutput2(int position)
{
    const bool none = position == 0;
    if (openOutput2From(position, Origin::user)) {
        mUserNone[kOutput2] = none;
        if (!none && mOutput2->isOpen()) {
            mStored[kOutput2] = mOutput2->name();
        }
    }
}

bool MidiDeviceManager::openOutput2From(int position, Origin origin)
{
    if (position == -1) {
        return false;
    }
    const int device = deviceOfPosition(mOutputDevices, position, true);
    if (device == mOutput2->deviceNumber()) {
        return true;
    }
    if (mOutput2->isOpen()) {
        allNotesOff();
        retireOutput(*mOutput2);
    }
    if (device == -1) {
        return true;
    }
    const MidiHandle handle = device >= 0 ? mPlatform.openOutput(device) : kNoMidiHandle;
    if (handle == kNoMidiHandle) {
        openFailed(origin, kOutput2,
                   device >= 0 ? mOutputDevices[static_cast<size_t>(device)].name : std::string());
        mOutput2Selector->setPosition(0);
        return false;
    }
    mOutput2->attach(handle, device, mOutputDevices[static_cast<size_t>(device)].name);
    publishRules();
    reselectProgram();
    return true;
}

void MidiDeviceManager::reselectProgram()
{
    // The newly opened device learns the playing program: selecting it again after
    // forgetting it sends the program change and every parameter.
    if (mSoundPage == nullptr) {
        return;
    }
    const int program = mSoundPage->currentProgram();
    mSoundPage->forgetProgram();
    mSoundPage->selectProgram(program);
}

void MidiDeviceManager::allNotesOff()
{
    // The outputs end their notes at once, past any gap, so that the device being replaced
    // hears it before it goes (and the new one does not); the keys and held notes are let
    // go without a second all-notes-off through the schedule.
    silenceNow();
    if (mBridge != nullptr) {
        mBridge->releaseAllNotes();
    }
}

void MidiDeviceManager::silenceNow()
{
    for (MidiPort* port : {mOutput1.get(), mOutput2.get()}) {
        if (port->isOpen()) {
            (void)port->send(0xB0, kAllSoundOff, 0);
            (void)port->send(0xB0, kAllNotesOff, 0);
        }
    }
    closeLostOutputs();
    if (mLane != nullptr) {
        (void)mLane->clearHeldNotes();
    }
}

void MidiDeviceManager::retireOutput(MidiPort& port)
{
    const MidiHandle handle = port.release();
    if (handle == kNoMidiHandle) {
        return;
    }
    mClosing.push_back({handle, mClock.nowMicroseconds() + kCloseDelayMicroseconds});
    publishRules();
    timedWorkArrived();
}

void MidiDeviceManager::closeRetiredOutputs(bool all)
{
    if (mClosing.empty()) {
        return;
    }
    const uint64_t now = mClock.nowMicroseconds();
    std::vector<ClosingOutput> stay;
    for (const ClosingOutput& closing : mClosing) {
        if (all || now >= closing.closeAt) {
            mPlatform.close(closing.handle);
        } else {
            stay.push_back(closing);
        }
    }
    mClosing.swap(stay);
}

void MidiDeviceManager::outputOneClosing()
{
    // A piece handed to output 1 is never reported done once the port has gone: the upload
    // hears it as a failure instead of waiting for ever.
    if (!mLong.inFlight) {
        return;
    }
    mLong = LongPiece{};
    if (mLongListener != nullptr) {
        mLongListener->onLongMessageFailed();
    }
}

void MidiDeviceManager::showOpenError()
{
    if (mNotice != nullptr) {
        mNotice->showOpenDeviceError();
    }
}

void MidiDeviceManager::saveAndClose()
{
    if (mSaved) {
        return;
    }
    mSaved = true;
    mSchedule.flush(mClock.nowMicroseconds(),
                    [this](int status, int data1, int data2, uint64_t, uint8_t flags) {
                        sendNow(status, data1, data2, 0, flags);
                    });
    if (mLane != nullptr) {
        // Whatever the lane holds for later goes now, before the ports close.
        (void)mLane->flush();
    }
    // The devices the user chose, whether or not they were there this time.
    mSettings.putString(SettingsKeys::kLastInDevice1, SettingsKeys::kName, mStored[kInput1]);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn1, mInput1->channel());
    mSettings.putString(SettingsKeys::kLastInDevice2, SettingsKeys::kName, mStored[kInput2]);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn2, mInput2->channel());
    mSettings.putString(SettingsKeys::kLastOutDevice, SettingsKeys::kName, mStored[kOutput1]);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut, mOutput1->channel());
    mSettings.putString(SettingsKeys::kLastOutDevice2, SettingsKeys::kName, mStored[kOutput2]);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut2, mOutput2->channel());
    closeRetiredOutputs(true);
    mOutput1->close();
    mOutput2->close();
    mInput1->close();
    mInput2->close();
    publishRules();
}

bool MidiDeviceManager::sendToOutputs(int status, int data1, int data2)
{
    return sendToOutputsFlagged(status, data1, data2, 0, 0);
}

bool MidiDeviceManager::sendNoteToOutputs(int status, int note, int velocity,
                                          uint64_t dueMicroseconds)
{
    uint8_t flags = MidiOutputSchedule::kNote;
    if (dueMicroseconds != 0) {
        flags |= MidiOutputSchedule::kSongNote;
        if (mLane != nullptr) {
            flags |= MidiOutputSchedule::kLaneTime;
        }
    }
    return sendToOutputsFlagged(status, note, velocity, flags, dueMicroseconds);
}

bool MidiDeviceManager::sendToOutputsFlagged(int status, int data1, int data2, uint8_t flags,
                                             uint64_t due)
{
    if (mUpdateActive) {
        Debug::print("blocking midi output while firmware update is active\n");
        return false;
    }
    if (encodeShortMessage(status, data1, data2, 0).length == 0) {
        return false;
    }
    const uint64_t now = mClock.nowMicroseconds();
    if (isRealTimeByte(status)) {
        return sendNow(status, data1, data2);
    }
    if ((flags & MidiOutputSchedule::kLaneTime) != 0) {
        // On the lane's clock it is exact; held behind a gap it waits on the steady clock.
        if (mSchedule.isClear(now)) {
            return sendNow(status, data1, data2, due, flags);
        }
        const uint64_t laneNow = timedNowMicroseconds();
        due = due > laneNow ? now + (due - laneNow) : 0;
        flags &= static_cast<uint8_t>(~MidiOutputSchedule::kLaneTime);
    }
    if (mSchedule.isClear(now)) {
        if (due <= now) {
            due = 0;
            mSchedule.markSent(now);
        }
        return sendNow(status, data1, data2, due, flags);
    }
    mSchedule.enqueue(status, data1, data2, flags, due);
    timedWorkArrived();
    return anyOutputOpen();
}

bool MidiDeviceManager::sendNow(int status, int data1, int data2, uint64_t due, uint8_t flags)
{
    if (mLane != nullptr) {
        publishRules();
        if (!anyOutputOpen()) {
            return false;
        }
        const bool isNote = (flags & MidiOutputSchedule::kNote) != 0;
        const uint8_t tag = (flags & MidiOutputSchedule::kSongNote) != 0 ? MidiLane::kTagSongs
                                                                          : MidiLane::kTagNone;
        if ((flags & MidiOutputSchedule::kLaneTime) != 0) {
            return mLane->sendToOutputsAtLaneTime(
                static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                static_cast<uint8_t>(data2), due, isNote, tag);
        }
        return mLane->sendToOutputs(static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                                    static_cast<uint8_t>(data2), due, isNote, tag);
    }
    const bool first = mOutput1->send(status, data1, data2);
    const bool second = mOutput2->send(status, data1, data2);
    if (first) {
        mActivity.passed(MidiActivity::output1);
    }
    if (second) {
        mActivity.passed(MidiActivity::output2);
    }
    closeLostOutputs();
    return first || second;
}

void MidiDeviceManager::noteOutputActivity()
{
    // What the lane wrote (pass-through, the clock, timed notes) lights the outputs too.
    if (mLane == nullptr) {
        return;
    }
    for (size_t i = 0; i < mLaneWrites.size(); ++i) {
        const uint64_t writes = mLane->outputWrites(i);
        if (writes != mLaneWrites[i]) {
            mLaneWrites[i] = writes;
            mActivity.passed(i == 0 ? MidiActivity::output1 : MidiActivity::output2);
        }
    }
}

void MidiDeviceManager::releaseHeldNotes()
{
    if (mLane != nullptr) {
        (void)mLane->clearHeldNotes();
    }
}

void MidiDeviceManager::cancelSongNotes()
{
    mSchedule.dropSongNotes();
    if (mLane != nullptr) {
        (void)mLane->cancel(MidiLane::kTagSongs);
    }
}

uint64_t MidiDeviceManager::timedLeadMicroseconds() const
{
    if (mLane == nullptr) {
        return 0;
    }
    return std::max(kSongLeadMicroseconds, mLane->leadMicroseconds());
}

uint64_t MidiDeviceManager::timedNowMicroseconds() const
{
    return mLane != nullptr ? mLane->laneMicroseconds(mClock.nowMicroseconds()) : 0;
}

void MidiDeviceManager::updateScheduleTiming()
{
    if (mLane != nullptr) {
        mSchedule.setTiming(mLane->leadMicroseconds(), mLane->cycleMicroseconds() + 1000);
    }
}

void MidiDeviceManager::setUpdateActive(bool active)
{
    mUpdateActive = active;
    publishRules();
}

void MidiDeviceManager::beginUpdate()
{
    // The instrument is silenced at once, past any gap: held back, the notes-off would wait
    // for the end of the stream.
    silenceNow();
    // What waits would otherwise follow the stream, ahead of the update's own end.
    mSchedule.dropMessages();
    if (mLane != nullptr) {
        (void)mLane->cancel(MidiLane::kTagAll);
    }
    setUpdateActive(true);
}

void MidiDeviceManager::publishRules()
{
    if (mLane == nullptr) {
        return;
    }
    LaneRules rules;
    MidiPort* inputs[2] = {mInput1.get(), mInput2.get()};
    for (size_t i = 0; i < 2; ++i) {
        const MidiPort& port = *inputs[i];
        // A detected channel is the lane's to keep until the device or the user's choice
        // changes: then the epoch moves on.
        if (port.handle() != mEpochHandle[i] ||
            (port.channel() == MidiPort::kDetect && mEpochChannel[i] != MidiPort::kDetect)) {
            ++mInputEpoch[i];
        }
        mEpochHandle[i] = port.handle();
        mEpochChannel[i] = port.channel();
        rules.inputs[i] = {port.handle(), port.channel(), mInputEpoch[i]};
    }
    rules.outputs[0] = {mOutput1->handle(), mOutput1->channel()};
    rules.outputs[1] = {mOutput2->handle(), mOutput2->channel()};
    if (mVelocity != nullptr) {
        rules.velocityOverride = mVelocity->useForMidiIn();
        rules.velocity = mVelocity->velocity();
    }
    rules.updateActive = mUpdateActive;
    if (mRulesPublished && rules == mPublished) {
        return;
    }
    // A full command ring (a lane that stopped) is tried again on the next pump.
    if (mLane->publish(rules)) {
        mPublished = rules;
        mRulesPublished = true;
    }
}

void MidiDeviceManager::closeLostOutputs()
{
    // A send found the device gone and closed the port; the selectors say so, as when a
    // rescan finds the device gone.
    if (mOutput1->takeDeviceLost()) {
        outputOneClosing();
        mOutput1Selector->setPosition(-1);
    }
    if (mOutput2->takeDeviceLost()) {
        mOutput2Selector->setPosition(0);
    }
}

bool MidiDeviceManager::hasTimedWork() const
{
    return !mSchedule.isEmpty() || mLong.inFlight || !mClosing.empty();
}

void MidiDeviceManager::timedWorkArrived()
{
    if (mTimedWorkHook) {
        mTimedWorkHook();
    }
}

void MidiDeviceManager::pause(int milliseconds)
{
    mSchedule.pause(milliseconds, mClock.nowMicroseconds());
    timedWorkArrived();
}

void MidiDeviceManager::afterScheduled(std::function<void()> call)
{
    mSchedule.enqueueCall(std::move(call));
    timedWorkArrived();
}

void MidiDeviceManager::pump(uint64_t nowMicroseconds)
{
    // A receiver may run a nested event loop (a message box) whose timers pump again; the
    // outer pump finishes its work first.
    if (mPumping) {
        return;
    }
    mPumping = true;
    updateScheduleTiming();
    processEvents();
    publishRules();
    // Nothing queued for the outputs may slip into the middle of a firmware stream.
    if (!mUpdateActive) {
        mSchedule.pump(nowMicroseconds,
                       [this](int status, int data1, int data2, uint64_t due, uint8_t flags) {
                           sendNow(status, data1, data2, due, flags);
                       });
    }
    closeRetiredOutputs(false);
    noteOutputActivity();
    const bool longDone = mLong.inFlight && mLong.handedOn && nowMicroseconds >= mLong.doneAt;
    const bool longFailed = mLongFailed;
    mLongFailed = false;
    if (longDone) {
        mLong = LongPiece{};
    }
    mPumping = false;
    // Last, outside the guard: the listener may well send the next piece.
    if (mLongListener != nullptr) {
        if (longDone) {
            mLongListener->onLongMessageDone();
        } else if (longFailed) {
            mLongListener->onLongMessageFailed();
        }
    }
}

void MidiDeviceManager::processEvents()
{
    std::vector<MidiEvent> taken;
    mEvents.takeAll(taken);
    bool devicesChanged = false;
    bool overrun = false;
    for (const MidiEvent& event : taken) {
        switch (event.kind) {
        case MidiEvent::Kind::shortMessage:
            if (mUpdateActive) {
                Debug::print("blocking midi input while firmware update is active\n");
                break;
            }
            if (mIncoming == nullptr || event.handle == kNoMidiHandle) {
                break;
            }
            dispatch(event.handle, event.message, IncomingContext{});
            break;
        case MidiEvent::Kind::longDone:
            if (mLong.inFlight && event.handle == mOutput1->handle()) {
                mLong.handedOn = true;
            }
            break;
        case MidiEvent::Kind::devicesChanged:
            devicesChanged = true;
            break;
        case MidiEvent::Kind::inputOverrun:
            overrun = true;
            break;
        }
    }
    processLaneReports();
    // Notices of devices may have been lost with the input: the devices are looked at
    // again first, so that the notes-off reach the devices that are there.
    if (devicesChanged || overrun) {
        rescanDevices();
    }
    if (overrun) {
        // A note-off may have been among what was lost: every note ends (past any gap, but
        // never into a firmware stream).
        if (!mUpdateActive) {
            allNotesOff();
        }
        if (mNotice != nullptr) {
            mNotice->showNotice(kInputOverrunNotice);
        }
    }
}

void MidiDeviceManager::dispatch(MidiHandle handle, uint32_t message,
                                 const IncomingContext& context)
{
    if (handle == kNoMidiHandle) {
        return;
    }
    if (mIncoming == nullptr) {
        if (handle == mInput1->handle()) {
            mActivity.passed(MidiActivity::input1);
        } else if (handle == mInput2->handle()) {
            mActivity.passed(MidiActivity::input2);
        }
        return;
    }
    // A message of a port closed meanwhile carries a handle no port has any more.
    if (handle == mInput1->handle()) {
        mActivity.passed(MidiActivity::input1);
        mIncoming->dispatchIncoming(*mInput1, message, 1, context);
    } else if (handle == mInput2->handle()) {
        mActivity.passed(MidiActivity::input2);
        mIncoming->dispatchIncoming(*mInput2, message, 2, context);
    }
}

void MidiDeviceManager::processLaneReports()
{
    if (mLane == nullptr) {
        return;
    }
    mLane->takeReports(mReports);
    for (const LaneReport& report : mReports) {
        switch (report.kind) {
        case LaneReport::Kind::input:
            if (mUpdateActive || (report.flags & LaneReport::kBlocked) != 0) {
                Debug::print("blocking midi input while firmware update is active\n");
                break;
            }
            dispatch(report.handle, report.message,
                     IncomingContext{report.microseconds, report.flags});
            break;
        case LaneReport::Kind::pieceDone:
            if (mLong.inFlight && report.handle == mOutput1->handle()) {
                // The lane paced the piece on the wire itself: done is done.
                if (report.value == 0) {
                    mLong.handedOn = true;
                    mLong.doneAt = 0;
                } else {
                    mLong = LongPiece{};
                    mLongFailed = true;
                }
            }
            break;
        case LaneReport::Kind::clockSource:
            if (mSoundPage != nullptr) {
                mSoundPage->onClockSource(report.value, report.sequence);
            }
            break;
        case LaneReport::Kind::lost:
            Debug::print("MIDI lane: %d reports lost, the window was too slow\n", report.value);
            break;
        }
    }
}

bool MidiDeviceManager::sendLongOnOutput1(const uint8_t* bytes, size_t length)
{
    const uint64_t now = mClock.nowMicroseconds();
    if (!mOutput1->sendLong(bytes, length)) {
        closeLostOutputs();
        return false;
    }
    mLong.inFlight = true;
    timedWorkArrived();
    mLong.handedOn = false;
    // A lane paces the piece on the wire itself and reports it when it has crossed.
    mLong.doneAt = mLane != nullptr ? 0 : mWire.book(now, length);
    return true;
}

bool MidiDeviceManager::checkDeviceSet()
{
    std::string signature = mPlatform.deviceSetSignature();
    if (signature == mDeviceSetSignature) {
        return false;
    }
    rescanDevices();
    return true;
}

void MidiDeviceManager::rescanDevices()
{
    // The signature is read before the lists: a device registered in between is then in the
    // lists and the signature differs at the next check, never the other way round.
    std::string signature = mPlatform.deviceSetSignature();
    rescanDirection(MidiDirection::output);
    rescanDirection(MidiDirection::input);
    mDeviceSetSignature = std::move(signature);
    reconnect();
    publishRules();
}

void MidiDeviceManager::reconnect()
{
    // A remembered device that is back is taken again, with the port's channel: the
    // instrument on output 1 then hears the program as at start-up.
    struct Wanted
    {
        PortIndex port;
        MidiPort* midiPort;
        DeviceSelector* selector;
        bool input;
    };
    const Wanted wanted[] = {
        {kInput1, mInput1.get(), mInput1Selector, true},
        {kInput2, mInput2.get(), mInput2Selector, true},
        {kOutput1, mOutput1.get(), mOutput1Selector, false},
        {kOutput2, mOutput2.get(), mOutput2Selector, false},
    };
    for (const Wanted& w : wanted) {
        const std::string& name = mStored[w.port];
        if (name.empty() || mUserNone[w.port]) {
            continue;
        }
        const bool fallback = w.port == kOutput1 && mOutput1Fallback;
        if (w.midiPort->isOpen() && !fallback) {
            continue;
        }
        const MidiDeviceList& list = w.input ? mInputDevices : mOutputDevices;
        int device = -1;
        for (int slot = 0; slot < kMidiDeviceSlots; ++slot) {
            if (list[static_cast<size_t>(slot)].valid && list[static_cast<size_t>(slot)].name == name) {
                device = slot; // when two carry the name, the later one wins, as at start
            }
        }
        if (device < 0) {
            continue;
        }
        const bool hasNone = w.port != kOutput1;
        const int position = positionOfDevice(list, device, hasNone);
        const int previous = w.selector->position();
        w.selector->setPosition(position);
        bool opened = false;
        switch (w.port) {
        case kInput1:
        case kInput2:
            opened = openInputFrom(w.port == kInput1 ? 0 : 1, Origin::reconnect);
            break;
        case kOutput1:
            opened = openOutput1From(position, Origin::reconnect);
            break;
        case kOutput2:
            opened = openOutput2From(position, Origin::reconnect);
            break;
        }
        if (opened && w.midiPort->isOpen()) {
            if (w.port == kOutput1) {
                mOutput1Fallback = false;
            }
            notice(std::string(portLabel(w.port)) + " connected: " + name);
        } else if (!opened && w.port == kOutput1 && fallback) {
            w.selector->setPosition(previous);
        }
    }
}

void MidiDeviceManager::reopenLostPort(MidiPort& port, int which, MidiDirection direction,
                                       int device, const std::string& name)
{
    // The device went and a device of its name is there again (a reset interface, a
    // re-created client, a connection someone took away): the port's connection went with
    // it, so the port opens the device anew, with its channel.
    const bool isInput = direction == MidiDirection::input;
    if (isInput) {
        closeInput(port, which + 1);
    } else {
        if (which == 0) {
            outputOneClosing();
        }
        port.close();
    }
    const MidiHandle handle =
        isInput ? mPlatform.openInput(device) : mPlatform.openOutput(device);
    if (handle == kNoMidiHandle) {
        Debug::print("%s cannot be opened again\n", name.c_str());
        return;
    }
    port.attach(handle, device, name);
    publishRules();
    if (!isInput) {
        // The instrument may have been reset with its interface: it hears its program again.
        reselectProgram();
    }
}

void MidiDeviceManager::rescanDirection(MidiDirection direction)
{
    const bool inputs = direction == MidiDirection::input;
    MidiDeviceList& current = inputs ? mInputDevices : mOutputDevices;
    for (MidiDeviceEntry& entry : current) {
        entry.matched = false;
        entry.newDeviceNumber = -1;
    }
    MidiDeviceList fresh;
    enumerate(direction, fresh);

    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        MidiDeviceEntry& now = fresh[static_cast<size_t>(i)];
        if (!now.valid || now.matched) {
            continue;
        }
        for (MidiDeviceEntry& before : current) {
            if (before.valid && !before.matched && before.name == now.name) {
                before.matched = true;
                now.matched = true;
                before.newDeviceNumber = i;
                break;
            }
        }
    }
    bool vanished = false;
    bool appeared = false;
    bool reordered = false;
    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        const size_t slot = static_cast<size_t>(i);
        vanished = vanished || (current[slot].valid && !current[slot].matched);
        appeared = appeared || (fresh[slot].valid && !fresh[slot].matched);
        // Two interfaces that swapped their numbers: the ports follow their devices.
        reordered = reordered || (current[slot].valid && current[slot].matched &&
                                  current[slot].newDeviceNumber != i);
    }
    MidiPort* ports[2] = {inputs ? mInput1.get() : mOutput1.get(),
                          inputs ? mInput2.get() : mOutput2.get()};
    const auto isLost = [this](const MidiPort& port) {
        return port.isOpen() && mPlatform.isLost(port.handle());
    };
    if (!vanished && !appeared && !reordered && !isLost(*ports[0]) && !isLost(*ports[1])) {
        return;
    }

    for (int which = 0; which < 2; ++which) {
        MidiPort& port = *ports[which];
        const int device = port.deviceNumber();
        if (device < 0 || device >= kMidiDeviceSlots) {
            continue;
        }
        const MidiDeviceEntry& before = current[static_cast<size_t>(device)];
        if (before.valid && before.matched && isLost(port)) {
            reopenLostPort(port, which, direction, before.newDeviceNumber,
                           fresh[static_cast<size_t>(before.newDeviceNumber)].name);
            continue;
        }
        if (before.valid && before.matched) {
            // A device that appeared may come before this one in the new numbering, so the
            // port follows its device whatever changed.
            port.renumber(before.newDeviceNumber);
            continue;
        }
        // The device is gone: the port closes, and the notice line says so.
        const PortIndex index = inputs ? (which == 0 ? kInput1 : kInput2)
                                       : (which == 0 ? kOutput1 : kOutput2);
        const std::string name = port.name();
        if (inputs) {
            closeInput(port, which + 1);
        } else {
            if (which == 0) {
                outputOneClosing();
            }
            port.close();
        }
        notice(std::string(portLabel(index)) + " disconnected: " + name);
    }
    current = fresh;
    fillSelectors(direction, std::string(), std::string(), false);
}
