#pragma once
// A sound program as the undo history and the comparison keep it: for each of the 27
// parameters whether it is known and, when it is, its value.
#include "common/edithistory.h"
#include "sound/kv5data.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ParamState
{
    bool known = false;
    uint8_t value = 0;

    // The value of an unknown parameter means nothing: two unknown parameters are alike.
    friend bool operator==(const ParamState& a, const ParamState& b)
    {
        return a.known == b.known && (!a.known || a.value == b.value);
    }
};

using ProgramSnapshot = std::array<ParamState, kParamCount>;
// Where an edited sound was taken from: the instrument's program it started as (255: none)
// and the preset file it was loaded from or saved to (empty: none).
struct ProgramOrigin
{
    int program = 255;
    std::string presetPath;
};

using ProgramHistory = EditHistory<ProgramSnapshot, ProgramOrigin>;

[[nodiscard]] ProgramSnapshot snapshotOf(const KV5Data& program);
[[nodiscard]] const ParamState& stateOf(const ProgramSnapshot& snapshot, Param p);

// The parameters that differ between two states, in the order the sound page sends a whole
// program (Paste): the plain controllers first, then oscillator mode, waveform, filter type,
// controller 3 mode, note flags and modulation-wheel mode.
[[nodiscard]] std::vector<Param> differingParams(const ProgramSnapshot& from,
                                                 const ProgramSnapshot& to);

// Every parameter in the order the sound page sends a whole program.
[[nodiscard]] const std::array<Param, kParamCount>& wholeProgramOrder();

// A program (without listener) that holds exactly the known parameters of snapshot that are in
// only; the others stay unknown. Pasted, it sends those and nothing else.
void fillFromSnapshot(const ProgramSnapshot& snapshot, const std::vector<Param>& only,
                      KV5Data& program);
