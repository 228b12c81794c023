#include "sound/kv5controllers.h"

#include "midi/midioutput.h"

namespace {

constexpr std::array<ParamInfo, kParamCount> kTable{{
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

constexpr ControlChange kMono[] = {{26, 0}, {27, 0}, {126, 64}};
constexpr ControlChange kPoly[] = {{26, 0}, {27, 0}, {127, 64}};
constexpr ControlChange kDualOsc[] = {{27, 0}, {26, 64}};
constexpr ControlChange kOctaveOsc[] = {{26, 0}, {27, 64}};

} // namespace

std::span<const ParamInfo> paramTable()
{
    return kTable;
}

const ParamInfo& paramInfo(Param p)
{
    return kTable.at(static_cast<size_t>(p));
}

int primaryController(int controller)
{
    // 77 and 78 stand for 26 and 27, the oscillator-mode switches.
    static constexpr std::array<int, 13> kFrom70{14, 15, 16, 17, 18, 24, 25,
                                                 26, 27, 28, 29, 30, 31};
    static constexpr std::array<int, 5> kFrom91{19, 20, 21, 22, 23};
    if (controller >= 70 && controller <= 82) {
        return kFrom70[static_cast<size_t>(controller - 70)];
    }
    if (controller >= 91 && controller <= 95) {
        return kFrom91[static_cast<size_t>(controller - 91)];
    }
    return controller;
}

void setStartValues(KV5Data& program)
{
    for (const ParamInfo& info : kTable) {
        if (info.start != kUnknownStart) {
            program[info.param].set(static_cast<uint8_t>(info.start));
        }
    }
}

int waveformToController(int waveform)
{
    return waveform * 32;
}

int filterTypeToController(int filterType)
{
    switch (filterType) {
    case 1:
        return 64;
    case 2:
        return 96;
    default:
        return 0;
    }
}

int controllerToFilterType(int value)
{
    if (value < 64) {
        return 0;
    }
    return value < 96 ? 1 : 2;
}

std::span<const ControlChange> oscillatorModeSequence(int mode)
{
    switch (mode) {
    case 0:
        return kMono;
    case 1:
        return kPoly;
    case 2:
        return kDualOsc;
    case 3:
        return kOctaveOsc;
    default:
        return {};
    }
}

void sendOscillatorMode(MidiOutput& output, int mode)
{
    for (const ControlChange& cc : oscillatorModeSequence(mode)) {
        output.sendToOutputs(kControlChange, cc.controller, cc.value);
    }
}

ModWheelModeChange storeModWheelMode(ParamValue& mode, int value)
{
    const auto v = static_cast<uint8_t>(value & 0x7F);
    if (v == mode.value()) {
        if (mode.isKnown())
            return ModWheelModeChange::None;
        (void)mode.set(v);
        return ModWheelModeChange::BecameKnown;
    }
    (void)mode.set(v);
    return ModWheelModeChange::Changed;
}
