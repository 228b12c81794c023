#include "midi/mididevicemanager.h"

#include "midi/dlgbridge.h"
#include "midi/midireceivers.h"
#include "ovcore/debug.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kInputOverrunNotice =
    "MIDI input came faster than it could be read: some of it was lost, and every note was "
    "ended.";
constexpr const char* kDroppedNotice = "MIDI could not keep up: some messages were dropped.";

} // namespace

MidiDeviceManager::MidiDeviceManager(MidiPlatform& platform, SettingsStore& settings,
                                     const MidiClock& clock, const MidiSelectors& selectors)
    : mPlatform(platform), mSettings(settings), mClock(clock), mLane(platform.lane()),
      mStored(settings), mActivity(clock)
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

    mOutput1 = std::make_unique<MidiPort>(mPlatform, false, mStored.storedChannel(kOutput1),
                                          channelSelector(selectors.output1Channel, false));
    mOutput2 = std::make_unique<MidiPort>(mPlatform, false, mStored.storedChannel(kOutput2),
                                          channelSelector(selectors.output2Channel, false));
    mInput1 = std::make_unique<MidiPort>(mPlatform, true, mStored.storedChannel(kInput1),
                                         channelSelector(selectors.input1Channel, true));
    mInput2 = std::make_unique<MidiPort>(mPlatform, true, mStored.storedChannel(kInput2),
                                         channelSelector(selectors.input2Channel, true));
    mPlatform.setSink(&mEvents);
    mSender = std::make_unique<MidiSender>(mPlatform, mClock, *mOutput1, *mOutput2, mActivity);
    mSender->setHooks({[this] { publishRules(); }, [this] { closeLostOutputs(); },
                       [this] {
                           if (mTimedWorkHook) {
                               mTimedWorkHook();
                           }
                       }});
    mDispatcher = std::make_unique<IncomingDispatcher>(mEvents, mLane, *mSender, mActivity,
                                                       *mInput1, *mInput2);
}

void MidiDeviceManager::setSoundPage(SoundPageLink* soundPage)
{
    mSoundPage = soundPage;
    mDispatcher->setSoundPage(soundPage);
}

void MidiDeviceManager::setIncomingHandler(IncomingMidiHandler* handler)
{
    mIncoming = handler;
    mDispatcher->setHandler(handler);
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
    return mSender->send(status, note, velocity, flags, dueMicroseconds);
}

void MidiDeviceManager::beginUpdate()
{
    mSender->beginUpdate();
    publishRules();
}

void MidiDeviceManager::retireOutput(MidiPort& port)
{
    mSender->retire(port);
    // The lane no longer writes to it.
    publishRules();
}

void MidiDeviceManager::outputOneClosing()
{
    mSender->outputOneClosing();
}

const char* MidiDeviceManager::portRoleName(PortIndex port)
{
    // The notices call the instrument's output "KV5"; its port is named by its role.
    return port == kOutput1 ? "MIDI Out 1" : RememberedDevices::label(port);
}

void MidiDeviceManager::notice(const std::string& text)
{
    if (mNotice != nullptr) {
        mNotice->showNotice(text);
    }
}

void MidiDeviceManager::portNotice(PortIndex port, const std::string& text)
{
    if (mNotice != nullptr) {
        mNotice->showNoticeAbout(portRoleName(port), text);
    }
}

