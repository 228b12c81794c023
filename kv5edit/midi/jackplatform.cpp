#include "midi/jackplatform.h"

#include "midi/midiclock.h"
#include "ovcore/debug.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

void quietJackMessage(const char* /*message*/) {}

// Set on the process callback's thread: libjack may report an error there, where nothing
// may lock (the debug output does), so such errors are only counted.
thread_local bool tOnRealTimeThread = false;
std::atomic<uint64_t> sRealTimeErrors{0};

// JACK's own notices and errors go to the debug output, not to the user's console.
void jackError(const char* message)
{
    if (tOnRealTimeThread) {
        sRealTimeErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Debug::print("JACK: %s\n", message);
}

constexpr const char* kServerWentNotice =
    "The JACK server stopped: MIDI is off until it runs again.";
constexpr const char* kServerBackNotice = "The JACK server runs again: MIDI is back.";

} // namespace

// Writes into the output port buffers of this cycle.
class JackPlatform::CycleWriter final : public LaneWriter
{
public:
    struct Output
    {
        MidiHandle handle = kNoMidiHandle;
        void* buffer = nullptr;
    };

    bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length) override
    {
        for (size_t i = 0; i < mCount; ++i) {
            if (mOutputs[i].handle == output) {
                return jack_midi_event_write(mOutputs[i].buffer, offset, bytes, length) == 0;
            }
        }
        return false;
    }

    std::array<Output, JackPlatform::kSlots> mOutputs{};
    size_t mCount = 0;
};

bool JackPlatform::serverAnswers()
{
    // Asking is not an error: libjack would print its complaints about a missing server on
    // the console of every editor started without one.
    jack_set_error_function(quietJackMessage);
    jack_set_info_function(quietJackMessage);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("KV5-Editor probe", JackNoStartServer, &status);
    jack_set_error_function(jackError);
    jack_set_info_function(quietJackMessage);
    if (client == nullptr) {
        return false;
    }
    jack_client_close(client);
    return true;
}

JackPlatform::JackPlatform(std::string clientName) : mClientName(std::move(clientName))
{
    if (!openClient(false)) {
        // The window's side holds the lane from the start, should a server come later.
        mLane = std::make_unique<MidiLane>(mSampleRate.load());
        mLane->setWake(&JackPlatform::wakeWindow, this);
    }
}

bool JackPlatform::openClient(bool quiet)
{
    jack_set_error_function(quiet ? quietJackMessage : jackError);
    jack_set_info_function(quietJackMessage);
    jack_status_t status{};
    _jack_client* client = jack_client_open(mClientName.c_str(), JackNoStartServer, &status);
    jack_set_error_function(jackError);
    if (client == nullptr) {
        if (!quiet) {
            Debug::print("JACK: no server answers (status 0x%x)\n",
                         static_cast<unsigned>(status));
        }
        return false;
    }
    // Set before any callback is: the notification callbacks use it.
    mClient = client;
    mSampleRate = jack_get_sample_rate(client);
    mBufferSize = jack_get_buffer_size(client);
    // The lane outlives the client: the window's side holds it for the whole session. The
    // process callback's own state starts afresh (no callback runs: the old client is
    // closed, the new one not active yet). The lane's units are the first server's frames;
    // with a server that came back, its time goes on from where it stood.
    if (!mLane) {
        mLane = std::make_unique<MidiLane>(mSampleRate.load());
        mLane->setWake(&JackPlatform::wakeWindow, this);
    }
    mResync = mEverOpened;
    mEverOpened = true;
    mFrameHigh = 0;
    mLastFrame = 0;
    mFrameSeen = false;
    mOffsetSeen = false;
    mLastCycleStart = 0;
    mServerGone = false;
    mFreewheeling = false;
    jack_set_process_callback(client, &JackPlatform::onProcess, this);
    jack_set_port_registration_callback(client, &JackPlatform::onRegistration, this);
    jack_set_port_rename_callback(client, &JackPlatform::onRename, this);
    jack_set_port_connect_callback(client, &JackPlatform::onConnect, this);
    jack_set_sample_rate_callback(client, &JackPlatform::onSampleRate, this);
    jack_set_buffer_size_callback(client, &JackPlatform::onBufferSize, this);
    jack_set_freewheel_callback(client, &JackPlatform::onFreewheel, this);
    jack_on_info_shutdown(
        client,
        [](jack_status_t code, const char* reason, void* self) {
            JackPlatform::onShutdown(static_cast<int>(code), reason, self);
        },
        this);
    if (jack_activate(client) != 0) {
        Debug::print("JACK: the client cannot be activated\n");
        jack_client_close(client);
        mClient = nullptr;
        return false;
    }
    return true;
}

