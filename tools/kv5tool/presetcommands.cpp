// preset show|factory|random: a sound program as its text form and as a table of its 27
// parameters.
#include "commands.h"

#include "sound/factorybanks.h"
#include "sound/kv5controllers.h"
#include "sound/kv5data.h"
#include "sound/presetfile.h"
#include "sound/randomprogram.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace {

// The ranges and the count of 27 are typed out here and in the messages of runFactory, while the
// upper limit of the index check comes from kFactoryPresetCount. A change of the banks must touch
// all of them.
constexpr std::string_view kPresetHelp = R"(Usage: kv5tool preset show FILE.kv5 [--text]
       kv5tool preset factory --type N --index I [--text] [-o FILE.kv5]
       kv5tool preset random [--seed S] [--text] [-o FILE.kv5]
Prints a sound program: its text form on the first line, then a table of its 27
parameters with their values, meanings and controller numbers ("???" where a
parameter is unknown).

  show FILE.kv5     a preset file as the editor saves it
  factory           factory program I (0..31) of the bank of firmware type N (0..6)
  random            a program as the Random button makes it; the same seed gives
                    the same program (default: a new seed every run, printed)
  --text            print the text form only
  -o, --output FILE also save the program as a preset file (replaced atomically;
                    - writes the file to standard output and the program to
                    standard error)
  --force           replace a write-protected output file

FILE.kv5 may be - to read standard input.

Examples: kv5tool preset show bass.kv5
          kv5tool preset factory --type 3 --index 5 -o factory5.kv5
)";

constexpr OptionSpec kShowOptions[] = {{"--text", false}};
// The third member is a short form; finish() asks only for "--output", whichever the user typed.
// "--force" is also read there, so an action that can save needs both entries.
constexpr OptionSpec kFactoryOptions[] = {{"--type"},
                                          {"--index"},
                                          {"--text", false},
                                          {"--output", true, "-o"},
                                          {"--force", false}};
constexpr OptionSpec kRandomOptions[] = {
    {"--seed"}, {"--text", false}, {"--output", true, "-o"}, {"--force", false}};

// Indexed by the number of the parameter, so the order must be that of Param. A name too many does
// not compile, but one too few leaves a null pointer at the end without a word. The longest name
// has 17 characters, the width of its column in the table.
constexpr std::array<const char*, kParamCount> kParamNames = {
    "OscillatorMode", "Waveform",         "NoteFlags",       "Portamento",
    "PortamentoTime", "OutVolume",        "AdsrFilterLink",  "KeyOffAttack",
    "WaveDcOffset",   "PwmModulation",    "PitchModulation", "FilterModulation",
    "AmpModulation",  "PreFilterVolume",  "FilterDcOffset",  "Pwm1",
    "Pwm2",           "AdsrAttack",       "AdsrDecay",       "AdsrSustain",
    "AdsrRelease",    "DigitalCutoff",    "Resonance",       "AnalogCutoff",
    "DigitalFilterType", "ModWheelMode",  "Controller3Mode",
};

// A parameter listed here is shown as on or off; one that is missing falls through to an empty
// meaning, so a new switch must be added.
bool isSwitch(Param p)
{
    switch (p) {
    case Param::Portamento:
    case Param::AdsrFilterLink:
    case Param::KeyOffAttack:
    case Param::WaveDcOffset:
    case Param::PwmModulation:
    case Param::PitchModulation:
    case Param::FilterModulation:
    case Param::AmpModulation:
        return true;
    default:
        return false;
    }
}

