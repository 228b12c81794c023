/*
 * Lets MIDI tests run a real device manager with no hardware, window or settings file. The fakes
 * record the calls they receive as text or counters, which a test compares afterwards. WindowSide
 * owns them and builds the manager over a given platform, and MidiRig adds a virtual platform with
 * named devices. Stored names have to be in place before the manager starts, since starting
 * restores the devices, and pumping needs a started manager.
 */
#pragma once
// Test doubles shared by the MIDI tests.
#include "midi/midiclock.h"
#include "midi/mididevicemanager.h"
#include "midi/midireceivers.h"
#include "midi/virtualmidiplatform.h"
#include "settings/settingsstore.h"
#include "midi/dlgbridge.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Time stands still until a test advances it, so timing results are repeatable. It starts at one
// second; advanceMilliseconds(2) takes it from 1,000,000 to 1,002,000 microseconds.
class FakeMidiClock final : public MidiClock
{
public:
    [[nodiscard]] uint64_t nowMicroseconds() const override { return mNow; }
    void advanceMilliseconds(uint64_t ms) { mNow += ms * 1000; }
    void advanceMicroseconds(uint64_t us) { mNow += us; }
    uint64_t mNow = 1'000'000;
};

// Integers and strings live in separate maps, so one section and key can hold both without a
// clash. Reading a missing key returns the default and stores nothing. mWrites counts puts of
// either kind, even when the value is unchanged.
class MemorySettings final : public SettingsStore
{
public:
    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override
    {
        auto it = mInts.find({section, key});
        return it == mInts.end() ? defaultValue : it->second;
    }
    void putInt(const std::string& section, const std::string& key, int32_t value) override
    {
        mInts[{section, key}] = value;
        ++mWrites;
    }
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override
    {
        auto it = mStrings.find({section, key});
        return it == mStrings.end() ? defaultValue : it->second;
    }
    void putString(const std::string& section, const std::string& key,
                   const std::string& value) override
    {
        mStrings[{section, key}] = value;
        ++mWrites;
    }

    std::map<std::pair<std::string, std::string>, int32_t> mInts;
    std::map<std::pair<std::string, std::string>, std::string> mStrings;
    int mWrites = 0;
};

// The main window's note side: like the window, it plays every note on both outputs.
class FakeDlgBridge final : public DlgBridge
{
public:
    // Without outputs the bridge only records calls. With them, noteOn and noteOff also send the
    // message on, so a test can follow a note through to the platform's sent bytes.
    explicit FakeDlgBridge(MidiOutput* outputs = nullptr) : mOutputs(outputs) {}
    void noteOn(int note, int velocity, bool& changed) override
    {
        mCalls.push_back("on " + std::to_string(note) + " " + std::to_string(velocity));
        if (mOutputs != nullptr) {
            mOutputs->sendToOutputs(0x90, note, velocity);
        }
        changed = true;
    }
    void noteOff(int note, int velocity, bool& changed) override
    {
        mCalls.push_back("off " + std::to_string(note) + " " + std::to_string(velocity));
        if (mOutputs != nullptr) {
            mOutputs->sendToOutputs(0x80, note, velocity);
        }
        changed = true;
    }
    void allNotesOff() override { mCalls.push_back("all off"); }
    void releaseAllNotes() override { mCalls.push_back("release"); }
    // Unlike noteOn, this sends nothing even when outputs are set, and the unnamed fourth argument
    // is left out of the record.
    void notePlayed(bool on, int note, int velocity, uint64_t, bool& changed) override
    {
        mCalls.push_back(std::string(on ? "played on " : "played off ") + std::to_string(note) +
                         " " + std::to_string(velocity));
        changed = true;
    }
    void repaint() override { ++mRepaints; }

    MidiOutput* mOutputs;
    std::vector<std::string> mCalls;
    int mRepaints = 0;
};

class FakeSoundPage final : public SoundPageLink
{
public:
    void onControllerIn(int controller, int value) override
    {
        mCalls.push_back("cc " + std::to_string(controller) + " " + std::to_string(value));
    }
    void selectProgram(int program) override
    {
        mCalls.push_back("select " + std::to_string(program));
    }
    void onClockIn(int portNumber) override
    {
        mCalls.push_back("clock " + std::to_string(portNumber));
    }
    // Returns whatever the test put in mProgram; selectProgram and forgetProgram only log, so
    // neither changes this answer.
    int currentProgram() const override { return mProgram; }
    void forgetProgram() override { mCalls.push_back("forget"); }