JackPlatform::~JackPlatform()
{
    mSink = nullptr;
    if (mClient != nullptr) {
        if (!mServerGone.load()) {
            // What was handed over last (the all-notes-off of closing) leaves before the
            // ports go: a few cycles, never more than a fifth of a second.
            waitCycles(3, 200);
            jack_deactivate(mClient);
        }
        // A client whose server died is closed without being deactivated: libjack cannot
        // reach the server for it, and trying can break the other clients of the process.
        jack_client_close(mClient);
        mClient = nullptr;
    }
}

void JackPlatform::setSink(MidiPlatformSink* sink)
{
    mSink = sink;
}

// ---- The process callback ----

int JackPlatform::onProcess(uint32_t frames, void* self)
{
    return static_cast<JackPlatform*>(self)->process(frames);
}

int JackPlatform::process(uint32_t frames)
{
    tOnRealTimeThread = true;
    // The frame counter is 32 bits wide and wraps after a day at 48 kHz; the lane counts on
    // (through a freewheel too, which runs through frames fast).
    const uint32_t frame = jack_last_frame_time(mClient);
    if (mFrameSeen && frame < mLastFrame) {
        mFrameHigh += uint64_t{1} << 32;
    }
    mFrameSeen = true;
    mLastFrame = frame;

    if (mFreewheeling.load(std::memory_order_acquire)) {
        // The server runs as fast as it can: no frame of it is real time. The lane is held
        // (nothing it times goes out, what the window hands over waits) and the outputs stay
        // empty; afterwards the lane goes on from where it stood.
        for (Slot& slot : mSlots) {
            jack_port_t* port = slot.port.load(std::memory_order_acquire);
            if (port == nullptr || slot.isInput.load(std::memory_order_relaxed)) {
                continue;
            }
            if (void* buffer = jack_port_get_buffer(port, frames)) {
                jack_midi_clear_buffer(buffer);
            }
        }
        mResync = true;
        mCycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleUsecs = 0;
    jack_time_t nextUsecs = 0;
    float periodUsecs = 0;
    if (jack_get_cycle_times(mClient, &cycleFrames, &cycleUsecs, &nextUsecs, &periodUsecs) != 0) {
        cycleUsecs = jack_get_time();
    }
    // JACK's microseconds run from a start of their own: the offset to the steady clock is
    // read back to back and smoothed.
    const double offset = static_cast<double>(steadyNowMicroseconds()) -
                          static_cast<double>(jack_get_time());
    mSteadyOffset = mOffsetSeen ? mSteadyOffset + (offset - mSteadyOffset) / 16.0 : offset;
    mOffsetSeen = true;

    CycleWriter writer;
    size_t inputCount = 0;
    for (Slot& slot : mSlots) {
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (port == nullptr) {
            continue;
        }
        const MidiHandle handle = slot.handle.load(std::memory_order_relaxed);
        void* buffer = jack_port_get_buffer(port, frames);
        if (buffer == nullptr) {
            continue;
        }
        if (!slot.isInput.load(std::memory_order_relaxed)) {
            jack_midi_clear_buffer(buffer);
            slot.maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
            writer.mOutputs[writer.mCount++] = {handle, buffer};
            continue;
        }
        const uint32_t count = jack_midi_get_event_count(buffer);
        if (count > mInputs.size() - inputCount) {
            // More than a cycle can take: what is left is lost, a note-off perhaps. The
            // window ends every note and says so.
            mInputOverrun.store(true, std::memory_order_release);
        }
        for (uint32_t i = 0; i < count && inputCount < mInputs.size(); ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 ||
                event.size > 3 || event.buffer[0] < 0x80) {
                continue; // system exclusive and anything that is no short message
            }
            LaneInput& in = mInputs[inputCount++];
            in.offset = event.time;
            in.handle = handle;
            in.length = static_cast<uint8_t>(event.size);
            in.bytes = {};
            std::memcpy(in.bytes.data(), event.buffer, event.size);
        }
    }
    // Two inputs arrive as two sorted lists: one list in time order, stable, in place
    // (std::stable_sort may allocate a buffer, which this thread must not).
    for (size_t i = 1; i < inputCount; ++i) {
        const LaneInput item = mInputs[i];
        size_t j = i;
        while (j > 0 && mInputs[j - 1].offset > item.offset) {
            mInputs[j] = mInputs[j - 1];
            --j;
        }
        mInputs[j] = item;
    }

    const uint64_t serverStart = mFrameHigh | frame;
    if (mResync) {
        // The first cycle after a freewheel or of a new server: the lane's time goes on
        // from the end of its last cycle.
        mResync = false;
        mUnitOffset = mLaneNext - serverStart;
        mLastCycleStart = 0;
    }
    if (mLastCycleStart != 0 && serverStart > mLastCycleStart + frames) {
        (void)mMissedCycles.push(mLastCycleStart + frames);
    }
    mLastCycleStart = serverStart;
    const uint64_t start = serverStart + mUnitOffset;
    mLaneNext = start + frames;

    LaneCycle cycle;
    cycle.start = start;
    cycle.length = frames;
    cycle.unitsPerSecond = mSampleRate.load(std::memory_order_relaxed);
    cycle.startMicroseconds =
        static_cast<uint64_t>(static_cast<double>(cycleUsecs) + mSteadyOffset);
    mLane->process(cycle, std::span<const LaneInput>(mInputs.data(), inputCount), writer);
    mCycles.fetch_add(1, std::memory_order_release);
    if (mClosing.load(std::memory_order_relaxed) > 0 ||
        mInputOverrun.load(std::memory_order_relaxed)) {
        wakeWindow(this);
    }
    return 0;
}