void MidiDeviceManager::openFailed(Origin origin, PortIndex port, const std::string& name)
{
    if (origin == Origin::user) {
        showOpenError();
        return;
    }
    // Nobody asked just now: no box to answer, a line to read.
    portNotice(port, RememberedDevices::cannotOpen(port, name));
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
        } else {
            entry.identity = mPlatform.deviceIdentity(direction, device);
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
    return mSender->anyOutputOpen();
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
    listDevices(list, first, firstHasNone, second);
    int firstPosition = 0;
    int secondPosition = 0;
    if (fromStoredNames) {
        firstPosition = positionOfDevice(list, deviceOfName(list, storedFirst), firstHasNone);
        secondPosition = positionOfDevice(list, deviceOfName(list, storedSecond), true);
        if (!firstHasNone && firstPosition < 0) {
            // Output 1 always talks to some device when there is one to talk to.
            firstPosition = fallbackOutputPosition(mOutputDevices, [this](int device) {
                return mPlatform.isHardwareDevice(MidiDirection::output, device);
            });
        }
    } else {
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
    using Port = RememberedDevices::Port;
    fillSelectors(MidiDirection::input, mStored.name(Port::input1), mStored.name(Port::input2),
                  true);
    fillSelectors(MidiDirection::output, mStored.name(Port::output1), mStored.name(Port::output2),
                  true);
    (void)openInputFrom(0, Origin::start);
    (void)openInputFrom(1, Origin::start);
    (void)openOutput1From(mOutput1Selector->position(), Origin::start);
    (void)openOutput2From(mOutput2Selector->position(), Origin::start);
    mStored.setOutput1Fallback(mOutput1->isOpen() &&
                               mOutput1->name() != mStored.name(Port::output1));
    if (mStored.isOutput1Fallback()) {
        notice(RememberedDevices::output1Fallback(mStored.name(Port::output1), mOutput1->name()));
    }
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
    MidiPort& port = *inputPort(index);
    mStored.userPicked(index == 0 ? RememberedDevices::input1 : RememberedDevices::input2,
                       !none && port.isOpen() ? port.name() : std::string());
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
        mPlatform.setNextPortName(portRoleName(index == 0 ? kInput1 : kInput2));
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
        mStored.userPicked(RememberedDevices::output1, mOutput1->name());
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
    // The new device is opened before the old one goes: a device that comes back and cannot
    // be opened leaves output 1 on the device it talks to for the session.
    mPlatform.setNextPortName(portRoleName(kOutput1));
    const MidiHandle handle = device >= 0 ? mPlatform.openOutput(device) : kNoMidiHandle;
    const bool failed = handle == kNoMidiHandle;
    if (failed && origin == Origin::reconnect && mOutput1->isOpen()) {
        openFailed(origin, kOutput1, mOutputDevices[static_cast<size_t>(device)].name);
        mOutput1Selector->setPosition(
            positionOfDevice(mOutputDevices, mOutput1->deviceNumber(), false));
        return false;
    }
    if (mOutput1->isOpen()) {
        outputOneClosing();
        allNotesOff();
        retireOutput(*mOutput1);
    }
    if (failed) {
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
        mStored.userPicked(RememberedDevices::output2,
                           !none && mOutput2->isOpen() ? mOutput2->name() : std::string());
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
    mPlatform.setNextPortName(portRoleName(kOutput2));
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
    if (mDeferReselect) {
        mReselectPending = true;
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
    mSender->flush();
    // The devices the user chose, whether or not they were there this time.
    mStored.save(mSettings, {mInput1->channel(), mInput2->channel(), mOutput1->channel(),
                             mOutput2->channel()});
    mSender->closeRetired(true);
    mOutput1->close();
    mOutput2->close();
    mInput1->close();
    mInput2->close();
    publishRules();
}

void MidiDeviceManager::setUpdateActive(bool active)
{
    mSender->setUpdateActive(active);
    publishRules();
}

void MidiDeviceManager::publishRules()
{
    if (mLane != nullptr) {
        mRules.publish(*mLane, *mInput1, *mInput2, *mOutput1, *mOutput2, mVelocity,
                       mSender->isUpdateActive());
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

void MidiDeviceManager::pump(uint64_t nowMicroseconds)
{
    // A receiver may run a nested event loop (a message box) whose timers pump again; the
    // outer pump finishes its work first.
    if (mPumping) {
        return;
    }
    mPumping = true;
    processEvents();
    publishRules();
    settleOutputsBack(nowMicroseconds);
    mSender->pump(nowMicroseconds);
    noticeDrops(nowMicroseconds);
    mPumping = false;
    // Last, outside the guard: the listener may well send the next piece.
    mSender->reportLong(nowMicroseconds);
}

void MidiDeviceManager::takePlatformNotices()
{
    for (std::string text = mPlatform.takeNotice(); !text.empty(); text = mPlatform.takeNotice()) {
        notice(text);
    }
}

void MidiDeviceManager::noticeDrops(uint64_t nowMicroseconds)
{
    if (mLane == nullptr) {
        return;
    }
    const uint64_t dropped = mLane->droppedCount();
    if (dropped == mDropsSeen) {
        return;
    }
    // Drops that follow each other within the gap are one burst, said once.
    if (mLastDropAt == 0 || nowMicroseconds - mLastDropAt > kDropBurstGapMicroseconds) {
        notice(kDroppedNotice);
    }
    mDropsSeen = dropped;
    mLastDropAt = nowMicroseconds;
}

void MidiDeviceManager::processEvents()
{
    const IncomingDispatcher::Outcome outcome = mDispatcher->takeAll();
    takePlatformNotices();
    // Notices of devices may have been lost with the input: the devices are looked at
    // again first, so that the notes-off reach the devices that are there.
    if (outcome.devicesChanged || outcome.inputLost) {
        rescanDevices();
    }
    if (outcome.inputLost) {
        // A note-off may have been among what was lost: every note ends (past any gap, but
        // never into a firmware stream).
        if (!mSender->isUpdateActive() && !mNotesEndedByRescan) {
            allNotesOff();
        }
        notice(kInputOverrunNotice);
    }
    if (outcome.reportsMerged > 0) {
        notice("MIDI input came faster than the editor could follow: " +
               std::to_string(outcome.reportsMerged) +
               " messages were merged or left out. Each controller's last value, every "
               "note-off and program change were kept.");
    }
}
