/*
 * Runs a real worker thread through its message loop and checks how calls reach it, how results
 * and exit codes come back, and what happens to work that is queued when it stops. The fixture
 * owns one worker; startLoop starts it with runLoop and returns once the loop is ready for
 * messages. From there the tests post, queue or call synchronously, then stop the loop and join.
 * Plain data shared with the worker is read only after a join or a completion event, which is what
 * makes it visible without a lock.
 */
#include "debugcapture.h"

#include "ovcore/ovcore.h"
#include "ovcore/ovthread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace Core;

// What a worker running its message loop shares with the test.
struct LoopContext
{
    OvEvent looping;            // set before every message the loop waits for
    std::vector<intptr_t> seen; // touched on the worker only
    int ranElsewhere = 0;
};

// Thread body handed to create. Its 7 becomes the exit code when the loop ends by stopMessaging,
// so a join that gives 7 shows the body returned normally and not through exit.
int runLoop(intptr_t user, OvThread* thread)
{
    auto* context = reinterpret_cast<LoopContext*>(user);
    thread->runMessageLoop([](void* data) { static_cast<LoopContext*>(data)->looping.set(); },
                           nullptr, context);
    return 7;
}

// Stops the loop from inside, as a posted call, so that calls queued ahead of it run first.
intptr_t stopLoop(intptr_t user, intptr_t, intptr_t)
{
    reinterpret_cast<OvThread*>(user)->stopMessaging();
    return 0;
}

class ThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OvCore::init("ThreadTest");
        ASSERT_EQ(mContext.looping.create(false, false), kResultOk);
        mWorker = new OvThread;
        // The fixture's own reference, given back in TearDown; it keeps the object valid after the
        // thread has ended, when tests still query it.
        mWorker->addRef();
    }

    void TearDown() override
    {
        mWorker->release();
        Core::term();
    }

    void startLoop()
    {
        ASSERT_TRUE(mWorker->create(reinterpret_cast<intptr_t>(&mContext), &runLoop));
        // Without this wait a test could post before the loop receives messages, and the state
        // check below would race with the thread's start.
        ASSERT_EQ(mContext.looping.wait(kWaitInfinite), kResultOk);
        ASSERT_EQ(mWorker->messageState(), OvThread::kReceiving);
    }

    intptr_t workerValue() const { return reinterpret_cast<intptr_t>(mWorker); }

    LoopContext mContext;
    OvThread* mWorker = nullptr;
};

TEST_F(ThreadTest, PostedCallsRunOnTheThreadInTheOrderEachSenderPostedThem)
{
    startLoop();
    constexpr int kPerSender = 500;
    auto record = [](intptr_t user, intptr_t sender, intptr_t sequence) -> intptr_t {
        auto* context = reinterpret_cast<LoopContext*>(user);
        // Packs both numbers into one value: sender 2 with sequence 37 gives 2037. This works only
        // while kPerSender is at most 1000.
        context->seen.push_back(sender * 1000 + sequence);
        return 0;
    };
    auto checkThread = [](intptr_t user, intptr_t worker, intptr_t) -> intptr_t {
        if (OvThread::current() != reinterpret_cast<OvThread*>(worker) || OvThread::isMainThread())
            ++reinterpret_cast<LoopContext*>(user)->ranElsewhere;
        return 0;
    };
    auto send = [&](intptr_t sender) {
        for (intptr_t i = 0; i < kPerSender; ++i) {
            EXPECT_EQ(mWorker->postCall(record, reinterpret_cast<intptr_t>(&mContext), sender, i),
                      kResultOk);
            EXPECT_EQ(mWorker->postCall(checkThread, reinterpret_cast<intptr_t>(&mContext),
                                        workerValue()),
                      kResultOk);
        }
    };
    std::thread first(send, 1);
    std::thread second(send, 2);
    first.join();
    second.join();
    // Posted after both senders are joined, so it is behind all 2,000 of their calls (2 senders,
    // 500 rounds, 2 calls each) and cancels none of them.
    ASSERT_EQ(mWorker->postCall(stopLoop, workerValue()), kResultOk);
    EXPECT_EQ(mWorker->join(), 7);

    ASSERT_EQ(mContext.seen.size(), 2u * kPerSender);
    // The next sequence expected from each sender, indexed by sender number; entry 0 is unused.
    // Only the order within one sender is checked, since the two may interleave freely.
    intptr_t next[3] = {0, 0, 0};
    for (intptr_t value : mContext.seen) {
        intptr_t sender = value / 1000;
        EXPECT_EQ(value % 1000, next[sender]) << "from sender " << sender;
        // Continues from the value actually seen, so one gap is reported once and not again for
        // each later value.
        next[sender] = value % 1000 + 1;
    }
    EXPECT_EQ(mContext.ranElsewhere, 0);
}

