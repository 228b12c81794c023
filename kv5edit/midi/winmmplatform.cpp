/*
 * Runs MIDI ports on winmm through slots shared by three kinds of thread. The window's thread
 * opens and closes slots and hands outgoing messages to the lane. The lane's thread runs a pass
 * about every millisecond, which feeds queued input to the lane and sends what is due through
 * PassWriter. The drivers' callbacks just fill a slot's queues and set its flags. A slot's live
 * flag, raised once it is filled in and dropped before its device is stopped, tells the lane's
 * thread whether it may use it. Device numbers refer to the lists read by the last deviceCount.
 */
#include "midi/winmmplatform.h"

#include "midi/midiclock.h"
#include "midi/midimessage.h"
#include "midi/winmmcodec.h"
#include "ovcore/debug.h"

#include <chrono>
#include <cstring>
#include <span>
#include <utility>

namespace {

// At most this many devices of one direction are listed.
constexpr unsigned int kMostDevices = 255;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllNotesOff = 123;

constexpr const char* kNoPriorityNotice =
    "The MIDI thread runs without raised priority: the clock and timed notes may be late "
    "while the computer is busy.";

} // namespace

// Hands what the lane writes in one pass to winmm: a short message with midiOutShortMsg, a
// piece with midiOutLongMsg on the output's prepared buffer.
class WinMmPlatform::PassWriter final : public LaneWriter
{
public:
    explicit PassWriter(WinMmPlatform& platform) : mPlatform(platform) {}

    // The offset has no use here, as winmm sends at the moment of the call. One to three bytes fit
    // the packed word; other lengths, and a handle whose slot is not live, are turned down without
    // reaching the driver or counting as refused.
    bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length) override
    {
        (void)offset;
        Slot* slot = mPlatform.liveOutput(output);
        if (slot == nullptr || length == 0 || length > 3) {
            return false;
        }
        const WinMmHandle system = slot->system.load(std::memory_order_relaxed);
        return sent(*slot, mPlatform.mApi.outShortMsg(system, packShortMessage(bytes, length)));
    }

    bool writeTagged(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length,
                     uint8_t tag) override
    {
        // Other tags change nothing about how the bytes leave.
        if (tag != MidiLane::kTagPiece) {
            return write(output, offset, bytes, length);
        }
        Slot* slot = mPlatform.liveOutput(output);
        // The buffer goes again only once the driver has given it back.
        if (slot == nullptr || slot->prepared == 0 || length > slot->buffers[0].size() ||
            slot->pieceWithDriver.load(std::memory_order_acquire)) {
            return false;
        }
        WinMmHeader& header = slot->headers[0];
        std::memcpy(slot->buffers[0].data(), bytes, length);
        header.bufferLength = static_cast<uint32_t>(length);
        header.bytesRecorded = static_cast<uint32_t>(length);
        // Raised before the call, because the driver may report the piece done on its own thread
        // before outLongMsg returns; raised afterwards, the flag could overwrite that report and
        // block the output's later pieces.
        slot->pieceWithDriver.store(true, std::memory_order_release);
        const WinMmResult result =
            mPlatform.mApi.outLongMsg(slot->system.load(std::memory_order_relaxed), &header);
        // A refused piece brings no done message, so the flag is taken back here.
        if (result != kWinMmNoError) {
            slot->pieceWithDriver.store(false, std::memory_order_release);
        }
        return sent(*slot, result);
    }

    // A slot that is gone counts as handed back, so that nobody waits for a driver that will not
    // answer.
    bool pieceHandedBack(MidiHandle output) override
    {
        const Slot* slot = mPlatform.liveOutput(output);
        return slot == nullptr || !slot->pieceWithDriver.load(std::memory_order_acquire);
    }

private:
    // Sorts failures in two: a result that means the device went marks the port lost, which isLost
    // and deviceSetSignature show the window's thread; another, such as not ready, is just counted
    // for readPending to report, and the port stays in use.
    bool sent(Slot& slot, WinMmResult result)
    {
        if (result == kWinMmNoError) {
            return true;
        }
        if (winMmDeviceWent(result)) {
            slot.lost.store(true, std::memory_order_release);
        } else {
            mPlatform.mRefused.fetch_add(1, std::memory_order_relaxed);
        }
        return false;
    }

    WinMmPlatform& mPlatform;
};