    int mProgram = 7;
    std::vector<std::string> mCalls;
};

class FakeNotice final : public MidiNotice
{
public:
    void showOpenDeviceError() override { ++mShown; }
    void showNotice(const std::string& text) override { mNotices.push_back(text); }
    // The text also goes into mNotices, so the two lists can differ in length: a plain notice
    // followed by one about a port gives two texts but one subject.
    void showNoticeAbout(const std::string& subject, const std::string& text) override
    {
        mSubjects.push_back(subject);
        mNotices.push_back(text);
    }
    int mShown = 0;
    std::vector<std::string> mNotices;
    std::vector<std::string> mSubjects; // of the notices about a port, in order
};

// The window's side of the MIDI layer: the stored settings, the four device selectors (and
// the channel selectors where a test wants them), the notice line, the sound page and the
// bridge, and the device manager they meet in.
struct WindowSide
{
    // Creates the manager over platform as the window does at start.
    MidiDeviceManager& startManager(MidiPlatform& platform, bool restore = true,
                                    bool channels = false)
    {
        MidiSelectors selectors;
        selectors.input1 = &input1;
        selectors.input2 = &input2;
        selectors.output1 = &output1;
        selectors.output2 = &output2;
        if (channels) {
            selectors.input1Channel = &input1Channel;
            selectors.input2Channel = &input2Channel;
            selectors.output1Channel = &output1Channel;
            selectors.output2Channel = &output2Channel;
        }
        manager = std::make_unique<MidiDeviceManager>(platform, settings, clock, selectors);
        // The fakes are attached before enumerating and restoring, so that anything the manager
        // reports to them during those steps is recorded rather than missed.
        manager->setNotice(&notice);
        manager->setSoundPage(&soundPage);
        manager->setDlgBridge(&bridge);
        manager->enumerateDevices();
        if (restore) {
            manager->restoreDevices();
        }
        return *manager;
    }

    // Writes straight into the map, so mWrites stays untouched and a test can count only the
    // writes made by the code it exercises. Note the section names: the first output has no
    // number, while the first input ends in 1.
    void storeNames(const std::string& in1, const std::string& in2, const std::string& out1,
                    const std::string& out2)
    {
        settings.mStrings[{"LAST_IN_DEVICE1", "NAME"}] = in1;
        settings.mStrings[{"LAST_IN_DEVICE2", "NAME"}] = in2;
        settings.mStrings[{"LAST_OUT_DEVICE", "NAME"}] = out1;
        settings.mStrings[{"LAST_OUT_DEVICE2", "NAME"}] = out2;
    }

    FakeMidiClock clock;
    MemorySettings settings;
    PlainDeviceSelector input1, input2, output1, output2;
    PlainChannelSelector input1Channel{true}, input2Channel{true};
    PlainChannelSelector output1Channel{false}, output2Channel{false};
    FakeNotice notice;
    FakeSoundPage soundPage;
    // Has no outputs, so it records notes without playing them. A test that wants bytes sent makes
    // its own bridge over the manager.
    FakeDlgBridge bridge;
    // Declared last so that it is destroyed first, while the settings, clock, selectors and fakes
    // it was given still exist.
    std::unique_ptr<MidiDeviceManager> manager;
};

// The window's side over a virtual platform.
struct MidiRig : WindowSide
{
    explicit MidiRig(std::vector<std::string> inputs = {"Keys", "Pads"},
                     std::vector<std::string> outputs = {"Synth A", "KV5", "Synth B"})
        : platform(&clock)
    {
        for (const std::string& name : inputs) {
            platform.addDevice(MidiDirection::input, name);
        }
        for (const std::string& name : outputs) {
            platform.addDevice(MidiDirection::output, name);
        }
    }
    // The platform belongs to this derived struct and would otherwise be destroyed before the
    // base's manager, which was built over it. Resetting here ends the manager while the platform
    // is still alive.
    ~MidiRig() { manager.reset(); }

    MidiDeviceManager& start(bool restore = true) { return startManager(platform, restore, true); }
    // Passes the fake clock's time, so repeated pumps see the same moment unless the test advances
    // the clock. Call start first, as manager is null until then.
    void pump() { manager->pump(clock.nowMicroseconds()); }

    VirtualMidiPlatform platform;
};

using Bytes = std::vector<uint8_t>;