class Adder : public Object
{
public:
    intptr_t handleMessage(intptr_t user, intptr_t argument1, intptr_t argument2) override
    {
        return user + argument1 + argument2;
    }
};

TEST_F(ThreadTest, CallSyncReturnsTheResultComputedOnTheThread)
{
    startLoop();
    auto multiplyThere = [](intptr_t worker, intptr_t a, intptr_t b) -> intptr_t {
        // The -2 for a wrong thread differs from the -1 that callSync gives once the loop has
        // ended, so a failure shows which happened.
        return OvThread::current() == reinterpret_cast<OvThread*>(worker) ? a * b : -2;
    };
    EXPECT_EQ(mWorker->callSync(multiplyThere, workerValue(), 6, 7), 42);

    // A synchronous call the thread makes to itself runs at once instead of waiting on itself.
    auto nested = [](intptr_t worker, intptr_t, intptr_t) -> intptr_t {
        auto* thread = reinterpret_cast<OvThread*>(worker);
        return thread->callSync([](intptr_t, intptr_t a, intptr_t) -> intptr_t { return a; }, 0,
                                5) +
               1;
    };
    EXPECT_EQ(mWorker->callSync(nested, workerValue()), 6);

    // A message for an object runs its handler and gives back the reference it held.
    auto* adder = new Adder;
    // One reference goes with the message and the other stays with the test, hence the count of 1
    // after the message has run.
    adder->addRef();
    adder->addRef();
    OvEvent done;
    ASSERT_EQ(done.create(false, false), kResultOk);
    // Lives on this stack frame while the worker uses it, so the test must wait for done before
    // reading the result or leaving the scope.
    OvMessage message;
    message.completion = &done;
    message.target = adder;
    message.user = 100;
    message.argument1 = 20;
    message.argument2 = 3;
    EXPECT_EQ(mWorker->queueMessage(nullptr), kResultInvalidArgument);
    ASSERT_EQ(mWorker->queueMessage(&message), kResultOk);
    ASSERT_EQ(done.wait(kWaitInfinite), kResultOk);
    EXPECT_EQ(message.result, 123);
    // Relies on the message's reference being given back before done is signalled.
    EXPECT_EQ(adder->refCount(), 1);
    adder->release();

    EXPECT_TRUE(mWorker->stopMessaging());
    EXPECT_EQ(mWorker->join(), 7);
    EXPECT_EQ(mWorker->callSync(multiplyThere, workerValue(), 6, 7), -1);
    EXPECT_EQ(mWorker->postCall(multiplyThere, workerValue(), 6, 7), kResultWrongState);
}