// What a value means, in the words of the sound page.
std::string meaning(Param p, int value)
{
    // The value is the position in the list, and its range is tested before the access. For the
    // oscillator mode, 2 gives "Dual Osc" and 4 gives "(not a choice)".
    auto pick = [value](std::initializer_list<const char*> names) -> std::string {
        return value >= 0 && static_cast<size_t>(value) < names.size() ? names.begin()[value]
                                                                       : "(not a choice)";
    };
    switch (p) {
    case Param::OscillatorMode:
        return pick({"Mono", "Poly", "Dual Osc", "Octave Osc"});
    case Param::Waveform:
        // Waves have no words here: 0..3 leave the column empty, and 4 or more is marked.
        return value <= 3 ? "" : "(not a choice)";
    case Param::NoteFlags:
        // Two separate bits in one value, each with its own wording: 0 reads "Highest note
        // priority, aftertouch off". Other bits are not shown.
        return std::string((value & kNoteFlagLowestPriority) ? "Lowest" : "Highest")
               + " note priority, aftertouch " + ((value & kNoteFlagAftertouch) ? "on" : "off");
    case Param::DigitalFilterType:
        return pick({"Low Pass", "Band Pass", "High Pass"});
    case Param::Controller3Mode:
        return pick({"Normal", "Second Mode", "HQF/Normal", "HQF/Second Mode"});
    case Param::ModWheelMode: {
        // The value is a set of bits, and the names come out in the order of this table, not in
        // that of the bits. Resonance and PWM 1 together read "Resonance, PWM 1"; no known bit
        // reads "none".
        static constexpr std::pair<uint8_t, const char*> kBits[] = {
            {kModWheelAdsrRelease, "ADSR Release"},
            {kModWheelPreFilterVolume, "Pre Filter Volume"},
            {kModWheelResonance, "Resonance"},
            {kModWheelAnalogCutoff, "Analog Filter Cutoff"},
            {kModWheelDigitalCutoff, "Digital Filter Cutoff"},
            {kModWheelPwm2, "PWM 2"},
            {kModWheelPwm1, "PWM 1"},
        };
        std::string names;
        for (auto [bit, name] : kBits)
            if (value & bit)
                names += (names.empty() ? "" : ", ") + std::string(name);
        return names.empty() ? "none" : names;
    }
    default:
        // Everything from kSwitchOn upwards counts as on, not just one value. Parameters that are
        // neither switches nor choices are plain amounts, and their number says enough.
        return isSwitch(p) ? (value >= kSwitchOn ? "on" : "off") : "";
    }
}

std::string controllerText(Param p)
{
    const ParamInfo& info = paramInfo(p);
    // This text is fixed and stands for any parameter without a single controller; a second one of
    // that kind would show the same numbers. Its 13 characters set the width of the column.
    if (info.controller == kNoController)
        return "26/27/126/127";
    std::string text = std::to_string(info.controller);
    if (p == Param::Waveform)
        text += " (x32)";
    return text;
}

void printProgram(const KV5Data& program, bool textOnly, std::ostream& out)
{
    out << program.toText() << "\n";
    // With --text the output is exactly one line, fit for use by another program.
    if (textOnly)
        return;
    out << " #  parameter          value  controller     meaning\n";
    for (int i = 0; i < kParamCount; ++i) {
        // The cast relies on the parameters being numbered from 0 without gaps. The table counts
        // from 1 for the reader.
        const auto p = static_cast<Param>(i);
        const ParamValue& value = program[p];
        // The longest row is the mod wheel with all seven names: 45 characters of columns and 101
        // of names, 146 in all. Anything longer would be cut by snprintf, not written past the
        // end, so check this size when names are added.
        char line[160];
        std::snprintf(line, sizeof line, "%2d  %-17s  %-5s  %-13s  %s", i + 1,
                      kParamNames[static_cast<size_t>(i)],
                      value.isKnown() ? std::to_string(value.value()).c_str() : "???",
                      controllerText(p).c_str(),
                      value.isKnown() ? meaning(p, value.value()).c_str() : "");
        std::string text(line);
        // The padding of the columns leaves blanks at the end where the meaning is empty; they are
        // taken off.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out << text << "\n";
    }
}

// The common last step of show, factory and random. The file is written first, and if that fails
// nothing is printed, so a program on the screen means that a requested save went through.
int finish(const KV5Data& program, const ParsedArgs& parsed, CommandContext& context)
{
    const auto output = parsed.value("--output");
    if (output && !context.writeOutput(*output, presetFileBytes(program), parsed.has("--force")))
        return kExitBadInput;
    // report() picks the stream from the output option: a file written to standard output must not
    // be mixed with the table. For show there is no such option, and output is empty.
    printProgram(program, parsed.has("--text"), context.report(output));
    return kExitOk;
}

