#pragma once
// The editor's two MIDI inputs and two outputs, the device lists, opening and closing by
// the user's choice or by stored name, the one send operation for the instrument with its
// ordered output schedule, the hand-over of incoming MIDI to the UI thread, and the device
// rescan. Everything here runs on the UI thread; backend threads only fill the event queue.
#include "midi/midiclock.h"
#include "midi/mididevicelist.h"
#include "midi/midieventqueue.h"
#include "midi/midioutput.h"
#include "midi/midioutputschedule.h"
#include "midi/midiplatform.h"
#include "midi/midiport.h"
#include "midi/midiselectors.h"
#include "midi/wirepacer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DlgBridge;
class MidiNotice;
class SettingsStore;
class SoundPageLink;

// The setup page's lists; any may be absent (the manager then keeps plain ones of its own).
struct MidiSelectors
{
    DeviceSelector* input1 = nullptr;
    DeviceSelector* input2 = nullptr;
    DeviceSelector* output1 = nullptr;
    DeviceSelector* output2 = nullptr;
    ChannelSelector* input1Channel = nullptr;
    ChannelSelector* input2Channel = nullptr;
    ChannelSelector* output1Channel = nullptr;
    ChannelSelector* output2Channel = nullptr;
};

// Routes one incoming short message (status | data1 << 8 | data2 << 16) of input 1 or 2.
class IncomingMidiHandler
{
public:
    virtual ~IncomingMidiHandler() = default;
    virtual void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber) = 0;
};

// Told when a long piece sent on output 1 is done: handed on by the platform and past the
// time it needs on the wire.
class LongMessageListener
{
public:
    virtual ~LongMessageListener() = default;
    virtual void onLongMessageDone() = 0;
};

// The ordered output schedule as the pages use it in place of blocking waits: a reset, a
// gap, a program change, a gap, then a call that shows the result.
class ScheduledOutput
{
public:
    virtual ~ScheduledOutput() = default;
    // A gap of at least milliseconds before whatever is sent next.
    virtual void pause(int milliseconds) = 0;
    // Runs call on the UI thread once everything scheduled before it has gone out.
    virtual void afterScheduled(std::function<void()> call) = 0;
};

class MidiDeviceManager final : public MidiOutput, public ScheduledOutput
{
public:
    // Reads the stored channels and creates the ports; nothing is open and there is
    // nothing to save yet.
    MidiDeviceManager(MidiPlatform& platform, SettingsStore& settings, const MidiClock& clock,
                      const MidiSelectors& selectors = {});
    ~MidiDeviceManager() override;
    MidiDeviceManager(const MidiDeviceManager&) = delete;
    MidiDeviceManager& operator=(const MidiDeviceManager&) = delete;

    void setDlgBridge(DlgBridge* bridge) { mBridge = bridge; }
    void setSoundPage(SoundPageLink* soundPage) { mSoundPage = soundPage; }
    void setNotice(MidiNotice* notice) { mNotice = notice; }
    void setIncomingHandler(IncomingMidiHandler* handler) { mIncoming = handler; }
    void setLongMessageListener(LongMessageListener* listener) { mLongListener = listener; }
    // Whoever pumps is told when something waits for a time (a queued message, a gap, a
    // long piece on the wire), so that it pumps often only while that is so.
    void setTimedWorkHook(std::function<void()> hook) { mTimedWorkHook = std::move(hook); }
    [[nodiscard]] bool hasTimedWork() const;
    // Where backend threads leave their reports; the window sets its wake function.
    [[nodiscard]] MidiEventQueue& eventQueue() { return mEvents; }

    // Run once when the window is initialised: shows the channels and lists the devices.
    void enumerateDevices();
    // Run once when the setup page is initialised: fills the device selectors and opens
    // the devices stored at the last exit.
    void restoreDevices();
    // The user chose in a device selector: input 0 or 1 reads its own selector.
    void openInput(int index);
    void openOutput1(int position);
    void openOutput2(int position);
    // The device set changed: renumber or close the ports so that each keeps its device.
    void rescanDevices();
    // For backends without device notices: rescans when the device set changed since the
    // last enumeration. Returns true when it did.
    bool checkDeviceSet();
    // Stores device names and channels and closes every port; only the first call works.
    void saveAndClose();

