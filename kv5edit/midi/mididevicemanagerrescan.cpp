// The device manager's answer to devices that come and go: the lists are read again, ports
// whose device went close (the notice line says so), ports whose device came back under
// the same name open it anew, and remembered devices that show up are taken again.
#include "midi/mididevicemanager.h"

#include "midi/remembereddevices.h"
#include "ovcore/debug.h"

#include <string>
#include <utility>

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
    mNotesEndedByRescan = false;
    takePlatformNotices();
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
    // Both outputs back at once (a JACK server that runs again): the program goes once,
    // after both are open.
    mDeferReselect = true;
    bool outputBack = false;
    for (const Wanted& w : wanted) {
        const std::string& name = mStored.name(w.port);
        if (!mStored.takesBack(w.port)) {
            continue;
        }
        const bool fallback = w.port == kOutput1 && mStored.isOutput1Fallback();
        if (w.midiPort->isOpen() && !fallback) {
            continue;
        }
        const MidiDeviceList& list = w.input ? mInputDevices : mOutputDevices;
        const int device = deviceOfName(list, name);
        if (device < 0) {
            continue;
        }
        const bool hasNone = w.port != kOutput1;
        const int position = positionOfDevice(list, device, hasNone);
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
                mStored.setOutput1Fallback(false);
            }
            outputBack = outputBack || !w.input;
            portNotice(w.port, RememberedDevices::connected(w.port, name));
        }
    }
    mDeferReselect = false;
    if (std::exchange(mReselectPending, false) || outputBack) {
        outputCameBack();
    }
}

void MidiDeviceManager::outputCameBack()
{
    mPortBackDue = mClock.nowMicroseconds() + kPortBackSettleMicroseconds;
    if (mTimedWorkHook) {
        mTimedWorkHook();
    }
}

void MidiDeviceManager::settleOutputsBack(uint64_t nowMicroseconds)
{
    if (mPortBackDue == 0 || nowMicroseconds < mPortBackDue) {
        return;
    }
    mPortBackDue = 0;
    // An update that started meanwhile selects the program itself when it ends.
    if (mSender->isUpdateActive() || !anyOutputOpen()) {
        return;
    }
    // A note may still sound from before the device went (its note-off never came): every
    // note ends, then the instrument hears its program.
    allNotesOff();
    reselectProgram();
}

void MidiDeviceManager::closeGonePort(MidiPort& port, int which, bool isInput)
{
    // The device is not there to hear notes-off: the port just lets go of it (an input ends
    // the notes it started on the outputs).
    if (isInput) {
        closeInput(port, which + 1);
        return;
    }
    if (which == 0) {
        outputOneClosing();
    }
    port.close();
}

void MidiDeviceManager::reopenLostPort(MidiPort& port, int which, MidiDirection direction,
                                       int device, const std::string& name)
{
    // The device went and a device of its name is there again (a reset interface, a
    // re-created client, a connection someone took away): the port's connection went with
    // it, so the port opens the device anew, with its channel.
    const bool isInput = direction == MidiDirection::input;
    closeGonePort(port, which, isInput);
    mPlatform.setNextPortName(
        portRoleName(isInput ? (which == 0 ? kInput1 : kInput2) : (which == 0 ? kOutput1 : kOutput2)));
    const MidiHandle handle = isInput ? mPlatform.openInput(device) : mPlatform.openOutput(device);
    if (handle == kNoMidiHandle) {
        Debug::print("%s cannot be opened again\n", name.c_str());
        return;
    }
    port.attach(handle, device, name);
    publishRules();
    if (!isInput) {
        // The instrument may have been reset with its interface: it hears its program again.
        outputCameBack();
    }
}

void MidiDeviceManager::rescanDirection(MidiDirection direction)
{
    const bool inputs = direction == MidiDirection::input;
    MidiDeviceList& current = inputs ? mInputDevices : mOutputDevices;
    MidiDeviceList fresh;
    enumerate(direction, fresh);
    const DeviceSetChange change = matchDevices(current, fresh);
    MidiPort* ports[2] = {inputs ? mInput1.get() : mOutput1.get(),
                          inputs ? mInput2.get() : mOutput2.get()};
    const auto isLost = [this](const MidiPort& port) {
        return port.isOpen() && mPlatform.isLost(port.handle());
    };
    if (!change.any() && !isLost(*ports[0]) && !isLost(*ports[1])) {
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
        const PortIndex index =
            inputs ? (which == 0 ? kInput1 : kInput2) : (which == 0 ? kOutput1 : kOutput2);
        if (before.valid && before.matched) {
            // A device that appeared may come before this one in the new numbering, so the
            // port follows its device whatever changed; a twin that went may have changed
            // its name (" #2" no more), and the port and its stored name follow that too.
            port.renumber(before.newDeviceNumber);
            const std::string& freshName = fresh[static_cast<size_t>(before.newDeviceNumber)].name;
            if (freshName != port.name()) {
                mStored.deviceRenamed(index, port.name(), freshName);
                port.rename(freshName);
            }
            continue;
        }
        // The device is gone: the port closes; the notes it may have left sounding end where
        // anything can still hear them (the other output, the keys, the held notes), and
        // the notice line says so.
        const std::string name = port.name();
        closeGonePort(port, which, inputs);
        if (!inputs && !mSender->isUpdateActive() && !mNotesEndedByRescan) {
            allNotesOff();
            mNotesEndedByRescan = true;
        }
        portNotice(index, RememberedDevices::disconnected(index, name));
    }
    current = fresh;
    fillSelectors(direction, std::string(), std::string(), false);
}
