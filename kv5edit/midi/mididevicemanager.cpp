#include "midi/mididevicemanager.h"

#include "midi/midimessage.h"
#include "midi/midireceivers.h"
#include "ovcore/debug.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "ui/dlgbridge.h"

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

} // namespace

MidiDeviceManager::MidiDeviceManager(MidiPlatform& platform, SettingsStore& settings,
                                     const MidiClock& clock, const MidiSelectors& selectors)
    : mPlatform(platform)
    , mSettings(settings)
    , mClock(clock)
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
    enumerate(MidiDirection::input, mInputDevices);
    enumerate(MidiDirection::output, mOutputDevices);
    mDeviceSetSignature = mPlatform.deviceSetSignature();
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
    int firstPosition = 0;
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
    fillSelectors(MidiDirection::input, mSettings.getString(SettingsKeys::kLastInDevice1, SettingsKeys::kName, ""),
                  mSettings.getString(SettingsKeys::kLastInDevice2, SettingsKeys::kName, ""), true);
    fillSelectors(MidiDirection::output, mSettings.getString(SettingsKeys::kLastOutDevice, SettingsKeys::kName, ""),
                  mSettings.getString(SettingsKeys::kLastOutDevice2, SettingsKeys::kName, ""), true);
    openInput(0);
    openInput(1);
    openOutput1(mOutput1Selector->position());
    openOutput2(mOutput2Selector->position());
}

void MidiDeviceManager::openInput(int index)
{
    MidiPort* port = inputPort(index);
    if (port == nullptr) {
        return;
    }
    DeviceSelector& selector = index == 0 ? *mInput1Selector : *mInput2Selector;
    const int device = deviceOfPosition(mInputDevices, selector.position(), true);
    if (device == kNoSuchPosition) {
        selector.setPosition(positionOfDevice(mInputDevices, port->deviceNumber(), true));
        return;
    }
    if (device == port->deviceNumber()) {
        return;
    }
    MidiHandle handle = kNoMidiHandle;
    if (device != -1) {
        handle = mPlatform.openInput(device);
        if (handle == kNoMidiHandle) {
            showOpenError();
            selector.setPosition(positionOfDevice(mInputDevices, port->deviceNumber(), true));
            return;
        }
    }
    // The new device is opened before the old one is closed.
    port->close();
    if (handle != kNoMidiHandle) {
        port->attach(handle, device, mInputDevices[static_cast<size_t>(device)].name);
    }
}

void MidiDeviceManager::openOutput1(int position)
{
    if (position == -1) {
        return;
    }
    const int device = deviceOfPosition(mOutputDevices, position, false);
    if (device == mOutput1->deviceNumber()) {
        return;
    }
    if (mOutput1->isOpen()) {
        allNotesOff();
        mOutput1->close();
    }
    const MidiHandle handle = device >= 0 ? mPlatform.openOutput(device) : kNoMidiHandle;
    if (handle == kNoMidiHandle) {
        showOpenError();
        mOutput1Selector->setPosition(-1);
        return;
    }
    mOutput1->attach(handle, device, mOutputDevices[static_cast<size_t>(device)].name);
    reselectProgram();
}

void MidiDeviceManager::openOutput2(int position)
{
    if (position == -1) {
        return;
    }
    const int device = deviceOfPosition(mOutputDevices, position, true);
    if (device == mOutput2->deviceNumber()) {
        return;
    }
    if (mOutput2->isOpen()) {
        allNotesOff();
        mOutput2->close();
    }
    if (device == -1) {
        return;
    }
    const MidiHandle handle = device >= 0 ? mPlatform.openOutput(device) : kNoMidiHandle;
    if (handle == kNoMidiHandle) {
        showOpenError();
        mOutput2Selector->setPosition(0);
        return;
    }
    mOutput2->attach(handle, device, mOutputDevices[static_cast<size_t>(device)].name);
    reselectProgram();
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
    if (mBridge != nullptr) {
        mBridge->allNotesOff();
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
    mSchedule.flush([this](int status, int data1, int data2) { sendNow(status, data1, data2); });
    mSettings.putString(SettingsKeys::kLastInDevice1, SettingsKeys::kName, mInput1->name());
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn1, mInput1->channel());
    mSettings.putString(SettingsKeys::kLastInDevice2, SettingsKeys::kName, mInput2->name());
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelIn2, mInput2->channel());
    mSettings.putString(SettingsKeys::kLastOutDevice, SettingsKeys::kName, mOutput1->name());
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut, mOutput1->channel());
    mSettings.putString(SettingsKeys::kLastOutDevice2, SettingsKeys::kName, mOutput2->name());
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kChannelOut2, mOutput2->channel());
    mOutput1->close();
    mOutput2->close();
    mInput1->close();
    mInput2->close();
}

