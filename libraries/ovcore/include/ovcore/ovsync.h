#pragma once
// Synchronisation wrappers of the base library: semaphore, event, mutex and a
// thread-local slot. Failures come back as result codes, never as exceptions.
#include "ovcore/ovobject.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Core {

using OvResult = uint32_t;

inline constexpr OvResult kResultOk = 0;
inline constexpr OvResult kResultFailed = 0x80000000u;
inline constexpr OvResult kResultInvalidArgument = 0x80000001u;
// Event not usable, thread not receiving messages, mutex not owned.
inline constexpr OvResult kResultWrongState = 0x80000003u;
inline constexpr OvResult kResultNoHandle = 0x8000000Bu;
inline constexpr OvResult kResultTimeout = 0x8000000Cu;
// A wait on an object whose owner ended without releasing it. Standard threads
// give no such notice, so no wrapper returns it at present.
inline constexpr OvResult kResultAbandoned = 0x8000000Du;

inline constexpr int kWaitInfinite = -1;

// Counting semaphore with a maximum count of 0x7FFFFFFF.
class OvSemaphore : public NoCopy
{
public:
    OvSemaphore();
    virtual ~OvSemaphore();

    // A negative initial count gives kResultInvalidArgument; a second create gives
    // kResultWrongState.
    [[nodiscard]] OvResult create(int initialCount);
    // milliseconds < 0 waits without limit.
    [[nodiscard]] OvResult wait(int milliseconds);
    [[nodiscard]] OvResult tryWait();
    OvResult signal();
    void close();
    [[nodiscard]] bool isCreated() const { return mState != nullptr; }

private:
    struct State;
    std::unique_ptr<State> mState;
};

// Event with manual or automatic reset.
class OvEvent : public NoCopy
{
public:
    OvEvent();
    ~OvEvent();

    [[nodiscard]] OvResult create(bool manualReset, bool initiallySet);
    OvResult set();
    OvResult reset();
    // milliseconds >= 0, or kWaitInfinite; anything else gives kResultInvalidArgument.
    [[nodiscard]] OvResult wait(int milliseconds);
    void close();
    [[nodiscard]] bool isCreated() const { return mState != nullptr; }

private:
    struct State;
    std::unique_ptr<State> mState;
};

// Unnamed mutex; like the platform mutex it wraps, the owning thread may lock it again.
class OvMutex : public NoCopy
{
public:
    OvMutex();
    ~OvMutex();

    // Opens the mutex again after close.
    [[nodiscard]] OvResult create();
    OvResult lock();
    [[nodiscard]] bool tryLock();
    // kResultWrongState when the calling thread does not own the mutex.
    OvResult unlock();
    // kResultWrongState while a thread owns the mutex.
    OvResult close();
    [[nodiscard]] bool isCreated() const { return mState != nullptr; }

private:
    struct State;
    std::unique_ptr<State> mState;
};

// One thread-local pointer per allocated slot; every thread sees null in a freshly
// allocated slot. At most kMaxSlots slots exist at the same time.
class OvThreadLocal : public NoCopy
{
public:
    static constexpr int kMaxSlots = 64;

    OvThreadLocal() = default;
    ~OvThreadLocal();

    // kResultFailed when all slots are taken, kResultWrongState when already allocated.
    [[nodiscard]] OvResult allocate();
    void free();
    // -1 while no slot is allocated.
    [[nodiscard]] int index() const { return mIndex.load(); }
    // kResultNoHandle while no slot is allocated.
    OvResult setValue(void* value);
    [[nodiscard]] void* value() const;

private:
    // Threads read these while the slot is in use.
    std::atomic<int> mIndex{-1};
    std::atomic<uint64_t> mGeneration{0};
};

} // namespace Core
