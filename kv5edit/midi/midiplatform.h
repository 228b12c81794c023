#pragma once
// The only door to the operating system's MIDI: device counts and names, opening and
// closing by device number, short and long sends, and the reports that arrive on the
// backend's own threads. Device numbers index the backend's current enumeration; while a
// device is there its identity is deviceIdentity, across sessions its name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MidiLane;

// Names an open input or output of a platform; 0 is "no device". Handles are never reused
// within one platform, so a report for a port closed meanwhile is recognised and dropped.
using MidiHandle = int;
constexpr MidiHandle kNoMidiHandle = 0;

// Receives what a backend reports, possibly on a thread of its own. Implementations only
// queue what they are given (see MidiEventQueue); they never touch other state.
class MidiPlatformSink
{
public:
    virtual ~MidiPlatformSink() = default;
    // One complete short message (status byte first) that arrived on an open input.
    virtual void onShortMessage(MidiHandle input, const uint8_t* bytes, size_t length) = 0;
    // The platform has handed on a long message given to sendLong.
    virtual void onLongDone(MidiHandle output) = 0;
    // The set of devices changed (a device came or went).
    virtual void onDevicesChanged() = 0;
    // Incoming messages were lost because they came faster than the backend could take them
    // (a note-off among them, perhaps).
    virtual void onInputOverrun() {}
};

enum class MidiDirection
{
    input,
    output,
};

class MidiPlatform
{
public:
    virtual ~MidiPlatform() = default;

    // Where input, done reports and device notices go; set before anything is opened.
    virtual void setSink(MidiPlatformSink* sink) = 0;

    // The backend's name for the user ("ALSA", "JACK", ...).
    [[nodiscard]] virtual std::string apiName() const = 0;

    // Takes a fresh enumeration of one direction and returns its device count.
    virtual int deviceCount(MidiDirection direction) = 0;
    // The name of a device of the last enumeration; false when it cannot be read.
    [[nodiscard]] virtual bool deviceName(MidiDirection direction, int device,
                                          std::string& name) = 0;

    // What tells a device of the last enumeration apart from every other while it is there.
    // By default its name; a backend whose devices can share a name (two programs of one
    // name) gives the device's own address, so that a device keeps its port when its twin
    // goes and the names are counted anew. Empty when it cannot be read.
    [[nodiscard]] virtual std::string deviceIdentity(MidiDirection direction, int device)
    {
        std::string name;
        return deviceName(direction, device, name) ? name : std::string();
    }

    // The name the next port opened goes by where other programs see it (a patchbay): its
    // role in the editor ("MIDI In 1", "MIDI Out 2"). Taken by the next open only.
    virtual void setNextPortName(const std::string& name) { (void)name; }

    // Open by device number of the last enumeration; kNoMidiHandle on failure.
    [[nodiscard]] virtual MidiHandle openInput(int device) = 0;
    [[nodiscard]] virtual MidiHandle openOutput(int device) = 0;
    virtual void close(MidiHandle handle) = 0;

    // One complete short message (1..3 bytes); false when the device refused it or is gone.
    [[nodiscard]] virtual bool sendShort(MidiHandle output, const uint8_t* bytes,
                                         size_t length) = 0;
    // A piece of a system-exclusive stream, sent as raw bytes: only the first piece of the
    // stream begins with 0xF0. true when the platform took the piece; onLongDone follows
    // (possibly before this returns) once it has been handed on.
    [[nodiscard]] virtual bool sendLong(MidiHandle output, const uint8_t* bytes,
                                        size_t length) = 0;

    // The ports of other programs that send to the device an open output talks to, by name
    // ("KV5-Editor:MIDI Out 1"): what they send lands in the middle of a long message the
    // output sends. Empty where there are none or the backend cannot tell.
    [[nodiscard]] virtual std::vector<std::string> otherSenders(MidiHandle output)
    {
        (void)output;
        return {};
    }

    // Whether a device of the last enumeration is real hardware (an interface, a synthesizer's
    // own port) rather than a program's port: output 1 falls back to hardware first when the
    // device the user chose is absent.
    [[nodiscard]] virtual bool isHardwareDevice(MidiDirection direction, int device)
    {
        (void)direction;
        (void)device;
        return false;
    }

    // Names of all devices of both directions in one text: it changes exactly when the
    // device set changes. Backends without device notices are polled with it.
    [[nodiscard]] virtual std::string deviceSetSignature() = 0;

    // A backend that reports through a file descriptor instead of a thread of its own names
    // it here; the window watches it and calls readPending on the UI thread when it is
    // readable. -1: the backend reports on its own threads.
    [[nodiscard]] virtual int pollDescriptor() const { return -1; }
    virtual void readPending() {}
    // true when the backend gives no notice of devices coming and going, so that the
    // window polls the device set (about once a second).
    [[nodiscard]] virtual bool needsDevicePolling() const { return false; }

    // true when an open handle has lost its device (it went, or its connection was taken
    // away) although a device of the same name may be listed again: the handle is dead and
    // the device must be opened anew.
    [[nodiscard]] virtual bool isLost(MidiHandle handle) const
    {
        (void)handle;
        return false;
    }

    // A line for the user about the backend itself (a server that went or came back), once;
    // empty when there is none.
    [[nodiscard]] virtual std::string takeNotice() { return {}; }

    // Why pieces of a system-exclusive stream of length bytes cannot go to output, in a
    // sentence for the user; empty when they can (or the backend cannot tell).
    [[nodiscard]] virtual std::string longMessageRefusal(MidiHandle output, size_t length)
    {
        (void)output;
        (void)length;
        return {};
    }

    // The backend's real-time lane, when it runs one: pass-through, the timing clock and
    // timed messages then happen on the backend's own real-time thread, and its reports
    // come back through the lane. nullptr: the window's thread does all of it.
    [[nodiscard]] virtual MidiLane* lane() { return nullptr; }
};
