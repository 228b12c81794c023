/*
 * Plays the multimedia MIDI driver for the WinMM backend and lets a test plug devices, feed input
 * and read back what was sent. Devices sit in one list per direction, where the position is the
 * device number, while a serial ties each open handle to its device however the numbers shift.
 * Input goes from the test through the handle's callback to the backend; output goes from the
 * table's send calls into the handle's own record, which the test reads by serial. Handles stay
 * stored after close or unplug, so those records and the raw pointers outlive both. Callbacks run
 * with the mutex released, because a callback may call straight back into the table.
 */
#pragma once
// Windows multimedia MIDI in memory behind the WinMM backend's table of calls, as winmm and
// its drivers behave where the backend depends on it: device numbers that close up when a
// device is unplugged, a handle that is dead from then on (its sends refused as from a driver
// that went), an open another program's hold refuses, the driver's callback with input and
// with a long buffer given back (at once, or when the test says), and buffers that must be
// prepared. Every message an output sends is kept per device with the fake time it was sent
// at. The lane thread's timer sleeps for real (a thread test runs it).
#include "midi/midimessage.h"
#include "midi/midiplatform.h"
#include "midi/winmmapi.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FakeWinMm final : public WinMmApi
{
public:
    struct Sent
    {
        std::vector<uint8_t> bytes;
        bool isLong = false;
        // Copied from mNow at the moment of the send call, so it moves only when the test moves
        // mNow.
        uint64_t time = 0;
    };
    struct Device
    {
        std::u16string name;
        std::u16string interface; // empty: the driver names none
        int serial = 0;           // the device itself, whatever its number
        // Checked at each open; anything but kWinMmNoError is returned to the caller and no handle
        // is made.
        WinMmResult openResult = kWinMmNoError;
    };

    // ---- Scripting ----
    int plug(MidiDirection direction, const std::u16string& name,
             const std::u16string& interface = {}, int serial = 0)
    {
        std::lock_guard lock(mMutex);
        // A serial of 0 takes the next from the counter; a given one is used as it is and leaves
        // the counter alone. Giving an input and an output the same serial makes them one device:
        // if plugging the input returned 1, plugging the output with 1 lets unplug(1) remove both.
        Device device{name, interface, serial != 0 ? serial : ++mLastSerial, kWinMmNoError};
        list(direction).push_back(device);
        return device.serial;
    }
    // The device goes: the numbers after it close up, and its open handles are dead. A
    // driver that says so closes them (MIM_CLOSE, MOM_CLOSE on the callback); others leave
    // it to the sends to find out.
    void unplug(int serial, bool driverCloses = false)
    {
        // Filled under the lock and called after it, since the close callback may enter the table,
        // which takes the same mutex.
        std::vector<Handle*> closed;
        {
            std::lock_guard lock(mMutex);
            for (std::vector<Device>* devices : {&mInputs, &mOutputs}) {
                std::erase_if(*devices, [serial](const Device& d) { return d.serial == serial; });
            }
            for (const auto& handle : mHandles) {
                if (handle->serial == serial && handle->open) {
                    // Dead is not closed: open stays true, so openCount still counts the handle
                    // until the backend closes it, while starts and sends get kWinMmNoDriver.
                    handle->dead = true;
                    if (driverCloses) {
                        closed.push_back(handle.get());
                    }
                }
            }
        }
        for (Handle* handle : closed) {
            handle->callback(handle, handle->input ? kWinMmInputClose : kWinMmOutputClose,
                             handle->instance, 0, 0);
        }
    }
    // Matches by serial in both lists, so an input and output sharing one are refused together.
    // Handles already open are untouched, and kWinMmNoError lets the device open again.
    void refuseOpen(int serial, WinMmResult result)
    {
        std::lock_guard lock(mMutex);
        for (std::vector<Device>* devices : {&mInputs, &mOutputs}) {
            for (Device& device : *devices) {
                if (device.serial == serial) {
                    device.openResult = result;
                }
            }
        }
    }
    // What the device got, in order.
    std::vector<Sent> sentTo(int serial) const
    {
        std::lock_guard lock(mMutex);
        std::vector<Sent> sent;
        // Closed and dead handles count too, so a test can read what was sent before an unplug or
        // a reopen. The result runs handle by handle in the order they were opened; messages of
        // two handles open at once are grouped, not interleaved by time.
        for (const auto& handle : mHandles) {
            if (handle->serial == serial) {
                sent.insert(sent.end(), handle->sent.begin(), handle->sent.end());
            }
        }
        return sent;
    }
    // How many handles are open on the device now.
    int openCount(int serial) const
    {
        std::lock_guard lock(mMutex);
        int count = 0;
        for (const auto& handle : mHandles) {
            count += handle->serial == serial && handle->open ? 1 : 0;
        }
        return count;
    }
    // A short message arrives on every open, started input of the device (the driver's
    // callback, on the caller's thread).
    void receive(int serial, const std::vector<uint8_t>& bytes)
    {
        // The list is a snapshot made under the lock and then released, so the callback is free to
        // open, close or send.
        for (Handle* handle : openHandles(serial, true)) {
            if (handle->started) {
                handle->callback(handle, kWinMmInputData, handle->instance,
                                 packShortMessage(bytes.data(), bytes.size()), 0);
            }
        }
    }
    // A system-exclusive message arrives: the oldest buffer added comes back filled.
    // false when the input had no buffer.
    bool receiveLong(int serial, const std::vector<uint8_t>& bytes)
    {
        for (Handle* handle : openHandles(serial, true)) {
            WinMmHeader* header = nullptr;
            {
                std::lock_guard lock(mMutex);
                if (!handle->started || handle->buffers.empty()) {
                    // Ends the whole call at the first open input that is stopped or has no
                    // buffer; a later handle on the same device is not tried.
                    return false;
                }
                header = handle->buffers.front();
                // Taken off the queue before the callback, so that the callback can add the same
                // buffer again and have it go to the back.
                handle->buffers.pop_front();
            }
            // A message longer than the buffer is cut: 300 bytes into a buffer of 256 record 256,
            // and the other 44 are dropped rather than carried into the next buffer.
            header->bytesRecorded =
                static_cast<uint32_t>(std::min<size_t>(bytes.size(), header->bufferLength));
            std::copy_n(bytes.begin(), header->bytesRecorded, header->data);
            // The flags change before the callback, because unpreparing a header still marked
            // kInQueue is refused with kWinMmStillPlaying.
            header->flags = (header->flags & ~WinMmHeader::kInQueue) | WinMmHeader::kDone;
            handle->callback(handle, kWinMmInputLongData, handle->instance,
                             reinterpret_cast<uintptr_t>(header), 0);
            return true;
        }
        return false;
    }
    // How many buffers the device's open input holds for system exclusive.
    size_t buffersHeld(int serial) const
    {
        std::lock_guard lock(mMutex);
        for (const auto& handle : mHandles) {
            // The first open input on the device answers; 0 means either that it holds none or
            // that no input is open.
            if (handle->serial == serial && handle->open && handle->input) {
                return handle->buffers.size();
            }
        }
        return 0;
    }
    // Long buffers are given back (MOM_DONE) as soon as sent when true; otherwise when
    // giveBackLong is called.
    bool mGiveBackAtOnce = true;
    void giveBackLong(int serial)
    {
        for (Handle* handle : openHandles(serial, false)) {
            WinMmHeader* header = nullptr;
            {
                std::lock_guard lock(mMutex);
                // Taking the pointer out under the lock gives each buffer back once, whether this
                // call or outReset gets there first.
                header = std::exchange(handle->longInQueue, nullptr);
            }
            if (header != nullptr) {
                done(*handle, header);
            }
        }
    }

    uint64_t mNow = 0; // the time sends are stamped with
    // What raiseThread reports to the lane thread; a test sets it to try the other outcomes.
    WinMmPriority mPriority = WinMmPriority::proAudio;
    bool mHighResolution = true;
    // Counts the calls of lowerThread, so a test can see that a raised thread was lowered again.
    int mLowered = 0;

    // ---- The table ----
    unsigned int inGetNumDevs() override { return count(MidiDirection::input); }
    unsigned int outGetNumDevs() override { return count(MidiDirection::output); }
    WinMmResult inGetDevCapsW(unsigned int device, std::u16string& name) override
    {
        return caps(MidiDirection::input, device, name);
    }
    WinMmResult outGetDevCapsW(unsigned int device, std::u16string& name) override
    {
        return caps(MidiDirection::output, device, name);
    }
    std::u16string inDeviceInterface(unsigned int device) override
    {
        return interfaceOf(MidiDirection::input, device);
    }
    std::u16string outDeviceInterface(unsigned int device) override
    {
        return interfaceOf(MidiDirection::output, device);
    }
    WinMmResult inOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                       uintptr_t instance) override
    {
        return open(MidiDirection::input, handle, device, callback, instance);
    }
    // A null or unknown handle is invalid, while one whose device was unplugged reports a missing
    // driver. Until this succeeds, receive skips the handle and receiveLong returns false.
    WinMmResult inStart(WinMmHandle handle) override
    {
        std::lock_guard lock(mMutex);
        Handle* h = find(handle);
        if (h == nullptr || h->dead) {
            return h == nullptr ? kWinMmInvalidHandle : kWinMmNoDriver;
        }
        h->started = true;
        return kWinMmNoError;
    }
    WinMmResult inStop(WinMmHandle handle) override
    {
        std::lock_guard lock(mMutex);
        Handle* h = find(handle);
        if (h != nullptr) {
            // Only the flag changes: the buffers stay queued, so closing still needs inReset to
            // hand them back.
            h->started = false;
        }
        return h == nullptr ? kWinMmInvalidHandle : kWinMmNoError;
    }
    // Stops the input and gives every queued buffer back empty, which is what lets inClose
    // succeed. It works on a dead handle too, so buffers can be recovered after an unplug.
    WinMmResult inReset(WinMmHandle handle) override
    {
        Handle* h = nullptr;
        std::deque<WinMmHeader*> buffers;
        {
            std::lock_guard lock(mMutex);
            h = find(handle);
            if (h == nullptr) {
                return kWinMmInvalidHandle;
            }
            h->started = false;
            // Swapping leaves the handle's queue empty before the first callback. A buffer added
            // again from the callback lands in the handle's queue, not in this loop, and would
            // then make inClose answer kWinMmStillPlaying.
            buffers.swap(h->buffers);
        }
        for (WinMmHeader* header : buffers) {
            // Zero recorded bytes are how the callback can tell a returned buffer from one holding
            // a message.
            header->bytesRecorded = 0;
            header->flags = (header->flags & ~WinMmHeader::kInQueue) | WinMmHeader::kDone;
            h->callback(h, kWinMmInputLongData, h->instance, reinterpret_cast<uintptr_t>(header),
                        0);
        }
        return kWinMmNoError;
    }
    WinMmResult inClose(WinMmHandle handle) override { return close(handle, kWinMmInputClose); }
    WinMmResult inPrepareHeader(WinMmHandle handle, WinMmHeader* header) override
    {
        return prepare(handle, header, true);
    }
    WinMmResult inUnprepareHeader(WinMmHandle handle, WinMmHeader* header) override
    {
        return prepare(handle, header, false);
    }
    WinMmResult inAddBuffer(WinMmHandle handle, WinMmHeader* header) override
    {
        std::lock_guard lock(mMutex);
        Handle* h = find(handle);
        // The handle need not be started, so buffers can be queued ahead of inStart.
        if (h == nullptr || (header->flags & WinMmHeader::kPrepared) == 0) {
            return h == nullptr ? kWinMmInvalidHandle : kWinMmError;
        }
        header->flags = (header->flags & ~WinMmHeader::kDone) | WinMmHeader::kInQueue;
        h->buffers.push_back(header);
        return kWinMmNoError;
    }
    WinMmResult outOpen(WinMmHandle* handle, unsigned int device, WinMmCallback callback,
                        uintptr_t instance) override
    {
        return open(MidiDirection::output, handle, device, callback, instance);
    }
    WinMmResult outReset(WinMmHandle handle) override
    {
        Handle* h = nullptr;
        WinMmHeader* header = nullptr;
        {
            std::lock_guard lock(mMutex);
            h = find(handle);
            if (h == nullptr) {
                return kWinMmInvalidHandle;
            }
            // The waiting long buffer leaves the handle here, so outClose is no longer refused;
            // with nothing waiting the call simply succeeds.
            header = std::exchange(h->longInQueue, nullptr);
        }
        if (header != nullptr) {
            done(*h, header);
        }
        return kWinMmNoError;
    }
    WinMmResult outClose(WinMmHandle handle) override { return close(handle, kWinMmOutputClose); }
    WinMmResult outShortMsg(WinMmHandle handle, uint32_t message) override
    {
        std::lock_guard lock(mMutex);
        Handle* h = find(handle);
        if (h == nullptr || !h->open) {
            return kWinMmInvalidHandle;
        }
        if (h->dead) {
            return kWinMmNoDriver;
        }
        const uint8_t status = static_cast<uint8_t>(message & 0xFF);
        // The status decides how many of the packed bytes are kept, so unused upper bytes never
        // reach the record.
        const int data = dataBytesOfStatus(status);
        std::vector<uint8_t> bytes{status};
        for (int i = 0; i < data; ++i) {
            // Data bytes follow the status from the low end up. With two data bytes, 0x00643C90
            // unpacks to 90 3C 64: shifting by 8 gives 3C and by 16 gives 64, with the top bit of
            // each masked off.
            bytes.push_back(static_cast<uint8_t>((message >> (8 * (i + 1))) & 0x7F));
        }
        h->sent.push_back({bytes, false, mNow});
        return kWinMmNoError;
    }
    WinMmResult outPrepareHeader(WinMmHandle handle, WinMmHeader* header) override
    {
        return prepare(handle, header, true);
    }
    WinMmResult outUnprepareHeader(WinMmHandle handle, WinMmHeader* header) override
    {
        return prepare(handle, header, false);
    }
    WinMmResult outLongMsg(WinMmHandle handle, WinMmHeader* header) override
    {
        Handle* h = nullptr;
        {
            std::lock_guard lock(mMutex);
            h = find(handle);
            if (h == nullptr || !h->open) {
                return kWinMmInvalidHandle;
            }
            if (h->dead) {
                return kWinMmNoDriver;
            }
            if ((header->flags & WinMmHeader::kPrepared) == 0) {
                return kWinMmNotReady + 1; // MIDIERR_UNPREPARED
            }
            // One long message at a time per handle: a second is refused until the first buffer
            // has been given back.
            if (h->longInQueue != nullptr) {
                return kWinMmNotReady;
            }
            header->flags = (header->flags & ~WinMmHeader::kDone) | WinMmHeader::kInQueue;
            // The bytes are copied, so the record survives the backend reusing its buffer. The
            // full bufferLength is taken and stamped now, even if the buffer is given back much
            // later.
            h->sent.push_back(
                {std::vector<uint8_t>(header->data, header->data + header->bufferLength), true,
                 mNow});
            h->longInQueue = header;
            if (!mGiveBackAtOnce) {
                return kWinMmNoError;
            }
            // Cleared before the lock is released, so that the done callback can send the next
            // long message without meeting kWinMmNotReady.
            h->longInQueue = nullptr;
        }
        done(*h, header);
        return kWinMmNoError;
    }
    void* createLaneTimer(bool& highResolution) override
    {
        highResolution = mHighResolution;
        // Any non-null pointer serves as the timer, since waiting and closing ignore it.
        return this;
    }
    void waitLaneTimer(void* /*timer*/, uint32_t microseconds) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
    void closeLaneTimer(void* /*timer*/) override {}
    WinMmPriority raiseThread() override { return mPriority; }
    void lowerThread() override { ++mLowered; }

