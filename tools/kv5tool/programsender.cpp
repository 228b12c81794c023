/*
 * Turns a stored program into control changes in one fixed order: the plain parameters first, then
 * oscillator mode, waveform, filter type, controller 3 mode, note flags and wheel mode. Unknown
 * values are skipped. A parameter noted as dropped is still passed on to the output, so the
 * returned list is a report and not a filter.
 */
#include "programsender.h"

#include "midi/midioutput.h"
#include "sound/kv5controllers.h"
#include "sound/kv5data.h"

std::vector<Param> sendProgram(const KV5Data& program, MidiOutput& output)
{
    std::vector<Param> dropped;
    // Captures the list and the output by reference, so both loops that call it add to the same
    // result.
    auto sendPlain = [&](Param p, int value) {
        if (value > 127)
            dropped.push_back(p);
        output.sendToOutputs(kControlChange, paramInfo(p).controller, value);
    };

    for (Param p : kPlainProgramOrder)
        if (program[p].isKnown())
            sendPlain(p, program[p].value());

    if (const ParamValue& mode = program[Param::OscillatorMode]; mode.isKnown()) {
        if (mode.value() > 3)
            dropped.push_back(Param::OscillatorMode);
        sendOscillatorMode(output, mode.value());
    }
    if (const ParamValue& waveform = program[Param::Waveform]; waveform.isKnown()) {
        // The limit applies to the converted value, since that is what goes out.
        const int value = waveformToController(waveform.value());
        if (value > 127)
            dropped.push_back(Param::Waveform);
        output.sendToOutputs(kControlChange, paramInfo(Param::Waveform).controller, value);
    }
    if (const ParamValue& type = program[Param::DigitalFilterType]; type.isKnown())
        output.sendToOutputs(kControlChange, paramInfo(Param::DigitalFilterType).controller,
                             filterTypeToController(type.value()));
    for (Param p : {Param::Controller3Mode, Param::NoteFlags})
        if (program[p].isKnown())
            sendPlain(p, program[p].value());
    // The page keeps the low seven bits of the wheel mode, one per target check box.
    if (const ParamValue& wheel = program[Param::ModWheelMode]; wheel.isKnown())
        output.sendToOutputs(kControlChange, paramInfo(Param::ModWheelMode).controller,
                             wheel.value() & 0x7F);
    return dropped;
}