// The thread starts last, when the lane and the slots are ready for its first pass. With runThread
// false no pass happens until runPass is called from outside.
WinMmPlatform::WinMmPlatform(WinMmApi& api, bool runThread)
    : mApi(api), mLane(std::make_unique<MidiLane>(1'000'000))
{
    for (Slot& slot : mSlots) {
        slot.platform = this;
    }
    if (runThread) {
        mThread = std::thread([this] { threadMain(); });
    }
}

// Takes the lane's thread down before touching a device, since notes are ended and handles closed
// from this thread and the two must not use one handle at once. With the thread joined, the waits
// in release return at once.
WinMmPlatform::~WinMmPlatform()
{
    mSink = nullptr;
    if (mThread.joinable()) {
        // Its last pass writes what the window handed over last.
        mStop.store(true, std::memory_order_release);
        mThread.join();
    }
    // Every open output ends its notes before any device goes.
    for (Slot& slot : mSlots) {
        if (slot.used && !slot.isInput.load()) {
            endNotes(slot);
        }
    }
    for (Slot& slot : mSlots) {
        if (slot.used) {
            // The notes were ended in the loop above, so release need not do it again.
            release(slot, false);
        }
    }
}

void WinMmPlatform::setSink(MidiPlatformSink* sink)
{
    mSink = sink;
}

// ---- The lane's thread and the drivers' callbacks ----

void WinMmPlatform::threadMain()
{
    bool highResolution = false;
    void* timer = mApi.createLaneTimer(highResolution);
    mHighResolution.store(highResolution);
    // Stored before the first pass is counted, so takeNotice can rely on it once mPasses is above
    // 0.
    mPriority.store(mApi.raiseThread());
    while (!mStop.load(std::memory_order_acquire)) {
        mApi.waitLaneTimer(timer, kWinMmPassMicroseconds);
        runPass(steadyNowMicroseconds());
    }
    // Picks up what was handed to the lane after the loop's last pass but before the stop was
    // seen.
    runPass(steadyNowMicroseconds());
    mApi.lowerThread();
    mApi.closeLaneTimer(timer);
}

void WinMmPlatform::inputCallback(WinMmHandle /*handle*/, unsigned int message, uintptr_t instance,
                                  uintptr_t param1, uintptr_t /*param2*/)
{
    // The driver's thread: the message is handed on, nothing else (winmm allows next to no
    // calls here, and the lane's thread does the rest).
    auto* slot = reinterpret_cast<Slot*>(instance);
    if (slot == nullptr) {
        return;
    }
    switch (message) {
    case kWinMmInputData:
        // A full queue drops the message and leaves a flag; readPending later tells the sink from
        // the window's side, as the driver's thread must not wait.
        if (!slot->incoming.push(static_cast<uint32_t>(param1))) {
            slot->overrun.store(true, std::memory_order_release);
        }
        break;
    case kWinMmInputLongData:
    case kWinMmInputLongError:
        // System exclusive the editor does not read: the buffer goes back to the driver
        // (from the lane's thread), so that a long message never stalls the input.
        if (!slot->closing.load(std::memory_order_acquire)) {
            (void)slot->returned.push(reinterpret_cast<WinMmHeader*>(param1));
        }
        break;
    case kWinMmInputClose:
        // A close that release did not ask for means the driver shut the device down; closing
        // tells the two apart.
        if (!slot->closing.load(std::memory_order_acquire)) {
            slot->lost.store(true, std::memory_order_release);
        }
        break;
    default:
        break;
    }
}

// Done gives the output's one long buffer back to PassWriter. A close message counts as a loss
// only while the window is not closing the port itself.
void WinMmPlatform::outputCallback(WinMmHandle /*handle*/, unsigned int message, uintptr_t instance,
                                   uintptr_t /*param1*/, uintptr_t /*param2*/)
{
    auto* slot = reinterpret_cast<Slot*>(instance);
    if (slot == nullptr) {
        return;
    }
    if (message == kWinMmOutputDone) {
        slot->pieceWithDriver.store(false, std::memory_order_release);
    } else if (message == kWinMmOutputClose && !slot->closing.load(std::memory_order_acquire)) {
        slot->lost.store(true, std::memory_order_release);
    }
}

