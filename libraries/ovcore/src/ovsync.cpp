/*
 * Builds a semaphore, an event, a recursive mutex and thread-local slots on the C++ standard
 * library and reports failures through return values. The first three keep their standard objects
 * in a State, and calls made while it is absent fail or do nothing. OvThreadLocal takes a slot
 * index from a process-wide registry, while the values sit in an array that each thread has for
 * itself. A generation number ties index and value together, so a reused slot does not show old
 * values.
 */
#include "ovcore/ovsync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Core {

namespace {

constexpr int kSemaphoreMaximum = 0x7FFFFFFF;

} // namespace

// ---------------------------------------------------------------------------------------------
// OvSemaphore

struct OvSemaphore::State
{
    std::mutex mutex;
    std::condition_variable available;
    int count = 0;
};

OvSemaphore::OvSemaphore() = default;
OvSemaphore::~OvSemaphore() = default;

OvResult OvSemaphore::create(int initialCount)
{
    if (initialCount < 0)
        return kResultInvalidArgument;
    if (mState)
        return kResultWrongState;
    mState = std::make_unique<State>();
    mState->count = initialCount;
    return kResultOk;
}

// A negative timeout waits without limit and 0 only tests the count. The predicate is checked
// again after each wake-up, so a spurious one does not take a unit.
OvResult OvSemaphore::wait(int milliseconds)
{
    if (!mState)
        return kResultNoHandle;
    std::unique_lock lock(mState->mutex);
    auto ready = [this] { return mState->count > 0; };
    if (milliseconds < 0)
        mState->available.wait(lock, ready);
    else if (!mState->available.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return kResultTimeout;
    // Still under the lock, so two waiters cannot take the same unit.
    --mState->count;
    return kResultOk;
}

OvResult OvSemaphore::tryWait()
{
    return wait(0);
}

OvResult OvSemaphore::signal()
{
    if (!mState)
        return kResultNoHandle;
    // Notified under the lock: a waiter may close the semaphore as soon as it wakes.
    std::lock_guard lock(mState->mutex);
    // One more increment would overflow the int, so the count stays as it is and the call fails.
    if (mState->count == kSemaphoreMaximum)
        return kResultFailed;
    ++mState->count;
    mState->available.notify_one();
    return kResultOk;
}

// The State is destroyed at once, so no thread may still be waiting on it.
void OvSemaphore::close()
{
    mState.reset();
}

// ---------------------------------------------------------------------------------------------
// OvEvent

struct OvEvent::State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool set = false;
};

OvEvent::OvEvent() = default;
OvEvent::~OvEvent() = default;

OvResult OvEvent::create(bool manualReset, bool initiallySet)
{
    if (mState)
        return kResultWrongState;
    mState = std::make_unique<State>();
    mState->manualReset = manualReset;
    mState->set = initiallySet;
    return kResultOk;
}

OvResult OvEvent::set()
{
    if (!mState)
        return kResultWrongState;
    // Notified under the lock: a waiter often destroys the event as soon as it wakes.
    std::lock_guard lock(mState->mutex);
    mState->set = true;
    // A manual-reset event stays set and lets all waiters through. Otherwise the first waiter
    // clears the flag, so waking more than one would be wasted.
    if (mState->manualReset)
        mState->changed.notify_all();
    else
        mState->changed.notify_one();
    return kResultOk;
}

OvResult OvEvent::reset()
{
    if (!mState)
        return kResultWrongState;
    std::lock_guard lock(mState->mutex);
    mState->set = false;
    return kResultOk;
}

OvResult OvEvent::wait(int milliseconds)
{
    // Stricter than OvSemaphore::wait, which takes any negative value as no limit.
    if (milliseconds < kWaitInfinite)
        return kResultInvalidArgument;
    if (!mState)
        return kResultWrongState;
    std::unique_lock lock(mState->mutex);
    auto isSet = [this] { return mState->set; };
    if (milliseconds == kWaitInfinite)
        mState->changed.wait(lock, isSet);
    else if (!mState->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet))
        return kResultTimeout;
    // Consumes the signal under the lock, so one set lets one wait through. Two calls of set
    // before a wait still count as one.
    if (!mState->manualReset)
        mState->set = false;
    return kResultOk;
}

void OvEvent::close()
{
    mState.reset();
}

// ---------------------------------------------------------------------------------------------
// OvMutex