void JackPlatform::wakeWindow(void* self)
{
    static_cast<JackPlatform*>(self)->mWindowWake.signal();
}

// ---- Notices (JACK's notification thread) ----

void JackPlatform::devicesChanged()
{
    if (MidiPlatformSink* sink = mSink.load()) {
        sink->onDevicesChanged();
    }
}

void JackPlatform::onRegistration(uint32_t port, int /*registered*/, void* self)
{
    auto* platform = static_cast<JackPlatform*>(self);
    // The editor's own ports coming and going change no device list.
    const jack_port_t* jackPort = jack_port_by_id(platform->mClient, port);
    if (jackPort != nullptr && jack_port_is_mine(platform->mClient, jackPort)) {
        return;
    }
    platform->devicesChanged();
}

void JackPlatform::onRename(uint32_t /*port*/, const char* /*oldName*/, const char* /*newName*/,
                            void* self)
{
    static_cast<JackPlatform*>(self)->devicesChanged();
}

void JackPlatform::onConnect(uint32_t a, uint32_t b, int connected, void* self)
{
    auto* platform = static_cast<JackPlatform*>(self);
    if (connected != 0) {
        return;
    }
    // Someone took a connection of the editor's away (a patchbay, a client that went): the
    // device list may have changed with it.
    const jack_port_t* first = jack_port_by_id(platform->mClient, a);
    const jack_port_t* second = jack_port_by_id(platform->mClient, b);
    if ((first != nullptr && jack_port_is_mine(platform->mClient, first)) ||
        (second != nullptr && jack_port_is_mine(platform->mClient, second))) {
        platform->devicesChanged();
    }
}

int JackPlatform::onSampleRate(uint32_t rate, void* self)
{
    static_cast<JackPlatform*>(self)->mSampleRate = rate;
    return 0;
}

int JackPlatform::onBufferSize(uint32_t frames, void* self)
{
    static_cast<JackPlatform*>(self)->mBufferSize = frames;
    return 0;
}

void JackPlatform::onFreewheel(int starting, void* self)
{
    static_cast<JackPlatform*>(self)->mFreewheeling.store(starting != 0,
                                                          std::memory_order_release);
}

