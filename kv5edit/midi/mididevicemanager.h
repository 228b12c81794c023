#pragma once
// The editor's two MIDI inputs and two outputs, the device lists, opening and closing by
// the user's choice or by stored name, the one send operation for the instrument with its
// ordered output schedule, the hand-over of incoming MIDI to the UI thread, and the device
// rescan. Everything here runs on the UI thread; backend threads only fill the event queue.
#include "midi/midiactivity.h"
#include "midi/midiclock.h"
#include "midi/mididevicelist.h"
#include "midi/midieventqueue.h"
#include "midi/midilane.h"
#include "midi/midioutput.h"
#include "midi/incomingdispatcher.h"
#include "midi/lanerulespublisher.h"
#include "midi/midioutputschedule.h"
#include "midi/midiplatform.h"
#include "midi/midiport.h"
#include "midi/midiselectors.h"
#include "midi/midisender.h"
#include "midi/remembereddevices.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DlgBridge;
class MidiNotice;
class SettingsStore;
class SoundPageLink;
class VelocityOverride;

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
    void setSoundPage(SoundPageLink* soundPage);
    void setNotice(MidiNotice* notice) { mNotice = notice; }
    void setIncomingHandler(IncomingMidiHandler* handler);
    // The window's velocity override, which the real-time lane applies to incoming notes.
    void setVelocityOverride(VelocityOverride* velocity) { mVelocity = velocity; }
    void setLongMessageListener(LongMessageListener* listener)
    {
        mSender->setLongMessageListener(listener);
    }
    // Whoever pumps is told when something waits for a time (a queued message, a gap, a
    // long piece on the wire), so that it pumps often only while that is so.
    void setTimedWorkHook(std::function<void()> hook) { mTimedWorkHook = std::move(hook); }
    [[nodiscard]] bool hasTimedWork() const
    {
        return mSender->hasTimedWork() || mPortBackDue != 0;
    }
    // Where backend threads leave their reports; the window sets its wake function.
    [[nodiscard]] MidiEventQueue& eventQueue() { return mEvents; }
    // The backend's real-time lane, or nullptr when the window routes and times everything.
    [[nodiscard]] MidiLane* lane() override { return mLane; }
    [[nodiscard]] const MidiClock& clock() const { return mClock; }
    // Hands the lane the routing rules as they stand now (ports, channels, the velocity
    // override, the update gate) when they changed. Runs on every pump and send; the window
    // calls it when a rule changes between those (a channel, the velocity override).
    void publishRules();

    // Run once when the window is initialised: shows the channels and lists the devices.
    void enumerateDevices();
    // Run once when the setup page is initialised: fills the device selectors and opens
    // the devices stored at the last exit. A stored device that is absent keeps its stored
    // name; output 1 then talks to another device for the session (hardware first, never
    // "Midi Through"), and the stored one is taken again when it comes.
    void restoreDevices();
    // The user chose in a device selector: input 0 or 1 reads its own selector. Only these
    // change the names stored at exit (a choice of "none" keeps the stored name for the
    // next start, but the port is not reconnected in this session).
    void openInput(int index);
    void openOutput1(int position);
    void openOutput2(int position);
    // The device set changed: renumber or close the ports so that each keeps its device,
    // and open the remembered devices that came back.
    void rescanDevices();

    // The ports in the order of the stored names: input 1, input 2, output 1, output 2.
    using PortIndex = RememberedDevices::Port;
    static constexpr PortIndex kInput1 = RememberedDevices::input1;
    static constexpr PortIndex kInput2 = RememberedDevices::input2;
    static constexpr PortIndex kOutput1 = RememberedDevices::output1;
    static constexpr PortIndex kOutput2 = RememberedDevices::output2;
    // The device the user chose for a port, as stored at exit.
    // The name each of the four ports goes by where other programs see it.
    [[nodiscard]] static const char* portRoleName(PortIndex port);
    // Other programs' ports that send to output 1's device as well (see MidiPlatform).
    [[nodiscard]] std::vector<std::string> otherSendersOnOutput1() const
    {
        return mOutput1->isOpen() ? mPlatform.otherSenders(mOutput1->handle())
                                  : std::vector<std::string>{};
    }
    [[nodiscard]] const std::string& storedName(PortIndex port) const
    {
        return mStored.name(port);
    }
    // Output 1 talks to another device than the stored one, which is absent.
    [[nodiscard]] bool isOutput1OnFallback() const { return mStored.isOutput1Fallback(); }
    // When a message last passed each port.
    [[nodiscard]] MidiActivity& activity() { return mActivity; }
    // Lights the outputs for what the real-time lane wrote by itself since the last look
    // (the timing clock, pass-through); nothing without a lane.
    void noteLaneActivity() { mSender->noteLaneActivity(); }
    // For backends without device notices: rescans when the device set changed since the
    // last enumeration. Returns true when it did.
    bool checkDeviceSet();
    // Stores device names and channels and closes every port; only the first call works.
    void saveAndClose();

    // Puts the message on output 1, then output 2, each with its own channel, in order
    // behind whatever the schedule holds. Timing clock and active sensing go out at once.
    bool sendToOutputs(int status, int data1, int data2) override
    {
        return mSender->send(status, data1, data2);
    }
    bool sendNoteToOutputs(int status, int note, int velocity, uint64_t dueMicroseconds) override;
    void cancelSongNotes() override { mSender->cancelSongNotes(); }
    void releaseHeldNotes() override { mSender->releaseHeldNotes(); }
    [[nodiscard]] uint64_t timedLeadMicroseconds() const override
    {
        return mSender->timedLeadMicroseconds();
    }
    [[nodiscard]] uint64_t timedNowMicroseconds() const override
    {
        return mSender->timedNowMicroseconds();
    }
    // Ends every note at once, past any gap, on every open output (controllers 123 and 120):
    // the start of a firmware update.
    void silenceNow() { mSender->silenceNow(); }
    void pause(int milliseconds) override { mSender->pause(milliseconds); }
    bool sendSpokenToOutputs(int status, int data1, int data2) override
    {
        return mSender->send(status, data1, data2, MidiOutputSchedule::kSpoken);
    }
    void spokenPause(int milliseconds) override
    {
        mSender->pause(milliseconds, MidiOutputSchedule::kSpoken);
    }
    void cancelSpoken() override { mSender->cancelSpoken(); }
    void afterScheduled(std::function<void()> call) override
    {
        mSender->afterScheduled(std::move(call));
    }
    // The window's timer and wake-up call this: takes the backend's reports in order
    // (routing input), sends what the schedule has due and reports long pieces done.
    void pump(uint64_t nowMicroseconds);

    // A piece of a system-exclusive stream on output 1, past the schedule. Its done report
    // (LongMessageListener) comes from pump, no earlier than the wire allows.
    [[nodiscard]] bool sendLongOnOutput1(const uint8_t* bytes, size_t length)
    {
        return mSender->sendLong(bytes, length);
    }
    [[nodiscard]] bool isLongMessageInFlight() const { return mSender->isLongInFlight(); }

    // While a firmware update runs, all other traffic is refused in both directions.
    void setUpdateActive(bool active);
    [[nodiscard]] bool isUpdateActive() const { return mSender->isUpdateActive(); }
    // The start of a firmware update: every note ends at once, what waits for the outputs
    // is dropped (it would otherwise follow the stream), and the gate shuts.
    void beginUpdate();

    [[nodiscard]] bool anyOutputOpen() const;
    // Why pieces of a system-exclusive stream of length bytes cannot go to output 1, in a
    // sentence for the user; empty when they can.
    [[nodiscard]] std::string longMessageRefusal(size_t length)
    {
        return mPlatform.longMessageRefusal(mOutput1->handle(), length);
    }
    // A line in the window's notice line.
    void showNotice(const std::string& text) { notice(text); }
    // Input 1 for 0, input 2 for 1, nullptr otherwise.
    [[nodiscard]] MidiPort* inputPort(int index);
    [[nodiscard]] MidiPort& output1() { return *mOutput1; }
    [[nodiscard]] MidiPort& output2() { return *mOutput2; }
    [[nodiscard]] MidiPort& input1() { return *mInput1; }
    [[nodiscard]] MidiPort& input2() { return *mInput2; }
    [[nodiscard]] const MidiDeviceList& inputDevices() const { return mInputDevices; }
    [[nodiscard]] const MidiDeviceList& outputDevices() const { return mOutputDevices; }
    [[nodiscard]] const MidiOutputSchedule& schedule() const { return mSender->schedule(); }

