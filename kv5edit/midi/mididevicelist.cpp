/*
 * Translates between device numbers, which may have gaps, and selector positions, which count the
 * valid slots alone, and compares two enumerations. The position functions and the filling of the
 * selectors walk the slots in the same order, so a position holds only for the list the selectors
 * were filled from. Matching writes its marks into the entries of both lists.
 */
#include "midi/mididevicelist.h"

int deviceOfPosition(const MidiDeviceList& list, int position, bool hasNone)
{
    if (hasNone && position == 0) {
        return -1;
    }
    // With slots 0, 2 and 3 valid and a "none" entry, position 2 becomes index 1: slot 0 counts it
    // down to 0 and device 2 is returned.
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

int deviceOfName(const MidiDeviceList& list, const std::string& name)
{
    int device = -1;
    for (int slot = 0; slot < kMidiDeviceSlots; ++slot) {
        if (list[static_cast<size_t>(slot)].valid && list[static_cast<size_t>(slot)].name == name) {
            device = slot;
        }
    }
    return device;
}

void listDevices(const MidiDeviceList& list, DeviceSelector& first, bool firstHasNone,
                 DeviceSelector& second)
{
    first.clear();
    second.clear();
    if (firstHasNone) {
        first.addItem("none");
    }
    second.addItem("none");
    for (const MidiDeviceEntry& entry : list) {
        if (entry.valid) {
            first.addItem(entry.name);
            second.addItem(entry.name);
        }
    }
}

bool isMidiThrough(const std::string& name)
{
    // Searching backwards from position 0 can match at the start only, so whatever follows the
    // prefix does not matter.
    return name.rfind("Midi Through", 0) == 0;
}

int fallbackOutputPosition(const MidiDeviceList& outputs,
                           const std::function<bool(int device)>& isHardware)
{
    // Output 1's selector lists the valid devices without "none".
    int firstHardware = -1;
    int firstOther = -1;
    // Counts "Midi Through" too, since the selector shows it: with that first, a software port
    // next and hardware third, the result is 2, not 1.
    int position = 0;
    for (int device = 0; device < kMidiDeviceSlots; ++device) {
        const MidiDeviceEntry& entry = outputs[static_cast<size_t>(device)];
        if (!entry.valid) {
            continue;
        }
        if (!isMidiThrough(entry.name)) {
            if (firstHardware < 0 && isHardware(device)) {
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

namespace {

const std::string& identityOf(const MidiDeviceEntry& entry)
{
    return entry.identity.empty() ? entry.name : entry.identity;
}

} // namespace

DeviceSetChange matchDevices(MidiDeviceList& current, MidiDeviceList& fresh)
{
    // Marks left from an earlier comparison would keep a device from being matched again.
    for (MidiDeviceEntry& entry : current) {
        entry.matched = false;
        entry.newDeviceNumber = -1;
    }
    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        MidiDeviceEntry& now = fresh[static_cast<size_t>(i)];
        if (!now.valid || now.matched) {
            continue;
        }
        for (MidiDeviceEntry& before : current) {
            // Entries pair off one to one, so of two devices with the same identity each finds its
            // own partner in slot order, and a third in the fresh list counts as appeared.
            if (before.valid && !before.matched && identityOf(before) == identityOf(now)) {
                before.matched = true;
                now.matched = true;
                before.newDeviceNumber = i;
                break;
            }
        }
    }
    // When the device at 0 leaves and the one at 1 moves down to 0, vanished and reordered are
    // both set.
    DeviceSetChange change;
    for (int i = 0; i < kMidiDeviceSlots; ++i) {
        const size_t slot = static_cast<size_t>(i);
        change.vanished = change.vanished || (current[slot].valid && !current[slot].matched);
        change.appeared = change.appeared || (fresh[slot].valid && !fresh[slot].matched);
        // Two interfaces that swapped their numbers: the ports follow their devices.
        change.reordered = change.reordered || (current[slot].valid && current[slot].matched &&
                                                current[slot].newDeviceNumber != i);
    }
    return change;
}