void JackPlatform::onShutdown(int /*code*/, const char* reason, void* self)
{
    // Called as a signal handler would be: no lock, no allocation. The window's thread lets
    // the client go (serverWent) and tells the reason kept here.
    auto* platform = static_cast<JackPlatform*>(self);
    size_t length = 0;
    while (reason != nullptr && reason[length] != '\0' &&
           length + 1 < platform->mGoneReason.size()) {
        platform->mGoneReason[length] = reason[length];
        ++length;
    }
    platform->mGoneReason[length] = '\0';
    platform->mServerGone.store(true, std::memory_order_release);
    platform->mWindowWake.signal();
}

// ---- The window's side ----

std::vector<std::string> JackPlatform::listPorts(MidiDirection direction) const
{
    std::vector<std::string> names;
    if (mClient == nullptr || mServerGone.load()) {
        return names;
    }
    // An input of the editor reads what another client's output port writes, and the other
    // way round.
    const unsigned long flags =
        direction == MidiDirection::input ? JackPortIsOutput : JackPortIsInput;
    const char** ports = jack_get_ports(mClient, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) {
        return names;
    }
    for (const char** name = ports; *name != nullptr; ++name) {
        const jack_port_t* port = jack_port_by_name(mClient, *name);
        if (port != nullptr && jack_port_is_mine(mClient, port)) {
            continue;
        }
        names.emplace_back(*name);
    }
    jack_free(ports);
    return names;
}

int JackPlatform::deviceCount(MidiDirection direction)
{
    serverWent();
    finishClosing();
    std::vector<std::string>& names =
        direction == MidiDirection::input ? mInputNames : mOutputNames;
    names = listPorts(direction);
    return static_cast<int>(names.size());
}

bool JackPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    const std::vector<std::string>& names =
        direction == MidiDirection::input ? mInputNames : mOutputNames;
    if (device < 0 || device >= static_cast<int>(names.size())) {
        return false;
    }
    name = names[static_cast<size_t>(device)];
    return true;
}

bool JackPlatform::isHardwareDevice(MidiDirection direction, int device)
{
    std::string name;
    if (mClient == nullptr || mServerGone.load() || !deviceName(direction, device, name)) {
        return false;
    }
    const jack_port_t* port = jack_port_by_name(mClient, name.c_str());
    return port != nullptr && (jack_port_flags(port) & JackPortIsPhysical) != 0;
}

std::string JackPlatform::deviceSetSignature()
{
    serverWent();
    retryServer();
    std::string signature;
    for (const std::string& name : listPorts(MidiDirection::input)) {
        signature += "in:" + name + '\n';
    }
    for (const std::string& name : listPorts(MidiDirection::output)) {
        signature += "out:" + name + '\n';
    }
    return signature;
}

JackPlatform::Slot* JackPlatform::findSlot(MidiHandle handle)
{
    if (handle == kNoMidiHandle) {
        return nullptr;
    }
    for (Slot& slot : mSlots) {
        if (slot.phase == 0 && slot.registered != nullptr &&
            slot.handle.load(std::memory_order_relaxed) == handle) {
            return &slot;
        }
    }
    return nullptr;
}

std::vector<std::string> JackPlatform::otherSenders(MidiHandle output)
{
    std::vector<std::string> names;
    Slot* slot = findSlot(output);
    if (mClient == nullptr || mServerGone.load() || slot == nullptr ||
        slot->isInput.load(std::memory_order_relaxed)) {
        return names;
    }
    jack_port_t* device = jack_port_by_name(mClient, slot->device.c_str());
    if (device == nullptr) {
        return names;
    }
    const char** connections = jack_port_get_all_connections(mClient, device);
    if (connections == nullptr) {
        return names;
    }
    for (const char** name = connections; *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(mClient, *name);
        if (port == nullptr || !jack_port_is_mine(mClient, port)) {
            names.emplace_back(*name);
        }
    }
    jack_free(static_cast<void*>(connections));
    return names;
}

std::string JackPlatform::ownPortName(MidiHandle handle) const
{
    for (const Slot& slot : mSlots) {
        if (slot.registered != nullptr && slot.handle.load() == handle) {
            return jack_port_name(slot.registered);
        }
    }
    return {};
}