int runShow(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kShowOptions, parsed, error))
        return context.usageError(error);
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no preset file given"
                                                            : "give one preset file");
    const std::string& path = parsed.positional[0];
    std::vector<uint8_t> bytes;
    FileResult read = context.readInput(path, kPresetFileMaxBytes, bytes);
    if (!read.ok)
        return context.inputError("cannot read " + path + ": " + read.error);
    KV5Data program;
    const PresetLoadResult loaded{presetFromBytes(bytes, program), {}};
    if (!loaded.ok())
        return context.inputError(path + ": " + loaded.reason());
    return finish(program, parsed, context);
}

int runFactory(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kFactoryOptions, parsed, error))
        return context.usageError(error);
    if (!parsed.positional.empty())
        return context.usageError("unexpected argument '" + parsed.positional[0] + "'");
    const auto typeText = parsed.value("--type");
    const auto indexText = parsed.value("--index");
    // Neither value has a default, so leaving one out is an error and not a silent program 0.
    if (!typeText || !indexText)
        return context.usageError("give the firmware type (--type 0..6) and the program (--index 0..31)");
    const auto type = parseInteger(*typeText, 0, 6);
    if (!type)
        return context.usageError("--type: expected a firmware type 0..6, got '" + *typeText + "'");
    const auto index = parseInteger(*indexText, 0, kFactoryPresetCount - 1);
    if (!index)
        return context.usageError("--index: expected a factory program 0..31, got '" + *indexText
                                  + "'");
    FactoryPreset preset;
    // The bank can still refuse a pair that passed both range checks. The typed words are then
    // well formed, so this is an input error and not a usage error.
    if (!getFactoryPreset(*type, *index, preset))
        return context.inputError("no factory program " + *indexText + " for firmware type " + *typeText);
    KV5Data program;
    decodeFactoryPreset(preset, program);
    return finish(program, parsed, context);
}

int runRandom(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kRandomOptions, parsed, error))
        return context.usageError(error);
    if (!parsed.positional.empty())
        return context.usageError("unexpected argument '" + parsed.positional[0] + "'");
    uint32_t seed = 0;
    if (auto text = parsed.value("--seed")) {
        // Seeds are 32-bit; take them as unsigned decimal.
        uint64_t value = 0;
        // Ten digits are enough for 4294967295, and ten nines still fit into 64 bits, so the
        // comparison with UINT32_MAX below is exact. Longer text may wrap while it is added up,
        // but it is already marked invalid.
        bool valid = !text->empty() && text->size() <= 10;
        for (char c : *text) {
            valid = valid && c >= '0' && c <= '9';
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        // A sign, a blank or a letter also ends here. The value is then meaningless and is not
        // used.
        if (!valid || value > UINT32_MAX)
            return context.usageError("--seed: expected a number 0..4294967295, got '" + *text + "'");
        seed = static_cast<uint32_t>(value);
    } else {
        seed = RandomSource::seedForThisRun();
        // The chosen seed goes to the error stream, so the run can be repeated with --seed while
        // standard output carries nothing but the program.
        context.err() << "kv5tool preset: seed " << seed << "\n";
    }
    RandomSource source(seed);
    KV5Data program;
    // The generator is passed by reference inside the lambda, so each call moves the one source
    // on. The same seed therefore gives the same sequence of numbers.
    makeRandomProgram([&source] { return source(); }, program);
    return finish(program, parsed, context);
}

} // namespace

// Shared with the send command, which names the parameters it left out. at() throws for a number
// outside the table instead of reading past it.
std::string paramName(Param p)
{
    return kParamNames.at(static_cast<size_t>(p));
}

int runPreset(std::span<const std::string> args, CommandContext& context)
{
    if (args.empty())
        return context.usageError("give show, factory or random");
    const std::string& action = args[0];
    if (action == "-h" || action == "--help") {
        context.out() << kPresetHelp;
        return kExitOk;
    }
    // The three actions do not look at parsed.help themselves, so help behind an action must be
    // caught here, before they run.
    for (const std::string& arg : args.subspan(1)) {
        // What follows "--" is an operand, so a file called "-h" can still be given.
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            context.out() << kPresetHelp;
            return kExitOk;
        }
    }
    // The action word is taken off, so each function sees only its own options and operands.
    if (action == "show")
        return runShow(args.subspan(1), context);
    if (action == "factory")
        return runFactory(args.subspan(1), context);
    if (action == "random")
        return runRandom(args.subspan(1), context);
    return context.usageError("unknown action '" + action + "'; give show, factory or random");
}
