/*
 * Checks the start and shutdown of the runtime: the main thread, the global mutex, the state
 * marker, and the lists of functions run at init and at term. This state belongs to the whole
 * process, so each test that calls init ends with term and leaves the runtime stopped for the next
 * one. Messages and callback order are observed through DebugCapture or a static list.
 */
#include "debugcapture.h"

#include "ovcore/ovcore.h"
#include "ovcore/ovsync.h"
#include "ovcore/ovthread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Wraps the two marker words so that they can be copied and compared as one value.
struct Marker
{
    uint32_t words[2];
    bool operator==(const Marker& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }
};

Marker currentMarker()
{
    Marker marker{};
    Core::stateMarker(marker.words);
    return marker;
}

TEST(RuntimeTest, InitSetsUpTheMainThreadAndTermTearsItDown)
{
    OvCore::init("KV5EditApp");
    EXPECT_TRUE(Core::isStarted());
    EXPECT_STREQ(Core::applicationName(), "KV5EditApp");
    // A frequency of 1000000000 means that one tick is a nanosecond.
    EXPECT_EQ(Core::counterFrequency(), 1000000000);
    Core::OvThread* mainThread = Core::OvThread::mainThread();
    ASSERT_NE(mainThread, nullptr);
    EXPECT_EQ(mainThread->kind(), Core::OvThread::kKindMain);
    EXPECT_EQ(Core::OvThread::current(), mainThread);
    EXPECT_TRUE(mainThread->isCurrentThread());
    EXPECT_TRUE(Core::OvThread::isMainThread());
    EXPECT_TRUE(Core::globalMutex().tryLock());
    // The lock has to be given back before term, which takes the mutex down.
    EXPECT_EQ(Core::globalMutex().unlock(), Core::kResultOk);

    Core::term();
    // The marker can still be read after term. The extra parentheses keep the macro from splitting
    // the braces at their comma.
    EXPECT_EQ(currentMarker(), (Marker{{Core::kEndedMarker[0], Core::kEndedMarker[1]}}));
    EXPECT_EQ(Core::OvThread::mainThread(), nullptr);
    EXPECT_FALSE(Core::globalMutex().isCreated());
}

TEST(RuntimeTest, SecondInitOnlyReportsAndChangesNothing)
{
    OvCore::init("KV5EditApp");
    Core::OvThread* mainThread = Core::OvThread::mainThread();
    // Saved to show that a repeated init does not reseed the generator.
    uint32_t seed = Core::randomSeed();
    {
        DebugCapture capture;
        OvCore::init("Other");
        EXPECT_EQ(capture.pieces(), std::vector<std::string>{"OvCore::init already initialised\n"});
    }
    EXPECT_STREQ(Core::applicationName(), "KV5EditApp");
    EXPECT_EQ(Core::OvThread::mainThread(), mainThread);
    EXPECT_EQ(Core::randomSeed(), seed);
    EXPECT_TRUE(Core::isStarted());
    Core::term();
}

TEST(RuntimeTest, TermWithoutInitOnlyReports)
{
    // Depends on earlier tests having shut the runtime down; otherwise term would do real work
    // here.
    ASSERT_FALSE(Core::isStarted());
    Marker before = currentMarker();
    DebugCapture capture;
    Core::term();
    EXPECT_EQ(capture.pieces(),
              (std::vector<std::string>{"Core::term();\n",
                                        "Core::term - init not called or term already called\n"}));
    EXPECT_EQ(currentMarker(), before);
}

TEST(RuntimeTest, TermRunsTheTermListNewestFirstAndThreadsTermLast)
{
    OvCore::init("KV5EditApp");
    auto writeName = [](void* user) { Debug::print("%s\n", static_cast<const char*>(user)); };
    // The names are static so that they are still valid when term runs the callbacks. The casts
    // only fit the void pointer; the callback does not write through it.
    static const char kFirst[] = "first";
    static const char kSecond[] = "second";
    ASSERT_TRUE(Core::atTerm(writeName, const_cast<char*>(kFirst)));
    ASSERT_TRUE(Core::atTerm(writeName, const_cast<char*>(kSecond)));
    EXPECT_FALSE(Core::atTerm(nullptr, nullptr));

    // Installed after init, so the piece count covers only what term writes.
    DebugCapture capture;
    Core::term();
    std::vector<std::string> pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], "Core::term();\n");
    EXPECT_EQ(pieces[1], "Core::term\n");
    EXPECT_EQ(pieces[2], "second\n");
    EXPECT_EQ(pieces[3], "first\n");
    // Comes after the listed functions, and only its fixed beginning is compared.
    EXPECT_EQ(pieces[4].rfind("Core::threadsTerm ", 0), 0u) << pieces[4];
}

TEST(RuntimeTest, InitRunsWaitingLevelZeroEntriesAndLaterOnesAtOnce)
{
    // Static because the callback captures nothing; it is cleared so that a repeated run starts
    // empty.
    static std::vector<std::string> calls;
    calls.clear();
    auto record = [](const Core::InitEntry& entry) {
        calls.push_back(std::string(static_cast<const char*>(entry.value)) + ":" +
                        std::to_string(entry.level));
    };
    static const char kEarly[] = "early";
    static const char kOtherLevel[] = "other";
    static const char kLate[] = "late";
    // Registered before init, both entries have to wait. Init then runs the one of level 0 and
    // leaves the one of level 1 alone.
    Core::onInit(record, const_cast<char*>(kEarly), 0);
    Core::onInit(record, const_cast<char*>(kOtherLevel), 1);
    EXPECT_TRUE(calls.empty());

    OvCore::init("KV5EditApp");
    EXPECT_EQ(calls, std::vector<std::string>{"early:0"});
    // Once the runtime has started, an entry runs during registration, even at level 3.
    Core::onInit(record, const_cast<char*>(kLate), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"early:0", "late:3"}));
    Core::term();
}

TEST(RuntimeTest, RandomFromSeedZero)
{
    // Each draw depends on the previous state, so the seed is set first. The fixed numbers pin the
    // generator: changing its arithmetic would alter what a given seed reproduces.
    Core::setRandomSeed(0);
    EXPECT_EQ(Core::random(), 4412u);
    EXPECT_EQ(Core::randomSeed(), 2396403u);
    EXPECT_EQ(Core::random(), 29492u);
    EXPECT_EQ(Core::random(), 6008u);
}

} // namespace