// The lane thread's lookup. It reads live with acquire, which pairs with the release store in
// open, so the handle, the direction and the system handle read after it are those of the port now
// open.
WinMmPlatform::Slot* WinMmPlatform::liveOutput(MidiHandle handle)
{
    for (Slot& slot : mSlots) {
        if (slot.live.load(std::memory_order_acquire) &&
            slot.handle.load(std::memory_order_relaxed) == handle &&
            !slot.isInput.load(std::memory_order_relaxed)) {
            return &slot;
        }
    }
    return nullptr;
}

// One pass: collect input, return long buffers to their drivers, then let the lane work and write.
// mInputBuffer has no lock, so passes must not overlap; while the lane's thread runs, it is the
// one to call this.
void WinMmPlatform::runPass(uint64_t steadyMicroseconds)
{
    size_t count = 0;
    for (Slot& slot : mSlots) {
        if (!slot.live.load(std::memory_order_acquire) ||
            !slot.isInput.load(std::memory_order_relaxed)) {
            continue;
        }
        const MidiHandle handle = slot.handle.load(std::memory_order_relaxed);
        uint32_t packed = 0;
        // The room is checked before the pop, so when mInputBuffer is full the rest waits in the
        // slot's queue for the next pass instead of being lost. Messages are gathered slot by
        // slot, not sorted by time across inputs.
        while (count < mInputBuffer.size() && slot.incoming.pop(packed)) {
            const WinMmShortMessage message = winMmUnpack(packed);
            if (message.length == 0) {
                continue;
            }
            LaneInput& input = mInputBuffer[count++];
            input.offset = 0;
            input.handle = handle;
            input.bytes = message.bytes;
            input.length = message.length;
        }
        WinMmHeader* header = nullptr;
        const WinMmHandle system = slot.system.load(std::memory_order_relaxed);
        while (slot.returned.pop(header)) {
            (void)mApi.inAddBuffer(system, header);
        }
    }
    PassWriter writer(*this);
    mLane->process(winMmLaneCycle(steadyMicroseconds),
                   std::span<const LaneInput>(mInputBuffer.data(), count), writer);
    // Counted after the work is over: waitPasses reads this with acquire and may then take it that
    // the pass has let go of its slots.
    mPasses.fetch_add(1, std::memory_order_release);
}

// ---- The window's side ----

WinMmPlatform::DeviceTable WinMmPlatform::readDevices(MidiDirection direction)
{
    const bool inputs = direction == MidiDirection::input;
    const unsigned int count =
        std::min(inputs ? mApi.inGetNumDevs() : mApi.outGetNumDevs(), kMostDevices);
    DeviceTable table;
    table.names.resize(count);
    table.interfaces.resize(count);
    for (unsigned int device = 0; device < count; ++device) {
        const WinMmResult result = inputs ? mApi.inGetDevCapsW(device, table.names[device])
                                          : mApi.outGetDevCapsW(device, table.names[device]);
        if (result != kWinMmNoError) {
            table.names[device].clear();
            continue;
        }
        table.interfaces[device] =
            inputs ? mApi.inDeviceInterface(device) : mApi.outDeviceInterface(device);
    }
    return table;
}

void WinMmPlatform::listDevices(MidiDirection direction)
{
    DeviceTable table = readDevices(direction);
    const size_t count = table.names.size();
    std::vector<bool> unnamed(count, false);
    for (size_t device = 0; device < count; ++device) {
        if (table.names[device].empty()) {
            // Counted with no name: it takes nobody's " #2".
            unnamed[device] = true;
            table.names[device] = u"\x1F";
            table.interfaces[device].clear();
        }
    }
    std::vector<std::string> listed = winMmListedNames(table.names);
    std::vector<std::string> identities = winMmIdentities(table.names, table.interfaces);
    for (size_t device = 0; device < count; ++device) {
        if (unnamed[device]) {
            listed[device].clear();
            identities[device].clear();
        }
    }
    const bool inputs = direction == MidiDirection::input;
    (inputs ? mInputNames : mOutputNames) = std::move(listed);
    (inputs ? mInputIdentities : mOutputIdentities) = std::move(identities);
}

