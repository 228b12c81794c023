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
#include "midi/midioutputschedule.h"
#include "midi/midiplatform.h"
#include "midi/midiport.h"
#include "midi/midiselectors.h"
#include "midi/wirepacer.h"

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

// What is known of an incoming message beyond its bytes: when it arrived (steady clock,
// microseconds; 0 when the backend does not say) and what the real-time lane already did
// with it (LaneReport flags; 0 when the window routes it all).
struct IncomingContext
{
    uint64_t microseconds = 0;
    uint8_t laneFlags = 0;
};

// Routes one incoming short message (status | data1 << 8 | data2 << 16) of input 1 or 2.
class IncomingMidiHandler
{
public:
    virtual ~IncomingMidiHandler() = default;
    virtual void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber,
                                  const IncomingContext& context) = 0;
    // Input 1 or 2 closed (unplugged, another device or "none" chosen): the notes it
    // started and that still sound are ended.
    virtual void inputClosed(int portNumber) { (void)portNumber; }
};

// Told when a long piece sent on output 1 is done: handed on by the platform and past the
// time it needs on the wire.
class LongMessageListener
{
public:
    virtual ~LongMessageListener() = default;
    virtual void onLongMessageDone() = 0;
    // The piece in flight will never be reported done: output 1 closed or refused it.
    virtual void onLongMessageFailed() {}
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
    // The window's velocity override, which the real-time lane applies to incoming notes.
    void setVelocityOverride(VelocityOverride* velocity) { mVelocity = velocity; }
    void setLongMessageListener(LongMessageListener* listener) { mLongListener = listener; }
    // Whoever pumps is told when something waits for a time (a queued message, a gap, a
    // long piece on the wire), so that it pumps often only while that is so.
    void setTimedWorkHook(std::function<void()> hook) { mTimedWorkHook = std::move(hook); }
    [[nodiscard]] bool hasTimedWork() const;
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
    enum PortIndex
    {
        kInput1,
        kInput2,
        kOutput1,
        kOutput2,
    };
    // The device the user chose for a port, as stored at exit.
    [[nodiscard]] const std::string& storedName(PortIndex port) const
    {
        return mStored[static_cast<size_t>(port)];
    }
    // Output 1 talks to another device than the stored one, which is absent.
    [[nodiscard]] bool isOutput1OnFallback() const { return mOutput1Fallback; }
    // When a message last passed each port.
    [[nodiscard]] MidiActivity& activity() { return mActivity; }
    // For backends without device notices: rescans when the device set changed since the
    // last enumeration. Returns true when it did.
    bool checkDeviceSet();
    // Stores device names and channels and closes every port; only the first call works.
    void saveAndClose();

    // Puts the message on output 1, then output 2, each with its own channel, in order
    // behind whatever the schedule holds. Timing clock and active sensing go out at once.
    bool sendToOutputs(int status, int data1, int data2) override;
    bool sendNoteToOutputs(int status, int note, int velocity, uint64_t dueMicroseconds) override;
    void cancelSongNotes() override;
    void releaseHeldNotes() override;
    [[nodiscard]] uint64_t timedLeadMicroseconds() const override;
    [[nodiscard]] uint64_t timedNowMicroseconds() const override;
    // Ends every note at once, past any gap, on every open output (controllers 123 and 120):
    // the start of a firmware update.
    void silenceNow();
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
    void setUpdateActive(bool active);
    [[nodiscard]] bool isUpdateActive() const { return mUpdateActive; }
    // The start of a firmware update: every note ends at once, what waits for the outputs
    // is dropped (it would otherwise follow the stream), and the gate shuts.
    void beginUpdate();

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
    // An output that was replaced: it gets its notes-off at once and closes a little later.
    struct ClosingOutput
    {
        MidiHandle handle = kNoMidiHandle;
        uint64_t closeAt = 0;
    };
    static constexpr uint64_t kCloseDelayMicroseconds = 50'000;
    static constexpr uint64_t kSongLeadMicroseconds = 50'000;

    void enumerate(MidiDirection direction, MidiDeviceList& list);
    bool sendNow(int status, int data1, int data2, uint64_t due = 0, uint8_t flags = 0);
    bool sendToOutputsFlagged(int status, int data1, int data2, uint8_t flags, uint64_t due);
    void closeLostOutputs();
    void timedWorkArrived();
    void processEvents();
    void processLaneReports();
    void dispatch(MidiHandle handle, uint32_t message, const IncomingContext& context);
    void retireOutput(MidiPort& port);
    void closeRetiredOutputs(bool all);
    void closeInput(MidiPort& port, int portNumber);
    void outputOneClosing();
    void updateScheduleTiming();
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
    void reconnect();
    [[nodiscard]] int fallbackOutputPosition() const;
    [[nodiscard]] static const char* portLabel(PortIndex port);
    void noteOutputActivity();
    void rescanDirection(MidiDirection direction);
    void reopenLostPort(MidiPort& port, int which, MidiDirection direction, int device,
                        const std::string& name);
    void fillSelectors(MidiDirection direction, const std::string& storedFirst,
                       const std::string& storedSecond, bool fromStoredNames);
    void reselectProgram();
    void allNotesOff();
    void showOpenError();

    MidiPlatform& mPlatform;
    SettingsStore& mSettings;
    const MidiClock& mClock;
    MidiEventQueue mEvents;
    MidiLane* mLane;
    std::vector<LaneReport> mReports;
    LaneRules mPublished;
    bool mRulesPublished = false;
    std::array<uint32_t, 2> mInputEpoch{1, 1};
    std::array<MidiHandle, 2> mEpochHandle{kNoMidiHandle, kNoMidiHandle};
    std::array<int, 2> mEpochChannel{-2, -2};
    std::vector<ClosingOutput> mClosing;
    std::array<std::string, 4> mStored;
    // A port the user set to "none" in this session: not reconnected by itself.
    std::array<bool, 4> mUserNone{};
    bool mOutput1Fallback = false;
    MidiActivity mActivity;
    std::array<uint64_t, 2> mLaneWrites{};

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
    VelocityOverride* mVelocity = nullptr;

    MidiOutputSchedule mSchedule;
    WirePacer mWire;
    LongPiece mLong;
    bool mLongFailed = false;
    bool mSaved = true;
    bool mPumping = false;
    std::function<void()> mTimedWorkHook;
    bool mUpdateActive = false;
};
