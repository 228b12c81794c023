#pragma once
// The devices of one direction as last enumerated, indexed by device number, and how the
// device selectors list them.
#include "midi/midiselectors.h"

#include <array>
#include <functional>
#include <string>

struct MidiDeviceEntry
{
    std::string name;     // what is stored, to find the device in a later session
    std::string identity; // what tells it apart while it is there (the platform's)
    bool valid = false;
    bool matched = false;     // scratch of a rescan
    int newDeviceNumber = -1; // scratch of a rescan: the number in the fresh enumeration
};

// 256 slots; at most 255 devices are read.
constexpr int kMidiDeviceSlots = 256;
constexpr int kMaxMidiDevices = 255;
using MidiDeviceList = std::array<MidiDeviceEntry, kMidiDeviceSlots>;

// A selector lists the valid slots of its direction in device-number order, after a "none"
// entry where it has one. Positions are mapped through the valid slots, so that a device
// whose name cannot be read does not shift the devices after it.
constexpr int kNoSuchPosition = -2;
// The device number at a selector position: -1 for "none", kNoSuchPosition for none at all.
[[nodiscard]] int deviceOfPosition(const MidiDeviceList& list, int position, bool hasNone);
// The selector position of a device number; "none" (or -1 without it) for no device.
[[nodiscard]] int positionOfDevice(const MidiDeviceList& list, int device, bool hasNone);
// The device number of a name; when two carry it, the later one wins. -1 when none does.
[[nodiscard]] int deviceOfName(const MidiDeviceList& list, const std::string& name);
// Fills a direction's two selectors with the valid devices, each after "none" where it has
// one (the second always has it).
void listDevices(const MidiDeviceList& list, DeviceSelector& first, bool firstHasNone,
                 DeviceSelector& second);

// ALSA's loop-back client: a program's port that is listed first on nearly every system,
// and never what a user means by "the instrument".
[[nodiscard]] bool isMidiThrough(const std::string& name);
// Where output 1 goes when the device the user chose is absent: the first port of real
// hardware, else the first of any kind, never "Midi Through"; -1 when there is none.
[[nodiscard]] int fallbackOutputPosition(const MidiDeviceList& outputs,
                                         const std::function<bool(int device)>& isHardware);

// What a fresh enumeration changed against the current one: devices are matched by their
// identity (by name where they have none). Marks matched slots of both lists and notes, for
// each current slot, its number in the fresh one.
struct DeviceSetChange
{
    bool vanished = false;
    bool appeared = false;
    bool reordered = false;
    [[nodiscard]] bool any() const { return vanished || appeared || reordered; }
};
[[nodiscard]] DeviceSetChange matchDevices(MidiDeviceList& current, MidiDeviceList& fresh);