// Reads the devices afresh on each call; deviceName, deviceIdentity and open go by this result
// until the next one.
int WinMmPlatform::deviceCount(MidiDirection direction)
{
    listDevices(direction);
    return static_cast<int>(direction == MidiDirection::input ? mInputNames.size()
                                                              : mOutputNames.size());
}

bool WinMmPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    const std::vector<std::string>& names =
        direction == MidiDirection::input ? mInputNames : mOutputNames;
    if (device < 0 || device >= static_cast<int>(names.size()) ||
        names[static_cast<size_t>(device)].empty()) {
        return false;
    }
    name = names[static_cast<size_t>(device)];
    return true;
}

std::string WinMmPlatform::deviceIdentity(MidiDirection direction, int device)
{
    const std::vector<std::string>& identities =
        direction == MidiDirection::input ? mInputIdentities : mOutputIdentities;
    if (device < 0 || device >= static_cast<int>(identities.size())) {
        return {};
    }
    return identities[static_cast<size_t>(device)];
}

// Text to compare with an earlier one: a difference means devices or lost ports changed. It reads
// the devices directly and leaves the stored lists alone, so numbers already given out keep their
// meaning. It also reports pending overruns and refusals, which makes it more than a query.
std::string WinMmPlatform::deviceSetSignature()
{
    readPending();
    std::string signature;
    for (const MidiDirection direction : {MidiDirection::input, MidiDirection::output}) {
        const DeviceTable table = readDevices(direction);
        for (size_t device = 0; device < table.names.size(); ++device) {
            // With the device interface: twins that swapped numbers change it too.
            signature += (direction == MidiDirection::input ? "in:" : "out:") +
                         winMmUtf8(table.names[device]) + '|' +
                         winMmUtf8(table.interfaces[device]) + '\n';
        }
    }
    // A device that went and came back between two looks leaves the names as they were,
    // but not the ports that lost it.
    for (const Slot& slot : mSlots) {
        if (slot.used && slot.lost.load(std::memory_order_acquire)) {
            signature += "lost:" + std::to_string(slot.handle.load()) + '\n';
        }
    }
    return signature;
}

// The window's lookup goes by used, not live, so it also finds a port the lane's thread has let
// go. A released slot holds kNoMidiHandle, which is therefore ruled out first.
WinMmPlatform::Slot* WinMmPlatform::findSlot(MidiHandle handle)
{
    if (handle == kNoMidiHandle) {
        return nullptr;
    }
    for (Slot& slot : mSlots) {
        if (slot.used && slot.handle.load(std::memory_order_relaxed) == handle) {
            return &slot;
        }
    }
    return nullptr;
}

const WinMmPlatform::Slot* WinMmPlatform::findSlot(MidiHandle handle) const
{
    return const_cast<WinMmPlatform*>(this)->findSlot(handle);
}

