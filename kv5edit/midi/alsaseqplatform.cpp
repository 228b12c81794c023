/*
 * Opens one ALSA sequencer client and manages the application's ports on it from the window's
 * thread: listing devices, opening and closing ports, queuing sends and taking in what the lane's
 * thread has noticed. An open device lives in a slot, whose atomic fields are filled first and
 * then published through its live flag. Sends are checked here and handed to the lane. In the
 * other direction notices, flags and drop counters come back, and readPending turns them into lost
 * slots and calls to the sink. Closing is spread over completed passes, so a port goes only when
 * no pass can still be using it.
 */
#include "midi/alsaseqplatform.h"

#include "midi/alsaseqschedule.h"
#include "ovcore/debug.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

// Below the audio servers' own threads (JACK and PipeWire run theirs higher), above
// everything that is not real-time; within what the usual "audio" group limits allow.
constexpr int kThreadPriority = 20;

} // namespace

// Sets up in the order of need: the handle, the client number, the announce port, the queue, the
// lane, and the thread last, because the thread works with all of them. Only a failed open ends
// the setup early; that leaves mSeq and mLane null, and the methods that reach the sequencer check
// for it. A missing announce port, input room or queue is reported and worked around.
AlsaSeqPlatform::AlsaSeqPlatform(AlsaSeqApi& api, bool runThread, const std::string& clientName)
    : mApi(api)
{
    const int opened = mApi.open(&mSeq);
    // A call that reports success but leaves no handle counts as a failure too, and is given
    // ENODEV so that openError has a text.
    if (opened < 0 || mSeq == nullptr) {
        mSeq = nullptr;
        mOpenError = snd_strerror(opened < 0 ? opened : -ENODEV);
        Debug::print("ALSA: the sequencer cannot be opened: %s\n", mOpenError.c_str());
        return;
    }
    mApi.setClientName(mSeq, clientName.c_str());
    mClient = mApi.clientId(mSeq);
    if (mApi.setInputRoom(mSeq, kInputRoom) < 0) {
        Debug::print("ALSA: no room for %zu incoming events; the kernel's default stays\n",
                     kInputRoom);
    }
    // Learns of devices coming and going from the system's announce port; without it the
    // window checks the device set every second.
    mAnnouncePort =
        mApi.createPort(mSeq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                        SND_SEQ_PORT_TYPE_APPLICATION);
    if (mAnnouncePort < 0 || mApi.connectFrom(mSeq, mAnnouncePort, SND_SEQ_CLIENT_SYSTEM,
                                              SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        Debug::print("ALSA: no notices of devices coming and going: the device list is "
                     "checked every second\n");
        mNeedsPolling = true;
    }
    mSequencerDescriptor = mApi.pollDescriptor(mSeq);
    mQueue = mApi.startQueue(mSeq);
    if (mQueue < 0) {
        Debug::print("ALSA: no queue of its own: timed messages leave when the MIDI thread "
                     "wakes\n");
        // Any error code becomes -1, the one value that stands for no queue; the destructor frees
        // a queue only from 0 up.
        mQueue = -1;
    }
    mLane = std::make_unique<MidiLane>(1'000'000);
    // Two wake-ups in opposite directions: the first tells the window that the lane has something
    // for it, the second gets the lane's thread out of its sleep when the window has queued a
    // command.
    mLane->setWake(&AlsaSeqPlatform::wakeWindow, this);
    mLane->setCommandWake(&AlsaSeqPlatform::wakeLane, this);
    if (runThread) {
        mThread = std::thread(&AlsaSeqPlatform::threadMain, this);
        sched_param parameter{};
        parameter.sched_priority = std::min(kThreadPriority, sched_get_priority_max(SCHED_FIFO));
        // pthread_setschedparam returns 0 on success and an error number otherwise, without
        // touching errno. A refusal is not fatal: the thread goes on at normal priority with a
        // longer lookahead.
        priorityGranted(pthread_setschedparam(mThread.native_handle(), SCHED_FIFO, &parameter) ==
                        0);
    }
}

// Chooses how far ahead the passes write and whether the user gets a hint. The lookahead is atomic
// because the thread is already running when the constructor calls this; the notice text is for
// the window and waits there until takeNotice moves it out.
void AlsaSeqPlatform::priorityGranted(bool granted)
{
    mLookahead.store(granted ? kAlsaLookaheadMicroseconds : kAlsaLookaheadWithoutPriorityMicroseconds,
                     std::memory_order_relaxed);
    if (granted) {
        mTimingNotice.clear();
        return;
    }
    Debug::print("ALSA: the MIDI thread runs without real-time priority\n");
    mTimingNotice =
        "MIDI runs without real-time priority, so the clock and songs are sent further ahead. "
        "For tighter timing, allow it: add your user to the \"audio\" group (with a line such "
        "as \"@audio - rtprio 95\" in /etc/security/limits.d/audio.conf) and log in again.";
}

// Takes things down in the reverse order of their use. The sink goes first so that nothing is
// reported to it any more, then the thread is joined, and only then are the ports, the queue and
// the handle given back, since a pass may use them until the join returns.
AlsaSeqPlatform::~AlsaSeqPlatform()
{
    mSink = nullptr;
    if (mThread.joinable()) {
        // The flag is set before the wake-up, so the thread finds it when it comes out of its
        // sleep; the other way round it could go back to sleep and the join would hang.
        mStop.store(true, std::memory_order_release);
        wakeLane(this);
        mThread.join();
    }
    if (mSeq != nullptr) {
        for (Slot& slot : mSlots) {
            // Slots that are still closing count as used as well. Their ports can go at once here,
            // with no passes to wait for, because the thread has ended.
            if (slot.used) {
                mApi.deletePort(mSeq, slot.ownPort.load());
            }
        }
        if (mQueue >= 0) {
            mApi.freeQueue(mSeq, mQueue);
        }
        if (mAnnouncePort >= 0) {
            mApi.deletePort(mSeq, mAnnouncePort);
        }
        mApi.close(mSeq);
        mSeq = nullptr;
    }
}

void AlsaSeqPlatform::setSink(MidiPlatformSink* sink)
{
    mSink = sink;
}

// Static, since the lane takes a plain function with a context pointer. The signal makes the
// descriptor from pollDescriptor readable, which leads the window to readPending.
void AlsaSeqPlatform::wakeWindow(void* self)
{
    static_cast<AlsaSeqPlatform*>(self)->mWindowWake.signal();
}

// ---- The window's side ----

std::vector<AlsaSeqPlatform::Address> AlsaSeqPlatform::listPorts(MidiDirection direction)
{
    std::vector<Address> addresses;
    if (mSeq == nullptr) {
        return addresses;
    }
    const bool forInput = direction == MidiDirection::input;
    std::vector<AlsaPortEntry> listed;
    for (AlsaPortEntry& entry : mApi.listPorts(mSeq)) {
        if (alsaPortIsListed(forInput, entry.client, mClient, entry.capability, entry.direction)) {
            listed.push_back(std::move(entry));
        }
    }
    // The names are made for the filtered list as a whole and stay in step with it: names[i]
    // belongs to listed[i].
    const std::vector<std::string> names =
        alsaListedNames(listed, [this](int card) { return mApi.cardLongName(card); });
    for (size_t i = 0; i < listed.size(); ++i) {
        addresses.push_back({names[i], listed[i].client, listed[i].port,
                             (listed[i].type & SND_SEQ_PORT_TYPE_HARDWARE) != 0});
    }
    return addresses;
}

// The index counts in the list of the last deviceCount for that direction, as in deviceName,
// deviceIdentity and open. Before the first deviceCount the list is empty and every index is out
// of range.
bool AlsaSeqPlatform::isHardwareDevice(MidiDirection direction, int device)
{
    const std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    return device >= 0 && device < static_cast<int>(list.size()) &&
           list[static_cast<size_t>(device)].hardware;
}

// Reads the devices afresh and replaces the stored list, so indexes obtained earlier for this
// direction may now mean another device. Ports already open are not affected: their slots keep
// their own copy of the address.
int AlsaSeqPlatform::deviceCount(MidiDirection direction)
{
    finishClosing();
    std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    list = listPorts(direction);
    return static_cast<int>(list.size());
}

bool AlsaSeqPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    const std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    if (device < 0 || device >= static_cast<int>(list.size())) {
        return false;
    }
    name = list[static_cast<size_t>(device)].name;
    return true;
}

