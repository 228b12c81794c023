/*
 * Copies a live program into plain values and back, and finds where two copies differ. Each slot
 * of a snapshot sits at its Param's numeric value. One send order, built at compile time, drives
 * the comparison, so the list from differingParams can go straight into fillFromSnapshot as its
 * filter.
 */
#include "sound/programsnapshot.h"

#include "sound/kv5controllers.h"

namespace {

constexpr std::array<Param, kParamCount> makeWholeProgramOrder()
{
    // Both lists together must fill exactly kParamCount slots: one entry too many fails to
    // compile, one too few leaves a trailing Param 0.
    std::array<Param, kParamCount> order{};
    size_t i = 0;
    for (Param p : kPlainProgramOrder)
        order[i++] = p;
    for (Param p : {Param::OscillatorMode, Param::Waveform, Param::DigitalFilterType,
                    Param::Controller3Mode, Param::NoteFlags, Param::ModWheelMode})
        order[i++] = p;
    return order;
}

constexpr std::array<Param, kParamCount> kWholeProgramOrder = makeWholeProgramOrder();

size_t indexOf(Param p)
{
    return static_cast<size_t>(p);
}

} // namespace

ProgramSnapshot snapshotOf(const KV5Data& program)
{
    ProgramSnapshot snapshot{};
    for (int i = 0; i < kParamCount; ++i) {
        const ParamValue& param = program[static_cast<Param>(i)];
        snapshot[static_cast<size_t>(i)] = {param.isKnown(), param.value()};
    }
    return snapshot;
}

const ParamState& stateOf(const ProgramSnapshot& snapshot, Param p)
{
    return snapshot[indexOf(p)];
}

const std::array<Param, kParamCount>& wholeProgramOrder()
{
    return kWholeProgramOrder;
}

std::vector<Param> differingParams(const ProgramSnapshot& from, const ProgramSnapshot& to)
{
    std::vector<Param> result;
    for (Param p : kWholeProgramOrder) {
        if (!(stateOf(from, p) == stateOf(to, p)))
            result.push_back(p);
    }
    return result;
}

void fillFromSnapshot(const ProgramSnapshot& snapshot, const std::vector<Param>& only,
                      KV5Data& program)
{
    program.initialize(nullptr);
    for (Param p : only) {
        const ParamState& state = stateOf(snapshot, p);
        // An unknown parameter is skipped even when only names it, since set would make it known.
        if (state.known)
            program[p].set(state.value);
    }
}