// Fills a free slot step by step and shows it to the lane's thread at the end. A failure before
// that leaves used false, so the slot is free for the next open. The device number must come from
// the latest deviceCount.
MidiHandle WinMmPlatform::open(MidiDirection direction, int device)
{
    const bool isInput = direction == MidiDirection::input;
    std::string name;
    if (!deviceName(direction, device, name)) {
        return kNoMidiHandle;
    }
    Slot* free = nullptr;
    for (Slot& slot : mSlots) {
        if (!slot.used) {
            free = &slot;
            break;
        }
    }
    if (free == nullptr) {
        Debug::print("WinMM: no free port for %s\n", name.c_str());
        return kNoMidiHandle;
    }
    Slot& slot = *free;
    // Left from the slot's last device: the lane's thread has not looked at it since.
    uint32_t stale = 0;
    // Popping here is the lane thread's part otherwise; it may be done from this thread because
    // the slot is not live.
    while (slot.incoming.pop(stale)) {
    }
    WinMmHeader* staleHeader = nullptr;
    while (slot.returned.pop(staleHeader)) {
    }
    slot.overrun.store(false);
    slot.lost.store(false);
    slot.pieceWithDriver.store(false);
    // These flags are reset before the system's open, since the callback may run from then on and
    // a reset after it could wipe out what it reports.
    slot.closing.store(false);
    slot.isInput.store(isInput);
    slot.prepared = 0;
    slot.headers = {};

    WinMmHandle system = nullptr;
    // The driver hands this address back with each callback, so the slot must stay where it is as
    // long as the device is open.
    const auto instance = reinterpret_cast<uintptr_t>(&slot);
    const auto number = static_cast<unsigned int>(device);
    const WinMmResult result = isInput ? mApi.inOpen(&system, number, &inputCallback, instance)
                                       : mApi.outOpen(&system, number, &outputCallback, instance);
    if (result != kWinMmNoError || system == nullptr) {
        Debug::print("WinMM: %s cannot be opened (error %u)\n", name.c_str(), result);
        return kNoMidiHandle;
    }
    slot.system.store(system);
    if (isInput) {
        // Stops at the first buffer that cannot be prepared, so prepared counts the headers from
        // the front that release must unprepare. With none at all the input still opens and gives
        // short messages.
        for (size_t i = 0; i < kInputBuffers; ++i) {
            WinMmHeader& header = slot.headers[i];
            header.data = slot.buffers[i].data();
            header.bufferLength = static_cast<uint32_t>(slot.buffers[i].size());
            if (mApi.inPrepareHeader(system, &header) != kWinMmNoError) {
                break;
            }
            ++slot.prepared;
            (void)mApi.inAddBuffer(system, &header);
        }
    } else {
        WinMmHeader& header = slot.headers[0];
        header.data = slot.buffers[0].data();
        header.bufferLength = static_cast<uint32_t>(slot.buffers[0].size());
        if (mApi.outPrepareHeader(system, &header) == kWinMmNoError) {
            // While this is 0 the output still takes short messages, but sendLong and writeTagged
            // turn pieces down.
            slot.prepared = 1;
        } else {
            Debug::print("WinMM: %s takes no long messages\n", name.c_str());
        }
    }
    // A fresh number for each open, so a handle kept after its close does not reach the slot's
    // next device.
    const MidiHandle handle = mNextHandle++;
    slot.handle.store(handle);
    slot.device = name;
    slot.used = true;
    // Last of the slot's fields: the release store makes everything written above visible to the
    // lane's thread when it sees the slot live.
    slot.live.store(true, std::memory_order_release);
    if (isInput && mApi.inStart(system) != kWinMmNoError) {
        Debug::print("WinMM: %s does not start\n", name.c_str());
        // The slot is already live here, so it takes the full way down, with the waits for the
        // lane's thread.
        release(slot);
        return kNoMidiHandle;
    }
    return handle;
}

MidiHandle WinMmPlatform::openInput(int device)
{
    return open(MidiDirection::input, device);
}

MidiHandle WinMmPlatform::openOutput(int device)
{
    return open(MidiDirection::output, device);
}

// An unknown or already closed handle is passed over, so closing twice does no harm.
void WinMmPlatform::close(MidiHandle handle)
{
    if (Slot* slot = findSlot(handle)) {
        release(*slot);
    }
}

// Blocks the window's thread until the lane's thread has finished that many more passes, or the
// deadline is reached. Without a thread there is nobody to wait for, and waiting would just run
// out the two seconds.
void WinMmPlatform::waitPasses(uint64_t passes) const
{
    if (!mThread.joinable()) {
        return;
    }
    const uint64_t until = mPasses.load(std::memory_order_acquire) + passes;
    // A pass every millisecond: two seconds is a thread held up by the system, not slow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (mPasses.load(std::memory_order_acquire) < until &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sends All Notes Off on the 16 channels, status B0 to BF, straight to the driver and past the
// lane. It therefore needs the lane's thread to be done with the slot: release waits for that, the
// destructor joins the thread first.
void WinMmPlatform::endNotes(Slot& slot)
{
    const WinMmHandle system = slot.system.load();
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t message[3] = {static_cast<uint8_t>(kControlChange | channel), kAllNotesOff,
                                    0};
        (void)mApi.outShortMsg(system, packShortMessage(message, 3));
    }
}