std::string AlsaSeqPlatform::deviceIdentity(MidiDirection direction, int device)
{
    const std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    if (device < 0 || device >= static_cast<int>(list.size())) {
        return {};
    }
    const Address& address = list[static_cast<size_t>(device)];
    return std::to_string(address.client) + ':' + std::to_string(address.port);
}

// Asks the sequencer who is subscribed to the device's port behind an open output and names
// everyone but this client. An input, an unknown handle or one that is closing gives an empty
// list.
std::vector<std::string> AlsaSeqPlatform::otherSenders(MidiHandle output)
{
    std::vector<std::string> names;
    const Slot* slot = findSlot(output);
    if (mSeq == nullptr || slot == nullptr || slot->isInput.load(std::memory_order_relaxed)) {
        return names;
    }
    const AlsaOpenPort open = openPortOf(*slot);
    const std::vector<snd_seq_addr_t> senders = mApi.sendersTo(mSeq, open.device);
    if (senders.empty()) {
        return names;
    }
    const std::vector<AlsaPortEntry> ports = mApi.listPorts(mSeq);
    for (const snd_seq_addr_t& sender : senders) {
        if (sender.client == mClient) {
            continue;
        }
        // The numbers, such as "130:0", stand in when the sender's port is not in the listing, for
        // example because it vanished between the two requests.
        std::string name = std::to_string(sender.client) + ':' + std::to_string(sender.port);
        for (const AlsaPortEntry& port : ports) {
            if (port.client == sender.client && port.port == sender.port) {
                name = port.clientName + ':' + port.portName;
                break;
            }
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Builds a text to compare with an earlier one: an input A and an output B give "in:A", then
// "out:B", each ending in a newline. It lists the ports anew but leaves mInputs and mOutputs
// alone, so a check between deviceCount and open does not shift the indexes.
std::string AlsaSeqPlatform::deviceSetSignature()
{
    std::string signature;
    for (const Address& address : listPorts(MidiDirection::input)) {
        signature += "in:" + address.name + '\n';
    }
    for (const Address& address : listPorts(MidiDirection::output)) {
        signature += "out:" + address.name + '\n';
    }
    return signature;
}

// Finds only slots that are fully open. Once close has moved a slot out of phase 0 its handle is
// unknown to sends, isLost and a second close, although the port still exists. A lost slot is
// still found, because it has to be closed.
AlsaSeqPlatform::Slot* AlsaSeqPlatform::findSlot(MidiHandle handle)
{
    if (handle == kNoMidiHandle) {
        return nullptr;
    }
    for (Slot& slot : mSlots) {
        if (slot.used && slot.phase == 0 && slot.handle.load(std::memory_order_relaxed) == handle) {
            return &slot;
        }
    }
    return nullptr;
}

// The cast is harmless: the search changes nothing, and the result is const again.
const AlsaSeqPlatform::Slot* AlsaSeqPlatform::findSlot(MidiHandle handle) const
{
    return const_cast<AlsaSeqPlatform*>(this)->findSlot(handle);
}

int AlsaSeqPlatform::ownPort(MidiHandle handle) const
{
    const Slot* slot = findSlot(handle);
    return slot != nullptr ? slot->ownPort.load() : -1;
}

// Copies the slot's addresses into the plain form the notice and subscription checks take. Relaxed
// loads are enough on the window's thread, which wrote these values itself.
AlsaOpenPort AlsaSeqPlatform::openPortOf(const Slot& slot) const
{
    AlsaOpenPort open;
    open.ownClient = mClient;
    open.ownPort = slot.ownPort.load(std::memory_order_relaxed);
    open.device.client =
        static_cast<unsigned char>(slot.deviceClient.load(std::memory_order_relaxed));
    open.device.port = static_cast<unsigned char>(slot.devicePort.load(std::memory_order_relaxed));
    open.isInput = slot.isInput.load(std::memory_order_relaxed);
    return open;
}

// Creates a port, subscribes it to the device and only then fills a slot, so a failure on the way
// leaves the slot free. The finishClosing at the start may release a slot that this call can then
// take.
MidiHandle AlsaSeqPlatform::open(MidiDirection direction, int device)
{
    finishClosing();
    const bool isInput = direction == MidiDirection::input;
    const std::vector<Address>& list = isInput ? mInputs : mOutputs;
    if (mSeq == nullptr || device < 0 || device >= static_cast<int>(list.size())) {
        return kNoMidiHandle;
    }
    const Address& address = list[static_cast<size_t>(device)];
    Slot* slot = nullptr;
    for (Slot& candidate : mSlots) {
        if (!candidate.used) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        Debug::print("ALSA: no free port for %s\n", address.name.c_str());
        return kNoMidiHandle;
    }
    // Named by its role and visible to patchbays, which list it with its connection and
    // may connect more to it.
    const unsigned int capabilities =
        isInput ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    // The name holds for one port only. A moved-from string has no specified content, hence the
    // explicit clear.
    std::string portName = std::move(mNextPortName);
    mNextPortName.clear();
    if (portName.empty()) {
        portName = isInput ? "MIDI In" : "MIDI Out";
    }
    const int ownPort =
        mApi.createPort(mSeq, portName.c_str(), capabilities,
                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (ownPort < 0) {
        Debug::print("ALSA: no port for %s: %s\n", address.name.c_str(), snd_strerror(ownPort));
        return kNoMidiHandle;
    }
    // The direction is seen from this client: an input is fed from the device's port, an output
    // feeds it.
    const int connected = isInput ? mApi.connectFrom(mSeq, ownPort, address.client, address.port)
                                  : mApi.connectTo(mSeq, ownPort, address.client, address.port);
    if (connected < 0) {
        Debug::print("ALSA: %s cannot be connected: %s\n", address.name.c_str(),
                     snd_strerror(connected));
        mApi.deletePort(mSeq, ownPort);
        return kNoMidiHandle;
    }
    // Each open takes a new number, so an old handle does not match when its slot is used for
    // another device.
    const MidiHandle handle = mNextHandle++;
    slot->used = true;
    slot->lost = false;
    slot->device = address.name;
    slot->phase = 0;
    slot->handle.store(handle, std::memory_order_relaxed);
    slot->isInput.store(isInput, std::memory_order_relaxed);
    slot->ownPort.store(ownPort, std::memory_order_relaxed);
    slot->deviceClient.store(address.client, std::memory_order_relaxed);
    slot->devicePort.store(address.port, std::memory_order_relaxed);
    // The release store comes last: a thread that sees live as true with an acquire load also sees
    // the handle and addresses stored above.
    slot->live.store(true, std::memory_order_release);
    return handle;
}

MidiHandle AlsaSeqPlatform::openInput(int device)
{
    return open(MidiDirection::input, device);
}

MidiHandle AlsaSeqPlatform::openOutput(int device)
{
    return open(MidiDirection::output, device);
}

void AlsaSeqPlatform::close(MidiHandle handle)
{
    Slot* slot = findSlot(handle);
    if (slot == nullptr) {
        return;
    }
    // Whatever was handed over for this port before now is written in the passes that run
    // next; the port leaves after them (finishClosing), without the window waiting.
    slot->phase = 1;
    // The counter holds completed passes. With 10 completed, the 11th may already be under way and
    // past the point of taking new sends; the 12th is the first sure to start after this call, so
    // 12 is the count to wait for.
    slot->closeAfterPass = mPasses.load(std::memory_order_acquire) + 2;
    mClosing.fetch_add(1);
    finishClosing();
}

// Moves closing slots on as far as the completed passes allow, and never waits. For a close at
// pass 10: from 12 on the slot is no longer live, and if that is noticed at 12, the port is
// deleted from 14 on. A call that comes later only delays the steps. It costs one load when
// nothing is closing.
void AlsaSeqPlatform::finishClosing()
{
    if (mClosing.load() == 0) {
        return;
    }
    const uint64_t passes = mPasses.load(std::memory_order_acquire);
    for (Slot& slot : mSlots) {
        if (slot.phase == 1 && passes >= slot.closeAfterPass) {
            // The lane's thread no longer finds the port from its next pass on...
            slot.live.store(false, std::memory_order_release);
            slot.phase = 2;
            slot.closeAfterPass = passes + 2;
        }
        // Cannot follow in the same call as the step above, which has just set the limit two
        // passes beyond the count read at the start.
        if (slot.phase == 2 && passes >= slot.closeAfterPass) {
            // ... and a pass that had it has finished with it: the port number may be used
            // again.
            mApi.deletePort(mSeq, slot.ownPort.load(std::memory_order_relaxed));
            slot.used = false;
            slot.lost = false;
            slot.device.clear();
            slot.phase = 0;
            slot.handle.store(kNoMidiHandle, std::memory_order_relaxed);
            slot.ownPort.store(-1, std::memory_order_relaxed);
            mClosing.fetch_sub(1);
        }
    }
}

// Marks open slots whose subscription is gone. Lost is final for a slot: a connection that comes
// back does not clear it, only closing and opening again does.
void AlsaSeqPlatform::checkSubscriptions()
{
    // Notices were lost: whether each open port still has its device is asked directly.
    for (Slot& slot : mSlots) {
        if (!slot.used || slot.phase != 0 || slot.lost) {
            continue;
        }
        const AlsaOpenPort open = openPortOf(slot);
        snd_seq_addr_t own{};
        own.client = static_cast<unsigned char>(mClient);
        own.port = static_cast<unsigned char>(open.ownPort);
        // A subscription runs from sender to receiver, so the two addresses change places: the
        // device sends to an input, the own port sends to an output.
        const bool connected = open.isInput ? mApi.isConnected(mSeq, open.device, own)
                                            : mApi.isConnected(mSeq, own, open.device);
        if (!connected) {
            slot.lost = true;
            Debug::print("ALSA: %s is no longer connected\n", slot.device.c_str());
        }
    }
}

// The window calls this when the wake-up descriptor is readable. It first brings the slots up to
// date from notices and flags, then logs new drops, and calls the sink last, so a sink that asks
// isLost from its callback gets the new state.
void AlsaSeqPlatform::readPending()
{
    // Drained before anything is read: a signal that arrives during the work below then stays
    // pending and brings another call, whereas draining at the end could swallow it.
    mWindowWake.drain();
    finishClosing();
    if (mSeq == nullptr) {
        return;
    }
    bool changed = false;
    AlsaNotice notice;
    while (mNotices.pop(notice)) {
        changed = alsaNoticeChangesDevices(notice, mClient) || changed;
        for (Slot& slot : mSlots) {
            if (slot.used && slot.phase == 0 && !slot.lost &&
                alsaNoticeLosesPort(notice, openPortOf(slot))) {
                // Gone, even if a device of the same name is back by the time the window
                // looks: its subscription went with it. The device manager closes the port
                // and opens the device again.
                slot.lost = true;
                changed = true;
                Debug::print("ALSA: %s went away\n", slot.device.c_str());
            }
        }
    }
    // Reading and clearing is one step, so a loss flagged just afterwards is kept for the next
    // call.
    if (mNoticesLost.exchange(false)) {
        checkSubscriptions();
        changed = true;
    }
    const bool overrun = mOverrun.exchange(false);
    if (overrun) {
        Debug::print("ALSA: incoming MIDI overflowed the sequencer's input pool: events were "
                     "lost\n");
        // Notices arrive on the same client as the MIDI input, so some of the lost events may have
        // been notices of a device leaving.
        checkSubscriptions();
    }
    // The order must match DropReason, whose values index this table and both counter arrays.
    static constexpr const char* kDropped[kDropReasons] = {
        "ALSA: %llu messages dropped: a receiver did not keep up\n",
        "ALSA: %llu messages dropped: no room in the sequencer's pool\n",
        "ALSA: %llu messages dropped: the sequencer refused them\n",
    };
    for (size_t why = 0; why < kDropReasons; ++why) {
        // The counters only get read here, never reset; the difference is what is reported. With 5
        // reported and 8 counted now, the line says 3.
        const uint64_t count = mDropped[why].load(std::memory_order_relaxed);
        if (count != mReportedDropped[why]) {
            Debug::print(kDropped[why],
                         static_cast<unsigned long long>(count - mReportedDropped[why]));
            mReportedDropped[why] = count;
        }
    }
    // Loaded once, so the check and both calls use the same pointer. Without a sink the slots and
    // counters above have still been updated.
    MidiPlatformSink* sink = mSink.load();
    if (sink == nullptr) {
        return;
    }
    if (overrun) {
        sink->onInputOverrun();
    }
    if (changed) {
        sink->onDevicesChanged();
    }
}

bool AlsaSeqPlatform::isLost(MidiHandle handle) const
{
    const Slot* slot = findSlot(handle);
    return slot != nullptr && slot->lost;
}

// Queues a short message for the lane. The event is built only to find out whether the bytes form
// a valid message and is then dropped; the lane gets the raw bytes. The slot check also covers a
// sequencer that did not open: without one no slot exists, so mLane is not touched while null.
bool AlsaSeqPlatform::sendShort(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    if (slot == nullptr || slot->isInput.load(std::memory_order_relaxed) || slot->lost ||
        !alsaBytesToEvent(bytes, length, event)) {
        return false; // the lane's thread could not send it either
    }
    return mLane->sendToHandle(output, bytes, length, 0);
}

bool AlsaSeqPlatform::sendLong(MidiHandle output, const uint8_t* bytes, size_t length)
{
    const Slot* slot = findSlot(output);
    if (slot == nullptr || slot->isInput.load(std::memory_order_relaxed) || slot->lost) {
        return false;
    }
    // A piece of exactly the limit still passes. A longer one is refused whole, not split, so the
    // caller has to cut long messages into pieces itself.
    if (length > kAlsaMaxSysexPiece) {
        Debug::print("ALSA: a piece of %zu bytes is refused: at most %zu go as one event\n", length,
                     kAlsaMaxSysexPiece);
        return false;
    }
    return mLane->sendPiece(output, bytes, length);
}
