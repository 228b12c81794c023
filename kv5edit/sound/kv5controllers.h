#pragma once
// How the parameters of a sound program meet MIDI: the controller each one is sent
// with, the further numbers accepted from a keyboard, the start values of the current
// program, and the encodings of the values that are not sent as stored. The numbers are
// the same for every firmware type.
#include "sound/kv5data.h"

#include <array>
#include <cstdint>
#include <span>

class MidiOutput;

inline constexpr int kControlChange = 0xB0;
// OscillatorMode has no controller of its own; it is sent as a sequence.
inline constexpr int kNoController = -1;
inline constexpr int kUnknownStart = -1;

// Bits of NoteFlags.
inline constexpr uint8_t kNoteFlagLowestPriority = 0x40; // clear: the highest note has priority
inline constexpr uint8_t kNoteFlagAftertouch = 0x20;

// Bits of ModWheelMode: the targets the modulation wheel drives.
inline constexpr uint8_t kModWheelAdsrRelease = 0x40;
inline constexpr uint8_t kModWheelPreFilterVolume = 0x20;
inline constexpr uint8_t kModWheelResonance = 0x10;
inline constexpr uint8_t kModWheelAnalogCutoff = 0x08;
inline constexpr uint8_t kModWheelDigitalCutoff = 0x04;
inline constexpr uint8_t kModWheelPwm2 = 0x02;
inline constexpr uint8_t kModWheelPwm1 = 0x01;

// A check-box parameter is on from this value; a click stores it or 0.
inline constexpr uint8_t kSwitchOn = 64;

// The parameters that a whole program (Paste, Load, a factory default) sends one plain
// controller each, in the order the sound page sends them; the encoded ones (oscillator mode,
// waveform, filter type) and the three flag bytes follow them.
inline constexpr std::array<Param, 21> kPlainProgramOrder{
    Param::PreFilterVolume,
    Param::OutVolume,
    Param::FilterDcOffset,
    Param::PortamentoTime,
    Param::Pwm1,
    Param::Pwm2,
    Param::AdsrAttack,
    Param::AdsrDecay,
    Param::AdsrSustain,
    Param::AdsrRelease,
    Param::DigitalCutoff,
    Param::Resonance,
    Param::AnalogCutoff,
    Param::Portamento,
    Param::AdsrFilterLink,
    Param::KeyOffAttack,
    Param::WaveDcOffset,
    Param::PwmModulation,
    Param::PitchModulation,
    Param::FilterModulation,
    Param::AmpModulation,
};

struct ParamInfo
{
    Param param;
    int controller;
    std::array<uint8_t, 6> alternatives; // further controller numbers accepted on input
    int alternativeCount;
    int start; // value of the current program at start, or kUnknownStart

    [[nodiscard]] std::span<const uint8_t> alsoOnInput() const
    {
        return {alternatives.data(), static_cast<size_t>(alternativeCount)};
    }
};

// All 27 rows, in the order of Param: the controller each parameter is sent with, the further
// numbers accepted on input, the start value.
inline constexpr std::array<ParamInfo, kParamCount> kParamTable{{
    {Param::OscillatorMode, kNoController, {26, 27, 77, 78, 126, 127}, 6, 1},
    {Param::Waveform, 24, {75}, 1, 0},
    {Param::NoteFlags, 89, {}, 0, 0x40},
    {Param::Portamento, 65, {}, 0, 64},
    {Param::PortamentoTime, 5, {}, 0, 0},
    {Param::OutVolume, 7, {}, 0, kUnknownStart},
    {Param::AdsrFilterLink, 29, {80}, 1, 64},
    {Param::KeyOffAttack, 30, {81}, 1, 0},
    {Param::WaveDcOffset, 83, {}, 0, 0},
    {Param::PwmModulation, 85, {}, 0, 0},
    {Param::PitchModulation, 86, {}, 0, 0},
    {Param::FilterModulation, 87, {}, 0, 64},
    {Param::AmpModulation, 88, {}, 0, 0},
    {Param::PreFilterVolume, 20, {92}, 1, kUnknownStart},
    {Param::FilterDcOffset, 22, {94}, 1, kUnknownStart},
    {Param::Pwm1, 25, {76, 10}, 2, kUnknownStart},
    {Param::Pwm2, 23, {95, 10}, 2, kUnknownStart},
    {Param::AdsrAttack, 17, {73}, 1, kUnknownStart},
    {Param::AdsrDecay, 19, {91}, 1, kUnknownStart},
    {Param::AdsrSustain, 21, {93}, 1, kUnknownStart},
    {Param::AdsrRelease, 16, {72}, 1, kUnknownStart},
    {Param::DigitalCutoff, 18, {74}, 1, kUnknownStart},
    {Param::Resonance, 15, {71}, 1, kUnknownStart},
    {Param::AnalogCutoff, 14, {70}, 1, kUnknownStart},
    {Param::DigitalFilterType, 28, {79}, 1, 0},
    {Param::ModWheelMode, 31, {82}, 1, 0},
    {Param::Controller3Mode, 3, {}, 0, kUnknownStart},
}};

static_assert(
    [] {
        for (size_t i = 0; i < kParamTable.size(); ++i) {
            if (kParamTable[i].param != static_cast<Param>(i)) {
                return false;
            }
        }
        return true;
    }(),
    "the rows follow the order of Param");

// The controller a parameter is sent with (kNoController for OscillatorMode).
[[nodiscard]] constexpr int controllerOf(Param p)
{
    return kParamTable[static_cast<size_t>(p)].controller;
}

[[nodiscard]] std::span<const ParamInfo> paramTable();
[[nodiscard]] const ParamInfo& paramInfo(Param p);

// The controller a keyboard's alternative number stands for (73 for 17 and so on);
// any other number is returned as it is. 10 (both pulse widths) has no single primary.
[[nodiscard]] int primaryController(int controller);

// Gives the current program its start values; the others stay unknown.
void setStartValues(KV5Data& program);

// Waveform 0..3 goes out as 0, 32, 64, 96.
[[nodiscard]] int waveformToController(int waveform);
// Filter type 0 "Low Pass", 1 "Band Pass", 2 "High Pass" goes out as 0, 64, 96.
[[nodiscard]] int filterTypeToController(int filterType);
[[nodiscard]] int controllerToFilterType(int value);

struct ControlChange
{
    int controller;
    int value;
    bool operator==(const ControlChange&) const = default;
};

// The control changes that switch the instrument to an oscillator mode; empty for a
// mode outside 0..3.
[[nodiscard]] std::span<const ControlChange> oscillatorModeSequence(int mode);
void sendOscillatorMode(MidiOutput& output, int mode);

enum class ModWheelModeChange
{
    None,        // the same value again: nothing to show or send
    BecameKnown, // an unknown mode received its own value: show it, send nothing
    Changed,     // a new value: show it and send it
};
// Stores the low 7 bits of value as the modulation-wheel mode. Like every parameter bound to
// a control, the same value is not sent again, known or not: an incoming controller that
// only repeats the stored mode must not be echoed to the instrument.
[[nodiscard]] ModWheelModeChange storeModWheelMode(ParamValue& mode, int value);
