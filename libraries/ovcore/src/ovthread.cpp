/*
 * Runs reference-counted threads that can receive messages. create starts startRoutine, which
 * records the object in a thread-local slot, runs the body, cancels leftover messages and drops
 * the thread's own reference. Senders push onto a lock-free list, which the receiving thread turns
 * into a private queue and works through in order of arrival; postCall returns without waiting,
 * while callSync blocks until the message is completed. threadsInit has to run on the thread that
 * is to count as the main one, and threadsTerm undoes it.
 */
#include "ovcore/ovthread.h"

#include "ovcore/debug.h"
#include "ovcore/ovcore.h"

#include <new>
#include <system_error>

namespace Core {

namespace {

std::atomic<uint32_t> sLastThreadId{0};
thread_local uint32_t tThreadId = 0;

OvThreadLocal sThreadSlot;
std::atomic<OvThread*> sMainThread{nullptr};
std::atomic<OvThread*> sFallbackThread{nullptr};
std::atomic<uint32_t> sMainThreadId{0};

uint32_t nextThreadId()
{
    uint32_t id;
    // Skips 0 when the counter wraps, because 0 stands for no thread.
    do {
        id = sLastThreadId.fetch_add(1) + 1;
    } while (id == 0);
    return id;
}

// Thrown by OvThread::exit and caught by the thread's start routine.
struct ThreadExit
{
};

void deleteMessage(OvMessage* message)
{
    delete message;
}

} // namespace

// Numbers a thread on its first call, so threads that were not started by OvThread get an id too.
uint32_t currentThreadId()
{
    if (tThreadId == 0)
        tThreadId = nextThreadId();
    return tThreadId;
}

OvThread::OvThread(uint32_t kind) : mKind(kind)
{
    // The main object takes the id of the thread that constructs it.
    if (mKind == kKindMain)
        mThreadId.store(currentThreadId());
    else if (mKind == kKindDriverMain)
        Debug::print("%s DriverMainThread\n", "Core::OvThread::OvThread");
    (void)mSemaphore.create(0);
}

OvThread::~OvThread()
{
    // Destroying a std::thread that is still joinable terminates the program, so it has to be
    // joined or detached here.
    if (mThread.joinable()) {
        // The last reference may go with the thread's own end.
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    closeMessaging();
}

int OvThread::run(intptr_t /*user*/)
{
    return -1;
}

bool OvThread::create(intptr_t user, StartFunction start)
{
    // These two kinds stand for threads that are not started here.
    if (mKind == kKindMain || mKind == kKindFallback)
        return false;
    std::unique_lock lock(mThreadMutex);
    if (mThreadId.load() != 0) {
        Debug::print("%s - already created\n", "Core::OvThread::create");
        Debug::debugBreak();
    }
    if (mThread.joinable())
        mThread.join(); // an earlier run has ended; collect it
    // This reference belongs to the new thread, and startRoutine drops it at the end. It is taken
    // before the start so that the object outlives the run even if the creator lets go of it.
    addRef();
    uint32_t id = nextThreadId();
    try {
        mThread = std::thread(&OvThread::startRoutine, this, user, start, id);
    } catch (const std::system_error&) {
        // The mutex is a member, so it must be unlocked before release, which may delete the
        // object.
        lock.unlock();
        release();
        return false;
    }
    lock.unlock();
    // The new thread waits for its id; after this store it may end and free the object.
    mThreadId.store(id);
    return true;
}

void OvThread::startRoutine(OvThread* thread, intptr_t user, StartFunction start, uint32_t id)
{
    tThreadId = id;
    // Without this wait a short run could store its final 0 before create stores the id, and the
    // object would then look as if it were still running.
    while (thread->mThreadId.load() != id)
        std::this_thread::yield();
    (void)sThreadSlot.setValue(thread);
    int exitCode;
    try {
        exitCode = start != nullptr ? start(user, thread) : thread->run(user);
    } catch (const ThreadExit&) {
        // exit stored the code before it threw.
        exitCode = thread->mExitCode.load();
    }
    thread->mExitCode.store(exitCode);
    // Nobody may be left waiting on messages that this thread will never run.
    thread->closeMessaging();
    (void)sThreadSlot.setValue(nullptr);
    // Marks the object as not running, so create can start it again. The release must come last,
    // as it may delete the object.
    thread->mThreadId.store(0);
    thread->release();
}

std::optional<int> OvThread::join()
{
    if (isCurrentThread())
        return std::nullopt;
    // Held during the join, so a second caller waits here, then finds nothing to join and gets no
    // value.
    std::lock_guard lock(mThreadMutex);
    if (!mThread.joinable())
        return std::nullopt;
    mThread.join();
    return mExitCode.load();
}

bool OvThread::exit(int exitCode)
{
    if (mKind == kKindMain || mKind == kKindFallback || !isCurrentThread())
        return false;
    mExitCode.store(exitCode);
    // Unwinds to startRoutine, running destructors on the way, so a successful exit does not
    // return. A catch-all handler in the thread's body has to rethrow, or the thread carries on.
    throw ThreadExit{};
}

bool OvThread::isCurrentThread() const
{
    uint32_t id = mThreadId.load();
    return id != 0 && id == currentThreadId();
}

OvResult OvThread::queueMessage(OvMessage* message)
{
    if (message == nullptr)
        return kResultInvalidArgument;
    // Counted before the state is checked. closeMessaging changes the state first and then waits
    // for this count to reach 0, so either the sender sees the change or the push is waited for.
    mQueueing.fetch_add(1);
    if (mMessageState.load() != kReceiving) {
        mQueueing.fetch_sub(1);
        return kResultWrongState;
    }
    OvMessage* head = mIncoming.load();
    for (;;) {
        OvMessage* seen = head;
        message->next = head;
        // A failed exchange loads the current head, to which the next round links the message.
        // After success, head still holds the previous head, which is null if the list was empty.
        if (mIncoming.compare_exchange_strong(head, message))
            break;
        if (seen != nullptr && head != nullptr)
            Debug::print("OvThread::queueMessage retry\n");
    }
    // Only the push onto an empty list wakes the thread; later pushes ride along.
    if (head == nullptr)
        wake();
    mQueueing.fetch_sub(1);
    return kResultOk;
}

void OvThread::wake()
{
    // At most one wake-up stays pending.
    (void)mSemaphore.tryWait();
    mSemaphore.signal();
}

void OvThread::takeIncoming()
{
    // Takes the whole list in one step, which leaves it empty, so the next push wakes the thread
    // again. Pushes of A, B and C are linked as C, B, A; the loop reverses them to A, B, C, and
    // last stays at C.
    OvMessage* newestFirst = mIncoming.exchange(nullptr);
    OvMessage* oldestFirst = nullptr;
    OvMessage* last = newestFirst;
    while (newestFirst != nullptr) {
        OvMessage* next = newestFirst->next;
        newestFirst->next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    if (oldestFirst == nullptr)
        return;
    // Messages taken earlier but not yet run stay in front.
    if (mQueueTail != nullptr)
        mQueueTail->next = oldestFirst;
    else
        mQueueHead = oldestFirst;
    mQueueTail = last;
}

bool OvThread::getMessage(int timeoutMilliseconds, OvMessage*& message)
{
    message = nullptr;
    int state = mMessageState.load();
    if (state != kReceiving) {
        Debug::print("%s mMessageState %d unexpected\n", "Core::OvThread::getMessage", state);
        return false;
    }
    OV_ASSERT(isCurrentThread());
    // Waits only when the private queue is empty. Messages already in it may have used up their
    // wake-up, so waiting for another could stall them.
    if (mQueueHead == nullptr && timeoutMilliseconds != 0) {
        if (mSemaphore.wait(timeoutMilliseconds) != kResultOk)
            return false;
    }
    takeIncoming();
    if (mQueueHead != nullptr) {
        message = mQueueHead;
        mQueueHead = message->next;
        if (mQueueHead == nullptr)
            mQueueTail = nullptr;
        message->next = nullptr;
    }
    // True with a null message means that nothing was queued, for example after a wake-up by
    // stopMessaging, so callers must check the pointer.
    return true;
}

int OvThread::processMessages(int maximum, int timeoutMilliseconds)
{
    int count = 0;
    // A maximum below 1 means no limit. The state is read again in each round, so a stop requested
    // by a message ends the loop.
    while (mMessageState.load() == kReceiving && (maximum < 1 || count < maximum)) {
        OvMessage* message = nullptr;
        if (!getMessage(timeoutMilliseconds, message))
            break;
        if (message == nullptr) {
            if (timeoutMilliseconds == 0)
                break;
            continue;
        }
        runMessage(message);
        ++count;
    }
    return count;
}

bool OvThread::enableMessaging()
{
    // Succeeds only from the idle state, so a thread that is already receiving or stopping is
    // refused.
    int expected = kNotReceiving;
    return mMessageState.compare_exchange_strong(expected, kReceiving);
}

bool OvThread::runMessageLoop(LoopFunction step, LoopFunction idle, void* user)
{
    if (!isCurrentThread())
        return false;
    if (!enableMessaging()) {
        Debug::print("%s enableMessaging() failed\n", "Core::OvThread::runMessageLoop");
        return false;
    }
    while (mMessageState.load() == kReceiving) {
        if (step != nullptr)
            step(user);
        // With an idle function the call does not block, and idle runs whenever no message was
        // waiting. Without one the thread sleeps until a message or a stop wakes it.
        int ran = processMessages(1, idle != nullptr ? 0 : kWaitInfinite);
        if (ran == 0 && idle != nullptr)
            idle(user);
    }
    closeMessaging();
    return true;
}

bool OvThread::stopMessaging()
{
    int expected = kReceiving;
    if (!mMessageState.compare_exchange_strong(expected, kStopping))
        return false;
    // A loop that sleeps without a timeout would otherwise not notice the new state.
    wake();
    return true;
}

void OvThread::closeMessaging()
{
    mMessageState.store(kNotReceiving);
    // A producer that saw the receiving state may still be pushing.
    while (mQueueing.load() != 0)
        std::this_thread::yield();
    // No sender can push any more, so one pass collects everything that is left. Cancelling also
    // sets the completion events, which frees threads blocked in callSync.
    takeIncoming();
    while (mQueueHead != nullptr) {
        OvMessage* message = mQueueHead;
        mQueueHead = message->next;
        message->next = nullptr;
        cancelMessage(message);
    }
    mQueueTail = nullptr;
}

OvResult OvThread::postCall(MessageFunction function, intptr_t user, intptr_t argument1,
                            intptr_t argument2)
{
    if (function == nullptr)
        return kResultInvalidArgument;
    // On the thread itself the function runs at once, ahead of messages that are already queued.
    if (isCurrentThread()) {
        function(user, argument1, argument2);
        return kResultOk;
    }
    auto* message = new (std::nothrow) OvMessage;
    if (message == nullptr)
        return kResultFailed;
    message->user = user;
    message->argument1 = argument1;
    message->argument2 = argument2;
    message->function = function;
    message->release = &deleteMessage;
    // Once queued, the message belongs to the receiver, which frees it through its release
    // function. It is deleted here only if queueing failed.
    OvResult result = queueMessage(message);
    if (result != kResultOk)
        delete message;
    return result;
}

// Returns -1 if the call could not be queued and 0 if the message was cancelled. The function may
// return the same values itself.
intptr_t OvThread::callSync(MessageFunction function, intptr_t user, intptr_t argument1,
                            intptr_t argument2)
{
    if (function == nullptr)
        return -1;
    if (isCurrentThread())
        return function(user, argument1, argument2);
    OvEvent done;
    if (done.create(false, false) != kResultOk)
        return -1;
    // Message and event live in this stack frame, so the function must not return before the
    // receiver has set the event.
    OvMessage message;
    message.completion = &done;
    message.user = user;
    message.argument1 = argument1;
    message.argument2 = argument2;
    message.function = function;
    if (queueMessage(&message) != kResultOk)
        return -1;
    (void)done.wait(kWaitInfinite);
    return message.result;
}

void OvThread::runMessage(OvMessage* message)
{
    try {
        if (message->target != nullptr)
            message->result = message->target->handleMessage(message->user, message->argument1,
                                                             message->argument2);
        else if (message->function != nullptr)
            message->result =
                message->function(message->user, message->argument1, message->argument2);
    } catch (const ThreadExit&) {
        // The thread ends inside the message: its sender must not wait for it forever.
        cancelMessage(message);
        // Rethrown so that startRoutine still ends the thread with the stored exit code.
        throw;
    }
    finishMessage(message);
}

void OvThread::cancelMessage(OvMessage* message)
{
    message->result = 0;
    finishMessage(message);
}

void OvThread::finishMessage(OvMessage* message)
{
    // One reference to the target is dropped whether the message ran or was cancelled, so the
    // sender has to hold one for each message it queues.
    if (message->target != nullptr) {
        message->target->release();
        message->target = nullptr;
    }
    // Read before the completion: a waiting sender may discard the message at once.
    auto release = message->release;
    if (message->completion != nullptr)
        message->completion->set();
    if (release != nullptr)
        release(message);
}

// A thread without an object of its own gets the shared fallback object, as long as threadsInit
// has run and threadsTerm has not.
OvThread* OvThread::current()
{
    auto* thread = static_cast<OvThread*>(sThreadSlot.value());
    return thread != nullptr ? thread : sFallbackThread.load();
}

OvThread* OvThread::mainThread()
{
    return sMainThread.load();
}

bool OvThread::isMainThread()
{
    uint32_t id = sMainThreadId.load();
    return id != 0 && id == currentThreadId();
}

void threadsInit()
{
    auto* mainThread = new OvThread(OvThread::kKindMain);
    // The static pointers hold this reference and the fallback's, and threadsTerm releases both.
    mainThread->addRef();
    auto* fallbackThread = new OvThread(OvThread::kKindFallback);
    fallbackThread->addRef();
    sMainThread.store(mainThread);
    sFallbackThread.store(fallbackThread);
    sMainThreadId.store(currentThreadId());
    (void)atTerm(&threadsTerm, nullptr);
    (void)sThreadSlot.allocate();
    (void)sThreadSlot.setValue(mainThread);
}

void threadsTerm(void* user)
{
    Debug::print("%s %p\n", "Core::threadsTerm", user);
    // Freed first, so that current no longer finds the main object through the slot while it is
    // being released. The exchanges below leave null behind, so a repeated call releases nothing
    // twice.
    sThreadSlot.free();
    if (OvThread* thread = sMainThread.exchange(nullptr))
        thread->release();
    if (OvThread* thread = sFallbackThread.exchange(nullptr))
        thread->release();
    sMainThreadId.store(0);
}

} // namespace Core
