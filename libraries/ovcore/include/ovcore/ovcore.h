#pragma once
// Start and end of the base library's runtime, its init and term lists, clock and
// pseudo-random numbers.
#include <cstddef>
#include <cstdint>

namespace Core {
class OvMutex;
}

namespace OvCore {

// First call of the program: starts the runtime on the calling thread, which
// becomes the main thread. A second call while started only reports it.
void init(const char* applicationName);

} // namespace OvCore

namespace Core {

inline constexpr uint32_t kStartedMarker[2] = {0xBAADF00Du, 0xDEADBEEFu};
inline constexpr uint32_t kEndedMarker[2] = {0x45520FF2u, 0x21524110u};

// Last call of the program: runs the term list (newest entry first) and ends the runtime.
void term();

[[nodiscard]] bool isStarted();
// The two words of the state marker.
void stateMarker(uint32_t marker[2]);
// The name given to OvCore::init; null before.
[[nodiscard]] const char* applicationName();

using TermFunction = void (*)(void* user);
// Registers a function for Core::term. False for a null function or when memory runs out.
[[nodiscard]] bool atTerm(TermFunction function, void* user);

struct InitEntry;
using InitFunction = void (*)(const InitEntry& entry);
struct InitEntry
{
    InitFunction function;
    void* value;
    InitEntry* next;
    int level;
};
// Runs the function at once while the runtime is started; otherwise keeps it for
// the start, which runs the entries of level 0.
void onInit(InitFunction function, void* value, int level);

struct AllocatorHooks
{
    void* (*allocate)(size_t size);
    void (*free)(void* memory);
};
[[nodiscard]] AllocatorHooks allocatorHooks();

// Ticks per second of the counter behind nowNs.
[[nodiscard]] int64_t counterFrequency();
// Monotonic time in nanoseconds.
[[nodiscard]] uint64_t nowNs();

// 0..32766; the sequence follows from the seed, which OvCore::init takes from nowNs.
[[nodiscard]] uint32_t random();
void setRandomSeed(uint32_t seed);
[[nodiscard]] uint32_t randomSeed();

// Created by OvCore::init, closed by Core::term.
[[nodiscard]] OvMutex& globalMutex();

// The thread objects of the runtime; run by OvCore::init and, through the term list, Core::term.
void threadsInit();
void threadsTerm(void* user);

} // namespace Core
