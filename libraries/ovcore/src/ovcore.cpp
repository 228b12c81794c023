/*
 * Runs the library's start and shutdown and holds its process-wide state, such as the start
 * marker, the allocator hooks, the random seed and the global mutex. OvCore::init sets the marker,
 * prepares the threads and the mutex, and last runs the level 0 entries that onInit queued.
 * Core::term runs the atTerm entries, closes the mutex and sets the ended marker. Both check the
 * marker first and return early when called in the wrong state.
 */
#include "ovcore/ovcore.h"

#include "ovcore/debug.h"
#include "ovcore/ovsync.h"
#include "ovcore/unicharinfo.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace Core {

namespace {

using Counter = std::chrono::steady_clock;
// Ticks per second, the inverse of the clock's period: a period of 1/1000000000 second gives
// 1000000000.
constexpr int64_t kCounterFrequency = Counter::period::den / Counter::period::num;

struct TermEntry
{
    TermFunction function;
    void* user;
    TermEntry* next;
};

std::atomic<uint32_t> sMarker[2] = {0, 0};
std::atomic<const char*> sApplicationName{nullptr};
std::atomic<int64_t> sCounterFrequency{0};
std::atomic<uint32_t> sRandomSeed{0};

constexpr AllocatorHooks kRuntimeAllocator = {
    [](size_t size) { return std::malloc(size); },
    [](void* memory) { std::free(memory); },
};

// Usable before the start as well: entries may be registered from static constructors.
AllocatorHooks sAllocator = kRuntimeAllocator;

std::atomic<TermEntry*> sTermList{nullptr};

std::mutex sInitListMutex;
InitEntry* sInitList = nullptr;

bool markerIs(const uint32_t (&marker)[2])
{
    return sMarker[0].load() == marker[0] && sMarker[1].load() == marker[1];
}

void setMarker(const uint32_t (&marker)[2])
{
    sMarker[0].store(marker[0]);
    sMarker[1].store(marker[1]);
}

TermEntry* popTermEntry()
{
    // A failed exchange reloads top, so each retry works from the current head. Null means that
    // the list is empty.
    TermEntry* top = sTermList.load();
    while (top != nullptr && !sTermList.compare_exchange_weak(top, top->next)) {
    }
    return top;
}

// Entries of other levels stay in the list, in their order.
void runInitList(int level)
{
    // Due entries move to a private list under the lock and run after it is released, so no entry
    // function runs with the mutex held. With levels 0, 1, 0 in the list, level 0 runs the first
    // and third in that order and leaves the second.
    InitEntry* due = nullptr;
    InitEntry** dueTail = &due;
    {
        std::lock_guard lock(sInitListMutex);
        // Points at the pointer that leads to the current entry, so the head is unlinked in the
        // same way as an inner entry.
        InitEntry** link = &sInitList;
        while (*link != nullptr) {
            InitEntry* entry = *link;
            if (entry->level == level) {
                *link = entry->next;
                entry->next = nullptr;
                *dueTail = entry;
                dueTail = &entry->next;
            } else {
                link = &entry->next;
            }
        }
    }
    while (due != nullptr) {
        InitEntry* entry = due;
        // Step on before the call, since the entry is freed after it.
        due = entry->next;
        entry->function(*entry);
        sAllocator.free(entry);
    }
}

} // namespace

void term()
{
    Debug::output("Core::term();\n", true);
    if (!markerIs(kStartedMarker)) {
        Debug::print("%s - init not called or term already called\n", "Core::term");
        return;
    }
    Debug::print("%s\n", "Core::term");
    // Takes the newest entry first, so shutdown runs in reverse order of registration. An entry
    // that one of these functions adds is run as well.
    while (TermEntry* entry = popTermEntry()) {
        if (entry->function != nullptr)
            entry->function(entry->user);
        sAllocator.free(entry);
    }
    // Closed after the entries have run, as they may still lock it.
    globalMutex().close();
    setMarker(kEndedMarker);
}

