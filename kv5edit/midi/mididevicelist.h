#pragma once
// The devices of one direction as last enumerated, indexed by device number.
#include <array>
#include <string>

struct MidiDeviceEntry
{
    std::string name; // the device's identity across enumerations
    bool valid = false;
    bool matched = false;      // scratch of a rescan
    int newDeviceNumber = -1;  // scratch of a rescan: the number in the fresh enumeration
};

// 256 slots; at most 255 devices are read.
constexpr int kMidiDeviceSlots = 256;
constexpr int kMaxMidiDevices = 255;
using MidiDeviceList = std::array<MidiDeviceEntry, kMidiDeviceSlots>;
