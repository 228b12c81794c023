/*
 * Checks the result codes and state changes of the semaphore, event, mutex and thread-local
 * wrappers. Each expectation depends on the state left by those before it on the same object, so
 * their order inside a case matters. A second thread joins in where waking, ownership or
 * per-thread values are tested. Waits of 0 only poll, and kWaitInfinite is used just where the
 * object is already signalled or is going to be.
 */
#include "ovcore/ovsync.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Core;

TEST(OvSemaphoreTest, CountsSignalsAndReportsItsCodes)
{
    OvSemaphore semaphore;
    EXPECT_EQ(semaphore.wait(0), kResultNoHandle);
    EXPECT_EQ(semaphore.signal(), kResultNoHandle);
    EXPECT_EQ(semaphore.create(-1), kResultInvalidArgument);
    ASSERT_EQ(semaphore.create(1), kResultOk);
    // A second create is refused, and the count of 1 from the first one stays as it was, as the
    // next two polls show.
    EXPECT_EQ(semaphore.create(1), kResultWrongState);

    EXPECT_EQ(semaphore.tryWait(), kResultOk);
    EXPECT_EQ(semaphore.tryWait(), kResultTimeout);
    // Signals with nobody waiting add up: the count goes from 0 to 2, so two waits succeed and the
    // third times out.
    EXPECT_EQ(semaphore.signal(), kResultOk);
    EXPECT_EQ(semaphore.signal(), kResultOk);
    EXPECT_EQ(semaphore.wait(kWaitInfinite), kResultOk);
    EXPECT_EQ(semaphore.wait(0), kResultOk);
    EXPECT_EQ(semaphore.wait(0), kResultTimeout);
}

TEST(OvEventTest, ManualResetStaysSetAutoResetWakesOnce)
{
    OvEvent unusable;
    // Without a handle an event answers kResultWrongState, where the semaphore above answers
    // kResultNoHandle.
    EXPECT_EQ(unusable.set(), kResultWrongState);
    EXPECT_EQ(unusable.reset(), kResultWrongState);

    OvEvent manual;
    ASSERT_EQ(manual.create(true, false), kResultOk);
    EXPECT_EQ(manual.wait(-2), kResultInvalidArgument);
    EXPECT_EQ(manual.wait(0), kResultTimeout);
    EXPECT_EQ(manual.set(), kResultOk);
    EXPECT_EQ(manual.wait(0), kResultOk);
    EXPECT_EQ(manual.wait(kWaitInfinite), kResultOk);
    EXPECT_EQ(manual.reset(), kResultOk);
    EXPECT_EQ(manual.wait(0), kResultTimeout);

    OvEvent automatic;
    ASSERT_EQ(automatic.create(false, true), kResultOk);
    // The event was created already set, and this wait uses that up.
    EXPECT_EQ(automatic.wait(kWaitInfinite), kResultOk);
    EXPECT_EQ(automatic.wait(0), kResultTimeout);
}

TEST(OvEventTest, SetWakesAWaitingThread)
{
    OvEvent ready;
    OvEvent answer;
    ASSERT_EQ(ready.create(false, false), kResultOk);
    ASSERT_EQ(answer.create(false, false), kResultOk);
    // Starts as a failure, so the last check passes only if the wait itself stored kResultOk.
    OvResult waited = kResultFailed;
    std::thread waiter([&] {
        waited = ready.wait(kWaitInfinite);
        answer.set();
    });
    // This may run before the worker waits; an auto-reset event stays set until one wait takes it,
    // so the wake is not lost.
    ready.set();
    EXPECT_EQ(answer.wait(kWaitInfinite), kResultOk);
    waiter.join();
    EXPECT_EQ(waited, kResultOk);
}

TEST(OvMutexTest, OnlyTheOwnerUnlocksAndAHeldMutexStaysOpen)
{
    OvMutex mutex;
    EXPECT_EQ(mutex.unlock(), kResultWrongState);
    ASSERT_EQ(mutex.lock(), kResultOk);
    EXPECT_TRUE(mutex.tryLock()); // the owner may lock again
    // Both results start as the opposite of what is expected, so a thread that did nothing would
    // fail the checks.
    bool otherGotIt = true;
    OvResult otherUnlock = kResultOk;
    std::thread other([&] {
        otherGotIt = mutex.tryLock();
        otherUnlock = mutex.unlock();
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(otherUnlock, kResultWrongState);
    // Two locks are held here, so close is refused until both unlocks below have run.
    EXPECT_EQ(mutex.close(), kResultWrongState);
    EXPECT_EQ(mutex.unlock(), kResultOk);
    EXPECT_EQ(mutex.unlock(), kResultOk);
    EXPECT_EQ(mutex.close(), kResultOk);
    EXPECT_EQ(mutex.lock(), kResultNoHandle);
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_EQ(mutex.create(), kResultOk);
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_EQ(mutex.unlock(), kResultOk);
}

TEST(OvThreadLocalTest, EachThreadSeesItsOwnValueAndANewSlotStartsEmpty)
{
    OvThreadLocal slot;
    int here = 1;
    EXPECT_EQ(slot.index(), -1);
    EXPECT_EQ(slot.setValue(&here), kResultNoHandle);
    ASSERT_EQ(slot.allocate(), kResultOk);
    EXPECT_GE(slot.index(), 0);
    EXPECT_EQ(slot.value(), nullptr);
    EXPECT_EQ(slot.setValue(&here), kResultOk);
    void* seenByOther = &here;
    std::thread other([&] { seenByOther = slot.value(); });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(slot.value(), &here);

    slot.free();
    EXPECT_EQ(slot.index(), -1);
    EXPECT_EQ(slot.value(), nullptr);
    // The slot still held &here when it was freed; allocating again must not bring that value
    // back.
    ASSERT_EQ(slot.allocate(), kResultOk);
    EXPECT_EQ(slot.value(), nullptr);
}

} // namespace
