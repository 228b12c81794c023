#pragma once
// The Random button's programs.
#include <cstdint>
#include <functional>
#include <random>

class KV5Data;

inline constexpr int kRandomMax = 32767;

// A source of pseudo-random numbers 0..32767, one per call.
using RandomDraw = std::function<int()>;

// The program's own 15-bit generator: the C library's rand() is not 15 bits wide on every
// platform, and it would give the same series of sounds after every start.
class RandomSource
{
public:
    explicit RandomSource(uint32_t seed) : mEngine(seed) {}
    int operator()() { return static_cast<int>(mEngine() >> 17); }

    // A different seed for every run of the program.
    [[nodiscard]] static uint32_t seedForThisRun();

private:
    std::mt19937 mEngine;
};

// lo + (r * (hi - lo + 1) - 1) / 32767 for one draw r, limited to lo..hi.
[[nodiscard]] int randomInRange(const RandomDraw& draw, int lo, int hi);

// Initializes program without a listener and draws 26 parameters in a fixed order;
// Controller3Mode stays unknown, so applying the program keeps the current one.
void makeRandomProgram(const RandomDraw& draw, KV5Data& program);
