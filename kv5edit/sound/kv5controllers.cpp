/*
 * Translates between a program's stored parameters and MIDI control changes, using the table in
 * the header for numbers and start values. Small functions encode values that are not sent as
 * stored, and an oscillator mode becomes a run of messages. No state is kept here:
 * storeModWheelMode updates the parameter but leaves sending to its caller.
 */
#include "sound/kv5controllers.h"

#include "midi/midioutput.h"

namespace {

constexpr ControlChange kMono[] = {{26, 0}, {27, 0}, {126, 64}};
constexpr ControlChange kPoly[] = {{26, 0}, {27, 0}, {127, 64}};
// The opposite switch is cleared first, so at no step does this sequence turn both 26 and 27 on.
constexpr ControlChange kDualOsc[] = {{27, 0}, {26, 64}};
constexpr ControlChange kOctaveOsc[] = {{26, 0}, {27, 64}};

} // namespace

std::span<const ParamInfo> paramTable()
{
    return kParamTable;
}

const ParamInfo& paramInfo(Param p)
{
    return kParamTable.at(static_cast<size_t>(p));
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
    for (const ParamInfo& info : kParamTable) {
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
    // Values between the sent codes fall to the code below: 95 reads as type 1, 96 as type 2.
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
    // The stored byte is compared even while unknown. After initialize it is 255, which no 7-bit
    // value equals, so the first message then gives Changed, not BecameKnown.
    if (v == mode.value()) {
        if (mode.isKnown())
            return ModWheelModeChange::None;
        (void)mode.set(v);
        return ModWheelModeChange::BecameKnown;
    }
    (void)mode.set(v);
    return ModWheelModeChange::Changed;
}