MidiHandle JackPlatform::open(MidiDirection direction, int device)
{
    finishClosing();
    const bool isInput = direction == MidiDirection::input;
    std::string deviceName;
    if (mClient == nullptr || mServerGone.load() || !this->deviceName(direction, device, deviceName)) {
        return kNoMidiHandle;
    }
    size_t index = kSlots;
    for (size_t i = 0; i < kSlots; ++i) {
        if (mSlots[i].registered == nullptr) {
            index = i;
            break;
        }
    }
    if (index == kSlots) {
        Debug::print("JACK: no free port for %s\n", deviceName.c_str());
        return kNoMidiHandle;
    }
    Slot& slot = mSlots[index];
    // Ports are named by their role. A port of that role on its way out (a device opened
    // anew) gives its name up first: JACK wants the names of one client apart.
    std::string portName = std::move(mNextPortName);
    mNextPortName.clear();
    if (portName.empty()) {
        portName = (isInput ? "MIDI In " : "MIDI Out ") + std::to_string(index + 1);
    }
    for (size_t i = 0; i < kSlots; ++i) {
        jack_port_t* other = mSlots[i].registered;
        if (other != nullptr && portName == jack_port_short_name(other)) {
            const std::string closing = portName + " (closing " + std::to_string(i + 1) + ")";
            if (jack_port_rename(mClient, other, closing.c_str()) != 0) {
                portName += " (" + std::to_string(index + 1) + ")";
            }
            break;
        }
    }
    jack_port_t* port =
        jack_port_register(mClient, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                           isInput ? JackPortIsInput : JackPortIsOutput, 0);
    if (port == nullptr) {
        Debug::print("JACK: port %s cannot be registered\n", portName.c_str());
        return kNoMidiHandle;
    }
    const char* own = jack_port_name(port);
    const int connected = isInput ? jack_connect(mClient, deviceName.c_str(), own)
                                  : jack_connect(mClient, own, deviceName.c_str());
    if (connected != 0 && connected != EEXIST) {
        Debug::print("JACK: %s cannot be connected (%d)\n", deviceName.c_str(), connected);
        jack_port_unregister(mClient, port);
        return kNoMidiHandle;
    }
    const MidiHandle handle = mNextHandle++;
    slot.registered = port;
    slot.device = deviceName;
    slot.phase = 0;
    slot.handle.store(handle, std::memory_order_relaxed);
    slot.isInput.store(isInput, std::memory_order_relaxed);
    slot.port.store(port, std::memory_order_release);
    return handle;
}

MidiHandle JackPlatform::openInput(int device)
{
    return open(MidiDirection::input, device);
}

MidiHandle JackPlatform::openOutput(int device)
{
    return open(MidiDirection::output, device);
}

void JackPlatform::close(MidiHandle handle)
{
    Slot* slot = findSlot(handle);
    if (slot == nullptr) {
        return;
    }
    // Whatever was handed over for this port before now is written in the cycles that run
    // next; the port leaves after them (finishClosing), without the window waiting.
    slot->phase = 1;
    slot->closeAfterCycle = mCycles.load(std::memory_order_acquire) + 3;
    mClosing.fetch_add(1);
    if (mServerGone.load()) {
        slot->closeAfterCycle = 0;
    }
    finishClosing();
}

void JackPlatform::finishClosing()
{
    if (mClosing.load() == 0) {
        return;
    }
    const uint64_t cycles = mCycles.load(std::memory_order_acquire);
    for (Slot& slot : mSlots) {
        if (slot.phase == 1 && cycles >= slot.closeAfterCycle) {
            // The callback no longer finds the port from its next cycle on. The count is read
            // after the port is taken away (both sequentially consistent): a cycle that still
            // had the port completes at most one count later, so two more counts mean it is
            // done with it, however long this thread was held up before the store.
            slot.port.store(nullptr, std::memory_order_seq_cst);
            slot.phase = 2;
            slot.closeAfterCycle = mCycles.load(std::memory_order_seq_cst) + 2;
            continue;
        }
        if (slot.phase == 2 && (cycles >= slot.closeAfterCycle || mServerGone.load())) {
            // ... and one that had it has finished with it.
            if (mClient != nullptr && !mServerGone.load()) {
                jack_port_unregister(mClient, slot.registered);
            }
            slot.registered = nullptr;
            slot.device.clear();
            slot.phase = 0;
            slot.handle.store(kNoMidiHandle, std::memory_order_relaxed);
            mClosing.fetch_sub(1);
        }
    }
}