TEST_F(ThreadTest, StoppingCancelsMessagesThatHaveNotRun)
{
    startLoop();
    OvEvent gate;
    ASSERT_EQ(gate.create(true, false), kResultOk);
    struct Gated
    {
        OvEvent* gate;
        OvThread* worker;
    } gated{&gate, mWorker};
    // Keeps the worker busy inside a call until the gate opens. That makes it certain that the
    // late message is queued, and has not run, when stopMessaging is called.
    auto stopAfterGate = [](intptr_t user, intptr_t, intptr_t) -> intptr_t {
        auto* data = reinterpret_cast<Gated*>(user);
        (void)data->gate->wait(kWaitInfinite);
        data->worker->stopMessaging();
        return 0;
    };
    ASSERT_EQ(mWorker->postCall(stopAfterGate, reinterpret_cast<intptr_t>(&gated)), kResultOk);

    // Static so that the lambda below can write it without a capture; it is cleared by hand
    // because it keeps its value when the test is repeated in one process.
    static bool lateCallRan;
    lateCallRan = false;
    OvEvent done;
    ASSERT_EQ(done.create(false, false), kResultOk);
    OvMessage late;
    late.completion = &done;
    late.function = [](intptr_t, intptr_t, intptr_t) -> intptr_t {
        lateCallRan = true;
        return 99;
    };
    ASSERT_EQ(mWorker->queueMessage(&late), kResultOk);
    gate.set();

    ASSERT_EQ(done.wait(kWaitInfinite), kResultOk);
    // A cancelled message still signals its completion, so its sender is not left waiting, but its
    // result is 0 and not the function's 99.
    EXPECT_EQ(late.result, 0);
    EXPECT_FALSE(lateCallRan);
    EXPECT_EQ(mWorker->join(), 7);
}

class FiveThread : public OvThread
{
protected:
    int run(intptr_t) override { return 5; }
};

int exitFromDeepInside(intptr_t user, OvThread* thread)
{
    auto deeper = [](OvThread* self, bool* reachedAfterExit) {
        // Ends the thread from two calls down: neither flag write after it may run, and join must
        // give 42 instead of the 1 returned below.
        self->exit(42);
        *reachedAfterExit = true;
    };
    deeper(thread, reinterpret_cast<bool*>(user));
    *reinterpret_cast<bool*>(user) = true;
    return 1;
}

TEST_F(ThreadTest, JoinGivesTheExitCodeOfTheBodyOrOfExit)
{
    EXPECT_EQ(mWorker->join(), std::nullopt);
    EXPECT_FALSE(OvThread::mainThread()->create());
    EXPECT_FALSE(OvThread::mainThread()->exit(1));

    // With neither a function nor an override of run, the thread ends with -1. The same object can
    // be created again after a join, as happens further down.
    ASSERT_TRUE(mWorker->create());
    EXPECT_EQ(mWorker->join(), -1);

    auto* five = new FiveThread;
    five->addRef();
    ASSERT_TRUE(five->create());
    EXPECT_EQ(five->join(), 5);
    EXPECT_EQ(five->threadId(), 0u);
    five->release();

    bool reachedAfterExit = false;
    ASSERT_TRUE(
        mWorker->create(reinterpret_cast<intptr_t>(&reachedAfterExit), &exitFromDeepInside));
    EXPECT_EQ(mWorker->join(), 42);
    EXPECT_FALSE(reachedAfterExit);
    EXPECT_EQ(mWorker->exitCode(), 42);
}

TEST_F(ThreadTest, ExitInsideASynchronousCallReleasesTheCaller)
{
    startLoop();
    auto exitNine = [](intptr_t worker, intptr_t, intptr_t) -> intptr_t {
        reinterpret_cast<OvThread*>(worker)->exit(9);
        return 1;
    };
    // The call never returns its 1, yet the caller must not hang: it is released with 0, and the 9
    // goes to join.
    EXPECT_EQ(mWorker->callSync(exitNine, workerValue()), 0);
    EXPECT_EQ(mWorker->join(), 9);
    EXPECT_EQ(mWorker->messageState(), OvThread::kNotReceiving);
}

TEST_F(ThreadTest, DriverMainThreadAnnouncesItself)
{
    DebugCapture capture;
    // Constructed after the capture, because the text under test is written by the constructor.
    auto* driver = new OvThread(OvThread::kKindDriverMain);
    EXPECT_EQ(capture.pieces(),
              std::vector<std::string>{"Core::OvThread::OvThread DriverMainThread\n"});
    driver->addRef();
    driver->release();
}

} // namespace
