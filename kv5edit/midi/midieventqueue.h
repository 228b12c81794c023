#pragma once
// Hands what a MIDI backend reports on its own threads to the UI thread. The backend's
// thread only appends here; the UI thread takes everything in arrival order and does all
// the work. The wake function tells the UI thread that there is something to take.
#include "midi/midiplatform.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct MidiEvent
{
    enum class Kind
    {
        shortMessage,
        longDone,
        devicesChanged,
        inputOverrun,
    };
    Kind kind = Kind::shortMessage;
    MidiHandle handle = kNoMidiHandle;
    uint32_t message = 0; // packed status | data1 << 8 | data2 << 16
};

class MidiEventQueue final : public MidiPlatformSink
{
public:
    using WakeFunction = std::function<void()>;

    // wake runs on the reporting thread when an event is queued and the UI thread has not
    // been woken since it last took the queue; it must be thread-safe (a queued invocation
    // on the UI thread) and must not call back into the queue. Set on a queue that already
    // holds events (input that came while the window was being set up), it runs at once.
    void setWake(WakeFunction wake);

    void onShortMessage(MidiHandle input, const uint8_t* bytes, size_t length) override;
    void onLongDone(MidiHandle output) override;
    void onDevicesChanged() override;
    void onInputOverrun() override;

    // Moves every queued event into events (which is cleared first).
    void takeAll(std::vector<MidiEvent>& events);

private:
    void push(const MidiEvent& event);

    mutable std::mutex mMutex;
    std::vector<MidiEvent> mEvents;
    WakeFunction mWake;
    bool mWoken = false; // a wake is on its way and the queue has not been taken since
};