void JackPlatform::waitCycles(uint64_t cycles, int milliseconds) const
{
    const uint64_t until = mCycles.load(std::memory_order_acquire) + cycles;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (mCycles.load(std::memory_order_acquire) < until &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void JackPlatform::takeMissedCycles(std::vector<uint64_t>& frames)
{
    uint64_t frame = 0;
    while (mMissedCycles.pop(frame)) {
        frames.push_back(frame);
    }
}

void JackPlatform::readPending()
{
    mWindowWake.drain();
    serverWent();
    if (mInputOverrun.exchange(false, std::memory_order_acq_rel)) {
        if (MidiPlatformSink* sink = mSink.load()) {
            sink->onInputOverrun();
        }
    }
    const uint64_t errors = sRealTimeErrors.load(std::memory_order_relaxed);
    if (errors != mRealTimeErrorsSeen) {
        Debug::print("JACK: %llu errors on the real-time thread\n",
                     static_cast<unsigned long long>(errors - mRealTimeErrorsSeen));
        mRealTimeErrorsSeen = errors;
    }
    finishClosing();
}

void JackPlatform::serverWent()
{
    if (mClient == nullptr || !mServerGone.load(std::memory_order_acquire)) {
        return;
    }
    Debug::print("JACK: the server went away: %s\n", mGoneReason.data());
    // Its ports went with it: the slots let go of them (nothing to unregister), and the
    // handles the window still holds find no slot any more.
    for (Slot& slot : mSlots) {
        slot.port.store(nullptr, std::memory_order_release);
        slot.maxEvent.store(0, std::memory_order_relaxed);
        slot.handle.store(kNoMidiHandle, std::memory_order_relaxed);
        slot.registered = nullptr;
        slot.device.clear();
        slot.phase = 0;
    }
    mClosing = 0;
    // Closed without jack_deactivate: see the destructor.
    jack_client_close(mClient);
    mClient = nullptr;
    mInputNames.clear();
    mOutputNames.clear();
    mLastRetry = steadyNowMicroseconds();
    mNotice = kServerWentNotice;
    devicesChanged();
}

void JackPlatform::retryServer()
{
    if (mClient != nullptr) {
        return;
    }
    const uint64_t now = steadyNowMicroseconds();
    if (mLastRetry != 0 && now - mLastRetry < kRetryMicroseconds) {
        return;
    }
    mLastRetry = now;
    if (openClient(true)) {
        Debug::print("JACK: a server answers again\n");
        mNotice = kServerBackNotice;
    }
}

std::string JackPlatform::takeNotice()
{
    serverWent();
    return std::exchange(mNotice, std::string());
}

std::string jackLongMessageRefusalForPort(const std::string& portName)
{
    if (portName.rfind("a2j:", 0) != 0) {
        return {};
    }
    return "The port " + portName +
           " belongs to a2jmidid's bridge, which drops the pieces of a firmware stream: the "
           "instrument would get none of it. Connect the instrument's interface through "
           "JACK's raw-MIDI driver (jackd -X alsarawmidi), or use the ALSA backend.";
}

std::string JackPlatform::longMessageRefusal(MidiHandle output, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load(std::memory_order_relaxed)) {
        return {};
    }
    if (std::string bridge = jackLongMessageRefusalForPort(slot->device); !bridge.empty()) {
        return bridge;
    }
    if (slot->maxEvent.load(std::memory_order_relaxed) == 0 && !mServerGone.load()) {
        // A port opened just now: the callback sees its buffer within a cycle or two.
        waitCycles(2, 100);
    }
    const size_t most = slot->maxEvent.load(std::memory_order_relaxed);
    if (most == 0 || most >= length) {
        return {};
    }
    // Each piece goes as one JACK MIDI event in one cycle: the server's MIDI buffers are too
    // small for it (a short period on a server that sizes them by the period).
    return "The JACK server cannot carry a firmware piece of " + std::to_string(length) +
           " bytes: at most " + std::to_string(most) +
           " bytes go in one event. Start the server with a longer period.";
}

bool JackPlatform::sendShort(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load(std::memory_order_relaxed) || mServerGone.load()) {
        return false;
    }
    return mLane->sendToHandle(output, bytes, length, 0);
}

bool JackPlatform::sendLong(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load(std::memory_order_relaxed) || mServerGone.load()) {
        return false;
    }
    return mLane->sendPiece(output, bytes, length);
}