private:
    void enumerate(MidiDirection direction, MidiDeviceList& list);
    void closeLostOutputs();
    void processEvents();
    void retireOutput(MidiPort& port);
    void closeInput(MidiPort& port, int portNumber);
    void outputOneClosing();
    // Who opens a port: the user's pick reports a failure in a message box and changes the
    // stored name; the start and a reconnection say it in the notice line.
    enum class Origin
    {
        user,
        start,
        reconnect,
    };
    bool openInputFrom(int index, Origin origin);
    bool openOutput1From(int position, Origin origin);
    bool openOutput2From(int position, Origin origin);
    void openFailed(Origin origin, PortIndex port, const std::string& name);
    void notice(const std::string& text);
    // A notice about a port's device: a newer one about the same port takes its place.
    void portNotice(PortIndex port, const std::string& text);
    void reconnect();
    void rescanDirection(MidiDirection direction);
    // Closes port number which (0 or 1) of a direction whose device went.
    void closeGonePort(MidiPort& port, int which, bool isInput);
    void reopenLostPort(MidiPort& port, int which, MidiDirection direction, int device,
                        const std::string& name);
    void fillSelectors(MidiDirection direction, const std::string& storedFirst,
                       const std::string& storedSecond, bool fromStoredNames);
    void reselectProgram();
    // An output came back by itself: its notes end and it hears the program once it has had
    // time to settle (see kPortBackSettleMicroseconds).
    void outputCameBack();
    void settleOutputsBack(uint64_t nowMicroseconds);
    void allNotesOff();
    void showOpenError();
    // What the backend has to say about itself (a server that went or came back).
    void takePlatformNotices();
    // The lane had to drop messages: the notice line says so once for a burst of drops.
    void noticeDrops(uint64_t nowMicroseconds);
    static constexpr uint64_t kDropBurstGapMicroseconds = 2'000'000;
    // How long an output that came back by itself (an interface plugged in again or reset,
    // a server that runs again) is left before it hears the notes-off and the program. The
    // port is listed the moment the system registers the device, which may still be
    // starting: a driver that opens its wire only when someone reads it, an interface or an
    // instrument reset with it. What is sent before then is lost without a word.
    static constexpr uint64_t kPortBackSettleMicroseconds = 2'000'000;

    MidiPlatform& mPlatform;
    SettingsStore& mSettings;
    const MidiClock& mClock;
    MidiEventQueue mEvents;
    MidiLane* mLane;
    LaneRulesPublisher mRules;
    RememberedDevices mStored;
    MidiActivity mActivity;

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
    // The last rescan ended every note already (an output's device went).
    bool mNotesEndedByRescan = false;
    IncomingMidiHandler* mIncoming = nullptr;
    VelocityOverride* mVelocity = nullptr;

    // Made after the ports they work on.
    std::unique_ptr<MidiSender> mSender;
    std::unique_ptr<IncomingDispatcher> mDispatcher;
    bool mSaved = true;
    bool mPumping = false;
    // While remembered devices are taken back, the program is sent once, after all of them.
    bool mDeferReselect = false;
    bool mReselectPending = false;
    // When the outputs that came back hear their notes-off and the program; 0: none due.
    uint64_t mPortBackDue = 0;
    uint64_t mDropsSeen = 0;
    uint64_t mLastDropAt = 0;
    std::function<void()> mTimedWorkHook;
};