bool MidiDeviceManager::sendToOutputs(int status, int data1, int data2)
{
    if (mUpdateActive) {
        Debug::print("blocking midi output while firmware update is active\n");
        return false;
    }
    if (encodeShortMessage(status, data1, data2, 0).length == 0) {
        return false;
    }
    if (isRealTimeByte(status) || mSchedule.isClear(mClock.nowMicroseconds())) {
        return sendNow(status, data1, data2);
    }
    mSchedule.enqueue(status, data1, data2);
    timedWorkArrived();
    return anyOutputOpen();
}

bool MidiDeviceManager::sendNow(int status, int data1, int data2)
{
    const bool first = mOutput1->send(status, data1, data2);
    const bool second = mOutput2->send(status, data1, data2);
    closeLostOutputs();
    return first || second;
}

void MidiDeviceManager::closeLostOutputs()
{
    // A send found the device gone and closed the port; the selectors say so, as when a
    // rescan finds the device gone.
    if (mOutput1->takeDeviceLost()) {
        mOutput1Selector->setPosition(-1);
    }
    if (mOutput2->takeDeviceLost()) {
        mOutput2Selector->setPosition(0);
    }
}

bool MidiDeviceManager::hasTimedWork() const
{
    return !mSchedule.isEmpty() || mLong.inFlight;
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
    processEvents();
    // Nothing queued for the outputs may slip into the middle of a firmware stream.
    if (!mUpdateActive) {
        mSchedule.pump(nowMicroseconds, [this](int status, int data1, int data2) {
            sendNow(status, data1, data2);
        });
    }
    const bool longDone = mLong.inFlight && mLong.handedOn && nowMicroseconds >= mLong.doneAt;
    if (longDone) {
        mLong = LongPiece{};
    }
    mPumping = false;
    // Last, outside the guard: the listener may well send the next piece.
    if (longDone && mLongListener != nullptr) {
        mLongListener->onLongMessageDone();
    }
}

void MidiDeviceManager::processEvents()
{
    std::vector<MidiEvent> taken;
    mEvents.takeAll(taken);
    bool devicesChanged = false;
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
            // A message of a port closed meanwhile carries a handle no port has any more.
            if (event.handle == mInput1->handle()) {
                mIncoming->dispatchIncoming(*mInput1, event.message, 1);
            } else if (event.handle == mInput2->handle()) {
                mIncoming->dispatchIncoming(*mInput2, event.message, 2);
            }
            break;
        case MidiEvent::Kind::longDone:
            if (mLong.inFlight && event.handle == mOutput1->handle()) {
                mLong.handedOn = true;
            }
            break;
        case MidiEvent::Kind::devicesChanged:
            devicesChanged = true;
            break;
        }
    }
    if (devicesChanged) {
        rescanDevices();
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
    mLong.doneAt = mWire.book(now, length);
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
    rescanDirection(MidiDirection::output);
    rescanDirection(MidiDirection::input);
    mDeviceSetSignature = mPlatform.deviceSetSignature();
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
    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        const size_t slot = static_cast<size_t>(i);
        vanished = vanished || (current[slot].valid && !current[slot].matched);
        appeared = appeared || (fresh[slot].valid && !fresh[slot].matched);
    }
    if (!vanished && !appeared) {
        return;
    }

    MidiPort* ports[2] = {inputs ? mInput1.get() : mOutput1.get(),
                          inputs ? mInput2.get() : mOutput2.get()};
    for (int which = 0; which < 2; ++which) {
        MidiPort& port = *ports[which];
        const int device = port.deviceNumber();
        if (device < 0 || device >= kMidiDeviceSlots) {
            continue;
        }
        const MidiDeviceEntry& before = current[static_cast<size_t>(device)];
        if (before.valid && before.matched) {
            // A device that appeared may come before this one in the new numbering, so the
            // port follows its device whatever changed.
            port.renumber(before.newDeviceNumber);
            continue;
        }
        // The device is gone: the port closes silently.
        port.close();
    }
    current = fresh;
    fillSelectors(direction, std::string(), std::string(), false);
}