bool isStarted()
{
    return markerIs(kStartedMarker);
}

void stateMarker(uint32_t marker[2])
{
    marker[0] = sMarker[0].load();
    marker[1] = sMarker[1].load();
}

const char* applicationName()
{
    return sApplicationName.load();
}

bool atTerm(TermFunction function, void* user)
{
    if (function == nullptr)
        return false;
    auto* entry = static_cast<TermEntry*>(sAllocator.allocate(sizeof(TermEntry)));
    if (entry == nullptr)
        return false;
    entry->function = function;
    entry->user = user;
    entry->next = sTermList.load();
    // A failed exchange writes the current head into entry->next, so the link is already right for
    // the next try.
    while (!sTermList.compare_exchange_weak(entry->next, entry)) {
    }
    return true;
}

void onInit(InitFunction function, void* value, int level)
{
    if (function == nullptr)
        return;
    if (isStarted()) {
        // After the start the function runs at once on the caller's thread, whatever the level.
        // The entry lives on the stack, so the function must not keep its address.
        InitEntry entry{function, value, nullptr, level};
        function(entry);
        return;
    }
    auto* entry = static_cast<InitEntry*>(sAllocator.allocate(sizeof(InitEntry)));
    if (entry == nullptr)
        return;
    *entry = InitEntry{function, value, nullptr, level};
    std::lock_guard lock(sInitListMutex);
    // Walks to the tail so that entries run in the order of registration.
    InitEntry** link = &sInitList;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = entry;
}

AllocatorHooks allocatorHooks()
{
    return sAllocator;
}

int64_t counterFrequency()
{
    return sCounterFrequency.load();
}

uint64_t nowNs()
{
    // Split so that counter × 10^9 cannot overflow after a long uptime.
    auto counter = static_cast<uint64_t>(Counter::now().time_since_epoch().count());
    constexpr auto frequency = static_cast<uint64_t>(kCounterFrequency);
    // With a frequency of 1000 and a counter of 2500, the 2 whole seconds give 2000000000 and the
    // remaining 500 ticks give 500000000.
    return counter / frequency * 1000000000u + counter % frequency * 1000000000u / frequency;
}

uint32_t random()
{
    uint32_t seed = sRandomSeed.load();
    uint32_t next;
    do {
        // The multiplication wraps modulo 2^32. The full value becomes the new seed, while the
        // caller gets only a remainder from 0 to 32766: seed 0 stores 2396403 and returns 4412.
        next = seed * 8253729u + 2396403u;
    } while (!sRandomSeed.compare_exchange_weak(seed, next));
    return next % 0x7FFFu;
}

void setRandomSeed(uint32_t seed)
{
    sRandomSeed.store(seed);
}

uint32_t randomSeed()
{
    return sRandomSeed.load();
}

OvMutex& globalMutex()
{
    // Built on first use, so static constructors in other files can already lock it.
    static OvMutex mutex;
    return mutex;
}

} // namespace Core

namespace OvCore {

void init(const char* applicationName)
{
    if (Core::isStarted()) {
        Debug::print("OvCore::init already initialised\n");
        return;
    }
    // Set before the entries run, so an onInit call made by one of them takes effect at once
    // instead of joining the list.
    Core::setMarker(Core::kStartedMarker);
    Core::sApplicationName.store(applicationName);
    Core::sAllocator = Core::kRuntimeAllocator;
    // Steady-clock ticks are fine enough that no timer-resolution request is needed.
    Core::sCounterFrequency.store(Core::kCounterFrequency);
    Core::setRandomSeed(static_cast<uint32_t>(Core::nowNs()));
    Core::threadsInit();
    Core::OvMutex& mutex = Core::globalMutex();
    // The constructor already creates the mutex, so this matters when an earlier term has closed
    // it.
    if (!mutex.isCreated())
        (void)mutex.create();
    Core::UniCharInfo::init();
    Core::runInitList(0);
}

} // namespace OvCore