// Takes a port down in an order that matters: the lane's thread lets go, closing is set, the
// driver gives its buffers back, they are unprepared, and the handle is closed. winmm refuses to
// unprepare a buffer it still has queued. Results are ignored, since the device may be gone
// already and the slot has to be freed either way.
void WinMmPlatform::release(Slot& slot, bool endingNotes)
{
    const bool isInput = slot.isInput.load();
    if (slot.live.load()) {
        // What the window handed over before now still goes out; then the lane's thread
        // lets the slot go and has finished with it two passes later.
        waitPasses(1);
        slot.live.store(false, std::memory_order_release);
        // If 500 passes are counted now, this waits for 502: pass 501 may have begun while the
        // slot was live, but 502 begins after the flag fell and skips it.
        waitPasses(2);
    }
    // Set before the reset and the close, so the callback neither queues the buffers the reset
    // gives back nor takes the close for a lost device.
    slot.closing.store(true, std::memory_order_release);
    const WinMmHandle system = slot.system.load();
    if (isInput) {
        (void)mApi.inStop(system);
        (void)mApi.inReset(system); // gives every buffer back
        for (size_t i = 0; i < slot.prepared; ++i) {
            (void)mApi.inUnprepareHeader(system, &slot.headers[i]);
        }
        (void)mApi.inClose(system);
    } else {
        if (endingNotes) {
            endNotes(slot);
        }
        (void)mApi.outReset(system); // gives a piece still with the driver back
        if (slot.prepared != 0) {
            (void)mApi.outUnprepareHeader(system, &slot.headers[0]);
        }
        (void)mApi.outClose(system);
    }
    slot.prepared = 0;
    slot.system.store(nullptr);
    slot.handle.store(kNoMidiHandle);
    // From here open may take the slot again; lost and overrun keep their values until then, but
    // are not looked at while used is false.
    slot.used = false;
    slot.device.clear();
}

// False for a handle that is not open as well, so it does not tell whether the handle is valid.
bool WinMmPlatform::isLost(MidiHandle handle) const
{
    const Slot* slot = findSlot(handle);
    return slot != nullptr && slot->lost.load(std::memory_order_acquire);
}

// Hands the message to the lane, and a later pass sends it. A true result thus says nothing about
// the driver, whose refusal shows up in the refused count or as a lost port.
bool WinMmPlatform::sendShort(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load() || slot->lost.load()) {
        return false;
    }
    return mLane->sendToHandle(output, bytes, length, 0);
}

// As sendShort, but the output also needs its prepared buffer. The driver holds one piece per
// output at a time; pieceHandedBack tells the lane when the next may go.
bool WinMmPlatform::sendLong(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load() || slot->lost.load() || slot->prepared == 0) {
        return false;
    }
    return mLane->sendPiece(output, bytes, length);
}

// Brings to the window's side what the other threads could only note down: input overruns for the
// sink, refused messages for the debug output.
void WinMmPlatform::readPending()
{
    bool overrun = false;
    for (Slot& slot : mSlots) {
        // The exchange clears the flag as it reads it, so an overrun that comes in afterwards is
        // kept for the next call. The loop goes on after a hit, so several inputs make one report.
        if (slot.used && slot.overrun.exchange(false, std::memory_order_acq_rel)) {
            overrun = true;
        }
    }
    if (overrun) {
        if (MidiPlatformSink* sink = mSink.load()) {
            sink->onInputOverrun();
        }
    }
    // The count only grows, and the difference is what is new: 5 seen and 8 now prints 3.
    const uint64_t refused = mRefused.load(std::memory_order_relaxed);
    if (refused != mRefusedSeen) {
        Debug::print("WinMM: %llu messages refused by a driver\n",
                     static_cast<unsigned long long>(refused - mRefusedSeen));
        mRefusedSeen = refused;
    }
}

// Gives a notice once: the exchange leaves an empty string behind, which is also the answer when
// there is nothing to tell.
std::string WinMmPlatform::takeNotice()
{
    // Waits for a counted pass, because before it the thread may not have stored its priority yet.
    // Without a thread the question does not arise.
    if (!mPriorityTold && mThread.joinable() && mPasses.load() > 0) {
        mPriorityTold = true;
        if (mPriority.load() == WinMmPriority::none) {
            Debug::print("WinMM: the MIDI thread runs without raised priority\n");
            mNotice = kNoPriorityNotice;
        }
    }
    return std::exchange(mNotice, std::string());
}