    // Puts the message on output 1, then output 2, each with its own channel, in order
    // behind whatever the schedule holds. Timing clock and active sensing go out at once.
    bool sendToOutputs(int status, int data1, int data2) override;
    void pause(int milliseconds) override;
    void afterScheduled(std::function<void()> call) override;
    // The window's timer and wake-up call this: takes the backend's reports in order
    // (routing input), sends what the schedule has due and reports long pieces done.
    void pump(uint64_t nowMicroseconds);

    // A piece of a system-exclusive stream on output 1, past the schedule. Its done report
    // (LongMessageListener) comes from pump, no earlier than the wire allows.
    [[nodiscard]] bool sendLongOnOutput1(const uint8_t* bytes, size_t length);
    [[nodiscard]] bool isLongMessageInFlight() const { return mLong.inFlight; }

    // While a firmware update runs, all other traffic is refused in both directions.
    void setUpdateActive(bool active) { mUpdateActive = active; }
    [[nodiscard]] bool isUpdateActive() const { return mUpdateActive; }

    [[nodiscard]] bool anyOutputOpen() const;
    // Input 1 for 0, input 2 for 1, nullptr otherwise.
    [[nodiscard]] MidiPort* inputPort(int index);
    [[nodiscard]] MidiPort& output1() { return *mOutput1; }
    [[nodiscard]] MidiPort& output2() { return *mOutput2; }
    [[nodiscard]] MidiPort& input1() { return *mInput1; }
    [[nodiscard]] MidiPort& input2() { return *mInput2; }
    [[nodiscard]] const MidiDeviceList& inputDevices() const { return mInputDevices; }
    [[nodiscard]] const MidiDeviceList& outputDevices() const { return mOutputDevices; }
    [[nodiscard]] const MidiOutputSchedule& schedule() const { return mSchedule; }

private:
    struct LongPiece
    {
        bool inFlight = false;
        bool handedOn = false;
        uint64_t doneAt = 0;
    };

    void enumerate(MidiDirection direction, MidiDeviceList& list);
    bool sendNow(int status, int data1, int data2);
    void closeLostOutputs();
    void timedWorkArrived();
    void processEvents();
    void rescanDirection(MidiDirection direction);
    void fillSelectors(MidiDirection direction, const std::string& storedFirst,
                       const std::string& storedSecond, bool fromStoredNames);
    void reselectProgram();
    void allNotesOff();
    void showOpenError();

    MidiPlatform& mPlatform;
    SettingsStore& mSettings;
    const MidiClock& mClock;
    MidiEventQueue mEvents;

    // Fallbacks for absent selectors.
    std::vector<std::unique_ptr<PlainDeviceSelector>> mOwnDeviceSelectors;
    std::vector<std::unique_ptr<PlainChannelSelector>> mOwnChannelSelectors;
    DeviceSelector* mInput1Selector;
    DeviceSelector* mInput2Selector;
    DeviceSelector* mOutput1Selector;
    DeviceSelector* mOutput2Selector;

    std::unique_ptr<MidiPort> mOutput1;
    std::unique_ptr<MidiPort> mOutput2;
    std::unique_ptr<MidiPort> mInput1;
    std::unique_ptr<MidiPort> mInput2;

    MidiDeviceList mInputDevices;
    MidiDeviceList mOutputDevices;
    std::string mDeviceSetSignature;

    DlgBridge* mBridge = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    MidiNotice* mNotice = nullptr;
    IncomingMidiHandler* mIncoming = nullptr;
    LongMessageListener* mLongListener = nullptr;

    MidiOutputSchedule mSchedule;
    WirePacer mWire;
    LongPiece mLong;
    bool mSaved = true;
    bool mPumping = false;
    std::function<void()> mTimedWorkHook;
    bool mUpdateActive = false;
};
