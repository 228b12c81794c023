/*
 * Fills a program with values scaled from 15-bit draws. The draws are consumed in a fixed
 * sequence, so a fresh RandomSource with the same seed gives the same program; seedForThisRun
 * varies that seed by the clock.
 */
#include "sound/randomprogram.h"

#include "sound/kv5controllers.h"
#include "sound/kv5data.h"

#include <algorithm>
#include <chrono>

uint32_t RandomSource::seedForThisRun()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // Folds the upper half in, so the high bits of the time also count in the 32-bit seed.
    return static_cast<uint32_t>(ticks ^ (ticks >> 32));
}

int randomInRange(const RandomDraw& draw, int lo, int hi)
{
    const long r = std::clamp(draw(), 0, kRandomMax);
    // Without the -1 the top draw would compute hi + 1. For 0..3, draw 8191 gives 32763 / 32767 =
    // 0, 8192 gives 1 and 32767 gives 131067 / 32767 = 3.
    const long value = lo + (r * (hi - lo + 1) - 1) / kRandomMax;
    return static_cast<int>(std::clamp<long>(value, lo, hi));
}

void makeRandomProgram(const RandomDraw& draw, KV5Data& program)
{
    program.initialize(nullptr);
    const auto pick = [&draw](int lo, int hi) {
        return static_cast<uint8_t>(randomInRange(draw, lo, hi));
    };
    const auto onOff = [&pick]() { return static_cast<uint8_t>(pick(0, 1) * kSwitchOn); };

    program[Param::OscillatorMode].set(pick(0, 3));
    program[Param::Waveform].set(pick(0, 3));
    // Gives 0, 0x20, 0x40 or 0x60: bits 5 and 6 in every combination.
    program[Param::NoteFlags].set(static_cast<uint8_t>(pick(0, 3) * 0x20));
    program[Param::Portamento].set(onOff());
    program[Param::PortamentoTime].set(pick(0, 127));
    program[Param::OutVolume].set(pick(32, 127));
    for (Param p :
         {Param::AdsrFilterLink, Param::KeyOffAttack, Param::WaveDcOffset, Param::PwmModulation,
          Param::PitchModulation, Param::FilterModulation, Param::AmpModulation}) {
        program[p].set(onOff());
    }
    program[Param::PreFilterVolume].set(pick(32, 127));
    for (Param p : {Param::FilterDcOffset, Param::Pwm1, Param::Pwm2, Param::AdsrAttack,
                    Param::AdsrDecay, Param::AdsrSustain, Param::AdsrRelease, Param::DigitalCutoff,
                    Param::Resonance, Param::AnalogCutoff}) {
        program[p].set(pick(0, 127));
    }
    const uint8_t filterDraw = pick(0, 3);
    // Four draws map onto three types: 3 becomes 0, so type 0 comes up about half the time.
    program[Param::DigitalFilterType].set(filterDraw == 3 ? 0 : filterDraw);
    program[Param::ModWheelMode].set(pick(0, 127));
}
