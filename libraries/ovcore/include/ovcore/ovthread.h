#pragma once
// Threads with message queues. Other threads post messages into a lock-free
// incoming list; the thread takes the list whole and runs the messages in
// arrival order.
#include "ovcore/ovobject.h"
#include "ovcore/ovsync.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace Core {

using MessageFunction = intptr_t (*)(intptr_t user, intptr_t argument1, intptr_t argument2);

struct OvMessage
{
    // Set once the message has run or was cancelled.
    OvEvent* completion = nullptr;
    intptr_t user = 0;
    intptr_t argument1 = 0;
    intptr_t argument2 = 0;
    intptr_t result = -1;
    OvMessage* next = nullptr;
    // When present, its handleMessage runs. The sender adds a reference for the
    // message, which is released once the message ran or was cancelled.
    Object* target = nullptr;
    MessageFunction function = nullptr;
    // Frees a message that was allocated for posting, after it ran.
    void (*release)(OvMessage* message) = nullptr;
};

// Process-unique id of the calling thread, never 0.
[[nodiscard]] uint32_t currentThreadId();

class OvThread : public Object, public NoCopy
{
public:
    // The object of the thread that called OvCore::init.
    static constexpr uint32_t kKindMain = 0xDEADBEEFu;
    // Stands for threads that have no object of their own.
    static constexpr uint32_t kKindFallback = 0xBAADF00Du;
    static constexpr uint32_t kKindDriverMain = 0x47110815u;

    enum MessageState : int
    {
        kNotReceiving = 0,
        kReceiving = 1,
        kStopping = 2
    };

    // Runs on the new thread in place of run(); returns the exit code.
    using StartFunction = int (*)(intptr_t user, OvThread* thread);
    using LoopFunction = void (*)(void* user);

    explicit OvThread(uint32_t kind = 0);
    ~OvThread() override;

    // Starts the thread. Refused for the main and fallback objects; a second
    // create while the thread runs stops the program.
    [[nodiscard]] bool create(intptr_t user = 0, StartFunction start = nullptr);
    // Waits for the thread to end and gives its exit code; nothing on the thread
    // itself or when no thread was started.
    [[nodiscard]] std::optional<int> join();
    // Ends the calling thread, which must be this object's, with the exit code.
    // Works by unwinding to the thread's start: code in between must not swallow
    // exceptions it does not know. False (and no effect) on any other thread.
    bool exit(int exitCode);

    [[nodiscard]] bool isCurrentThread() const;
    [[nodiscard]] uint32_t threadId() const { return mThreadId.load(); }
    [[nodiscard]] uint32_t kind() const { return mKind; }
    [[nodiscard]] int exitCode() const { return mExitCode.load(); }
    [[nodiscard]] int messageState() const { return mMessageState.load(); }

    // 0, kResultInvalidArgument for null, kResultWrongState while not receiving.
    OvResult queueMessage(OvMessage* message);
    // On the thread itself. True with message null when woken without one.
    [[nodiscard]] bool getMessage(int timeoutMilliseconds, OvMessage*& message);
    // maximum < 1: no limit. Returns the number of messages run.
    int processMessages(int maximum, int timeoutMilliseconds);
    // Switches from not receiving to receiving.
    [[nodiscard]] bool enableMessaging();
    // On the thread itself: receives and runs messages until stopMessaging. Before
    // every message the step function runs; with an idle function the loop does
    // not wait for messages but calls idle whenever none was there. Messages still
    // queued at the end are cancelled (result 0).
    bool runMessageLoop(LoopFunction step = nullptr, LoopFunction idle = nullptr,
                        void* user = nullptr);
    bool stopMessaging();

    // Runs the function on this thread: at once on the thread itself, else queued.
    OvResult postCall(MessageFunction function, intptr_t user = 0, intptr_t argument1 = 0,
                      intptr_t argument2 = 0);
    // Runs the function on this thread and waits for its result; -1 when it could not be queued.
    intptr_t callSync(MessageFunction function, intptr_t user = 0, intptr_t argument1 = 0,
                      intptr_t argument2 = 0);

    static void runMessage(OvMessage* message);
    static void cancelMessage(OvMessage* message);

    // The calling thread's object, or the fallback object.
    [[nodiscard]] static OvThread* current();
    [[nodiscard]] static OvThread* mainThread();
    [[nodiscard]] static bool isMainThread();

protected:
    // Body of the thread when create gets no start function; returns the exit code.
    virtual int run(intptr_t user);

private:
    static void startRoutine(OvThread* thread, intptr_t user, StartFunction start, uint32_t id);
    static void finishMessage(OvMessage* message);
    void wake();
    void takeIncoming();
    // Leaves the receiving state and cancels every message not yet run.
    void closeMessaging();

    const uint32_t mKind;
    std::atomic<uint32_t> mThreadId{0};
    std::thread mThread;
    std::mutex mThreadMutex; // guards mThread between create and join
    std::atomic<int> mExitCode{-1};

    // Touched only by the thread itself.
    OvMessage* mQueueHead = nullptr;
    OvMessage* mQueueTail = nullptr;
    std::atomic<OvMessage*> mIncoming{nullptr};
    std::atomic<int> mMessageState{kNotReceiving};
    // Producers inside queueMessage; the thread waits for them before cancelling what is left.
    std::atomic<int> mQueueing{0};
    OvSemaphore mSemaphore;
};

} // namespace Core
