#include "midi/midieventqueue.h"

#include "midi/midimessage.h"

#include <utility>

void MidiEventQueue::setWake(WakeFunction wake)
{
    std::lock_guard lock(mMutex);
    mWake = std::move(wake);
    mWoken = false;
    if (mWake && !mEvents.empty()) {
        mWoken = true;
        mWake();
    }
}

void MidiEventQueue::onShortMessage(MidiHandle input, const uint8_t* bytes, size_t length)
{
    const uint32_t message = packShortMessage(bytes, length);
    if (message == 0) {
        return; // system-exclusive data and stray data bytes are not routed
    }
    MidiEvent event;
    event.kind = MidiEvent::Kind::shortMessage;
    event.handle = input;
    event.message = message;
    push(event);
}

void MidiEventQueue::onLongDone(MidiHandle output)
{
    MidiEvent event;
    event.kind = MidiEvent::Kind::longDone;
    event.handle = output;
    push(event);
}

void MidiEventQueue::onDevicesChanged()
{
    MidiEvent event;
    event.kind = MidiEvent::Kind::devicesChanged;
    push(event);
}

void MidiEventQueue::onInputOverrun()
{
    MidiEvent event;
    event.kind = MidiEvent::Kind::inputOverrun;
    push(event);
}

void MidiEventQueue::push(const MidiEvent& event)
{
    // The wake runs under the lock, so that once setWake has replaced it no thread still
    // runs the old one (whose target may be gone).
    std::lock_guard lock(mMutex);
    mEvents.push_back(event);
    // Every batch not yet taken gets its wake, even when an earlier one was lost (no wake
    // function yet, or a queue that was never emptied).
    if (!mWoken && mWake) {
        mWoken = true;
        mWake();
    }
}

void MidiEventQueue::takeAll(std::vector<MidiEvent>& events)
{
    events.clear();
    std::lock_guard lock(mMutex);
    events.swap(mEvents);
    mWoken = false;
}
