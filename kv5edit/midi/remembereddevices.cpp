/*
 * Loads the names and channels of the four ports from the settings, takes the user's picks during
 * the session, writes the result back and words the notices about the ports. The Port values, the
 * two key tables and the member arrays share one order, so a port's number finds its section, key,
 * name and channel alike. A pick changes memory only; the store sees it when save runs.
 */
#include "midi/remembereddevices.h"

#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

namespace {

using namespace SettingsKeys;

// Section of each port's stored name, and key of its channel.
const char* const kNameSections[] = {kLastInDevice1, kLastInDevice2, kLastOutDevice,
                                     kLastOutDevice2};
// The channels share one section with a key per port, while the names share one key with a section
// per port.
const char* const kChannelKeys[] = {kChannelIn1, kChannelIn2, kChannelOut, kChannelOut2};

} // namespace

RememberedDevices::RememberedDevices(const SettingsStore& settings)
{
    for (size_t i = 0; i < mNames.size(); ++i) {
        mNames[i] = settings.getString(kNameSections[i], kName, "");
        // With nothing stored, index 1 (input2) gets -1 and index 2 (output1) gets 0.
        const bool input = i == input1 || i == input2;
        mChannels[i] = settings.getInt(kLastSettings, kChannelKeys[i], input ? -1 : 0);
    }
}

void RememberedDevices::userPicked(Port port, const std::string& device)
{
    const size_t i = static_cast<size_t>(port);
    // An empty pick sets this flag and leaves the name alone, so save still writes the old name
    // while takesBack turns false. Picking a device clears the flag again.
    mUserNone[i] = device.empty();
    if (!device.empty()) {
        mNames[i] = device;
    }
    // Any pick on output 1 ends the fallback, "none" included.
    if (port == output1) {
        mOutput1Fallback = false;
    }
}

// The channels come from the caller in Port order; mChannels keeps what was loaded at the start.
void RememberedDevices::save(SettingsStore& settings, const std::array<int, 4>& channels) const
{
    for (size_t i = 0; i < mNames.size(); ++i) {
        settings.putString(kNameSections[i], kName, mNames[i]);
        settings.putInt(kLastSettings, kChannelKeys[i], channels[i]);
    }
}

const char* RememberedDevices::label(Port port)
{
    switch (port) {
    case input1:
        return "MIDI In 1";
    case input2:
        return "MIDI In 2";
    case output1:
        return "KV5";
    case output2:
        return "MIDI Out 2";
    }
    // Only a value outside the enumeration gets here.
    return "";
}

std::string RememberedDevices::connected(Port port, const std::string& device)
{
    return std::string(label(port)) + " connected: " + device;
}

std::string RememberedDevices::disconnected(Port port, const std::string& device)
{
    return std::string(label(port)) + " disconnected: " + device;
}

std::string RememberedDevices::cannotOpen(Port port, const std::string& device)
{
    return std::string(label(port)) + ": " + device + " cannot be opened";
}

std::string RememberedDevices::output1Fallback(const std::string& stored, const std::string& device)
{
    // The editor sends at once (all notes off, the program, the clock): the user must know
    // where to, and where to change it.
    if (stored.empty()) {
        return std::string(label(output1)) + ": no MIDI output chosen yet, sending to " + device +
               ". Choose the KV5's output on the Settings page.";
    }
    return std::string(label(output1)) + ": " + stored + " is not there, sending to " + device +
           " until it comes back. Choose another output on the Settings page.";
}