struct OvMutex::State
{
    std::recursive_mutex mutex;
    // An empty id means that no thread holds the mutex. It is atomic because unlock and close read
    // it without holding the mutex.
    std::atomic<std::thread::id> owner{};
    int depth = 0; // touched only by the owner
};

// The mutex is usable right after construction, so create succeeds only after a close.
OvMutex::OvMutex() : mState(std::make_unique<State>()) {}

OvMutex::~OvMutex() = default;

OvResult OvMutex::create()
{
    if (mState)
        return kResultWrongState;
    mState = std::make_unique<State>();
    return kResultOk;
}

OvResult OvMutex::lock()
{
    if (!mState)
        return kResultNoHandle;
    // The owner may lock again. Each call raises the depth by one and needs its own unlock.
    mState->mutex.lock();
    mState->owner.store(std::this_thread::get_id());
    ++mState->depth;
    return kResultOk;
}

bool OvMutex::tryLock()
{
    if (!mState || !mState->mutex.try_lock())
        return false;
    mState->owner.store(std::this_thread::get_id());
    ++mState->depth;
    return true;
}

OvResult OvMutex::unlock()
{
    if (!mState)
        return kResultNoHandle;
    // Unlocking a standard mutex from a thread that does not own it is undefined, so this must be
    // checked first.
    if (mState->owner.load() != std::this_thread::get_id())
        return kResultWrongState;
    // The owner is cleared while the mutex is still held. After the unlock, this store could wipe
    // out the id of the next owner.
    if (--mState->depth == 0)
        mState->owner.store(std::thread::id{});
    mState->mutex.unlock();
    return kResultOk;
}

OvResult OvMutex::close()
{
    if (!mState)
        return kResultOk;
    // Refuses while any thread holds the mutex, the calling one included.
    if (mState->owner.load() != std::thread::id{})
        return kResultWrongState;
    mState.reset();
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// OvThreadLocal

namespace {

struct SlotValue
{
    // Allocations are numbered from 1, so the 0 of an untouched slot matches none of them.
    uint64_t generation = 0;
    void* value = nullptr;
};

// A slot's generation changes with every allocation, so values a thread stored
// under an earlier allocation read as null.
thread_local SlotValue tSlotValues[OvThreadLocal::kMaxSlots];

struct SlotRegistry
{
    std::mutex mutex;
    bool taken[OvThreadLocal::kMaxSlots] = {};
    uint64_t lastGeneration = 0;
};

// Never destroyed: slots held by static objects are freed during exit in no fixed order.
SlotRegistry& slotRegistry()
{
    static auto* registry = new SlotRegistry;
    return *registry;
}

} // namespace

OvThreadLocal::~OvThreadLocal()
{
    free();
}

OvResult OvThreadLocal::allocate()
{
    SlotRegistry& registry = slotRegistry();
    std::lock_guard lock(registry.mutex);
    if (mIndex.load() >= 0)
        return kResultWrongState;
    for (int i = 0; i < kMaxSlots; ++i) {
        if (!registry.taken[i]) {
            registry.taken[i] = true;
            // Stored before the index, so a thread that sees the new index does not pair it with
            // the previous generation.
            mGeneration.store(++registry.lastGeneration);
            mIndex.store(i);
            return kResultOk;
        }
    }
    return kResultFailed;
}

void OvThreadLocal::free()
{
    SlotRegistry& registry = slotRegistry();
    std::lock_guard lock(registry.mutex);
    // The exchange leaves -1 behind, so the destructor releases nothing after an explicit free.
    // Without it, a slot that has since gone to another object could be marked as unused.
    int index = mIndex.exchange(-1);
    if (index >= 0)
        registry.taken[index] = false;
}

OvResult OvThreadLocal::setValue(void* value)
{
    int index = mIndex.load();
    if (index < 0)
        return kResultNoHandle;
    tSlotValues[index] = SlotValue{mGeneration.load(), value};
    return kResultOk;
}

void* OvThreadLocal::value() const
{
    int index = mIndex.load();
    if (index < 0)
        return nullptr;
    const SlotValue& slot = tSlotValues[index];
    // If this thread stored a value under generation 5 and the slot was freed and allocated again
    // as generation 6, the result is null until the thread stores a new value.
    return slot.generation == mGeneration.load() ? slot.value : nullptr;
}

} // namespace Core
