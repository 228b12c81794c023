#pragma once
// The devices the user chose for the editor's four ports, as stored at exit. Only the user's
// own pick in a selector changes them: a session without the instrument, output 1's
// fallback or a rescan never do. A port the user set to "none" keeps its stored name for the
// next start (as it always has) but is not taken again by itself in this session. The texts
// of the notice line about the ports live here too.
#include <array>
#include <string>

class SettingsStore;

class RememberedDevices
{
public:
    // In the order of the stored names.
    enum Port
    {
        input1,
        input2,
        output1,
        output2,
    };

    // Reads the stored names and channels.
    explicit RememberedDevices(const SettingsStore& settings);

    [[nodiscard]] const std::string& name(Port port) const
    {
        return mNames[static_cast<size_t>(port)];
    }
    // The user picked a device (empty: "none") in the port's selector.
    void userPicked(Port port, const std::string& device);
    // The device the port talks to is listed under another name now: a stored name that was
    // its old one follows it, so that the device is found by it in a later session.
    void deviceRenamed(Port port, const std::string& from, const std::string& to)
    {
        std::string& stored = mNames[static_cast<size_t>(port)];
        if (stored == from) {
            stored = to;
        }
    }
    // Whether a device of the stored name that shows up should be opened by itself.
    [[nodiscard]] bool takesBack(Port port) const
    {
        return !name(port).empty() && !mUserNone[static_cast<size_t>(port)];
    }
    // The channel stored for the port (an input's default is omni, an output's channel 1).
    [[nodiscard]] int storedChannel(Port port) const
    {
        return mChannels[static_cast<size_t>(port)];
    }
    // Output 1 talks to another device for the session, the stored one being absent.
    void setOutput1Fallback(bool fallback) { mOutput1Fallback = fallback; }
    [[nodiscard]] bool isOutput1Fallback() const { return mOutput1Fallback; }

    // Writes the names, each followed by its port's channel, as the store has always had them.
    void save(SettingsStore& settings, const std::array<int, 4>& channels) const;

    // The notice line's texts.
    [[nodiscard]] static std::string connected(Port port, const std::string& device);
    [[nodiscard]] static std::string disconnected(Port port, const std::string& device);
    [[nodiscard]] static std::string cannotOpen(Port port, const std::string& device);
    // Output 1 was given a device the user did not choose: none was chosen yet (stored
    // empty), or the chosen one is absent.
    [[nodiscard]] static std::string output1Fallback(const std::string& stored,
                                                     const std::string& device);

    // The port's name in the notices ("KV5" for output 1, the instrument).
    [[nodiscard]] static const char* label(Port port);

private:
    std::array<std::string, 4> mNames;
    std::array<int, 4> mChannels{};
    std::array<bool, 4> mUserNone{};
    bool mOutput1Fallback = false;
};