private:
    // The address of this object is the handle value the backend holds.
    struct Handle
    {
        bool input = false;
        int serial = 0;
        WinMmCallback callback = nullptr;
        uintptr_t instance = 0;
        bool open = true;
        bool dead = false;
        bool started = false;
        std::vector<Sent> sent;
        std::deque<WinMmHeader*> buffers;
        WinMmHeader* longInQueue = nullptr;
    };

    // Takes no lock itself; callers hold mMutex while they use the returned list.
    std::vector<Device>& list(MidiDirection direction)
    {
        return direction == MidiDirection::input ? mInputs : mOutputs;
    }
    unsigned int count(MidiDirection direction)
    {
        std::lock_guard lock(mMutex);
        return static_cast<unsigned int>(list(direction).size());
    }
    WinMmResult caps(MidiDirection direction, unsigned int device, std::u16string& name)
    {
        std::lock_guard lock(mMutex);
        // A number can be out of range when the device list shrank after the backend counted it.
        if (device >= list(direction).size()) {
            return kWinMmBadDeviceId;
        }
        name = list(direction)[device].name;
        return kWinMmNoError;
    }
    std::u16string interfaceOf(MidiDirection direction, unsigned int device)
    {
        std::lock_guard lock(mMutex);
        // Empty both for a number out of range and for a device whose driver names no interface.
        return device < list(direction).size() ? list(direction)[device].interface : std::u16string();
    }
    WinMmResult open(MidiDirection direction, WinMmHandle* handle, unsigned int device,
                     WinMmCallback callback, uintptr_t instance)
    {
        Handle* opened = nullptr;
        {
            std::lock_guard lock(mMutex);
            *handle = nullptr;
            if (device >= list(direction).size()) {
                return kWinMmBadDeviceId;
            }
            // This reference into the list is good only under the lock, as a plug or unplug may
            // move the devices.
            const Device& d = list(direction)[device];
            if (d.openResult != kWinMmNoError) {
                return d.openResult;
            }
            auto h = std::make_unique<Handle>();
            h->input = direction == MidiDirection::input;
            h->serial = d.serial;
            h->callback = callback;
            h->instance = instance;
            // Read before the move below, which leaves h empty.
            opened = h.get();
            mHandles.push_back(std::move(h));
            *handle = opened;
        }
        // The open message arrives before this function returns, with the caller's handle already
        // set, so the callback's instance must be ready before opening.
        callback(opened, opened->input ? kWinMmInputOpen : kWinMmOutputOpen, instance, 0, 0);
        return kWinMmNoError;
    }
    // Closes live and dead handles alike, but only once, and only with no buffer outstanding:
    // reset first, then close. The object stays in mHandles, so sentTo still finds its messages.
    WinMmResult close(WinMmHandle handle, unsigned int message)
    {
        Handle* h = nullptr;
        {
            std::lock_guard lock(mMutex);
            h = find(handle);
            if (h == nullptr || !h->open) {
                return kWinMmInvalidHandle;
            }
            if (!h->buffers.empty() || h->longInQueue != nullptr) {
                return kWinMmStillPlaying;
            }
            h->open = false;
        }
        h->callback(h, message, h->instance, 0, 0);
        return kWinMmNoError;
    }
    // Serves both directions of the call. Preparing leaves kPrepared as the only flag, wiping an
    // old kDone; unpreparing clears them all, but is refused while the buffer is queued.
    WinMmResult prepare(WinMmHandle handle, WinMmHeader* header, bool prepared)
    {
        std::lock_guard lock(mMutex);
        if (find(handle) == nullptr) {
            return kWinMmInvalidHandle;
        }
        if (!prepared && (header->flags & WinMmHeader::kInQueue) != 0) {
            return kWinMmStillPlaying;
        }
        header->flags = prepared ? WinMmHeader::kPrepared : 0;
        return kWinMmNoError;
    }
    // Call it without the lock and after longInQueue has been cleared, as the callback may send
    // again at once.
    void done(Handle& handle, WinMmHeader* header)
    {
        header->flags = (header->flags & ~WinMmHeader::kInQueue) | WinMmHeader::kDone;
        handle.callback(&handle, kWinMmOutputDone, handle.instance,
                        reinterpret_cast<uintptr_t>(header), 0);
    }
    // Needs mMutex held. It compares addresses without dereferencing the value given, so null or
    // an unknown handle just yields nullptr. Closed handles are found as well, which is why close
    // and the sends test open separately.
    Handle* find(WinMmHandle handle)
    {
        for (const auto& h : mHandles) {
            if (h.get() == handle) {
                return h.get();
            }
        }
        return nullptr;
    }
    // Takes mMutex itself, so it must not be called with the lock held. The pointers stay valid
    // afterwards because handles are not erased.
    std::vector<Handle*> openHandles(int serial, bool input)
    {
        std::lock_guard lock(mMutex);
        std::vector<Handle*> handles;
        for (const auto& h : mHandles) {
            if (h->serial == serial && h->open && h->input == input) {
                handles.push_back(h.get());
            }
        }
        return handles;
    }

    // Not recursive: calling a callback or another locking method while holding it would deadlock
    // as soon as the table is entered again.
    mutable std::mutex mMutex;
    std::vector<Device> mInputs, mOutputs;
    // Held by pointer so that a handle's address stays the same when the vector grows.
    std::vector<std::unique_ptr<Handle>> mHandles;
    int mLastSerial = 0;
};
