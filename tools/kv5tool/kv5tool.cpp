/*
 * Picks the command named by the first word from a table and runs it with the remaining words,
 * returning its exit code. The table also feeds the help text, so a new row is enough to make a
 * command known to both. Commands reach MIDI, time, signals and standard input through a
 * ToolEnvironment; systemEnvironment() builds the real one, and the longer run() accepts another
 * in its place.
 */
#include "kv5tool.h"

#include "commands.h"
#include "processio.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

struct Subcommand
{
    // At most 8 characters, since printHelp() pads to that width: "preset" gets 2 spaces. A longer
    // name would wrap the unsigned subtraction and make the std::string constructor throw.
    std::string_view name;
    int (*run)(std::span<const std::string>, CommandContext&);
    std::string_view summary;
    bool usesMidi = false;
};

constexpr Subcommand kSubcommands[] = {
    {"syx", runSyx, "patch device settings and a map into an image and pack it as a SysEx stream"},
    {"unsyx", runUnsyx, "check a firmware stream and give back its image"},
    {"preset", runPreset, "show a preset file, a factory program or a random program"},
    {"map", runMap, "show a controller map, or take one out of a firmware image"},
    {"say", runSay, "turn English text into allophone names and codes"},
    {"ports", runPorts, "list the MIDI inputs and outputs", true},
    {"send", runSend, "send a preset's parameters to the instrument as Paste does", true},
    {"flash", runFlash, "send a firmware image or stream to the instrument, paced", true},
};

void printHelp(std::ostream& out)
{
    out << "Usage: kv5tool COMMAND [ARGUMENTS...]\n"
           "The KV5 Editor's command-line companion.\n";
    for (bool midi : {false, true}) {
        out << (midi ? "\nCommands that talk to the instrument (--midi-api API):\n"
                     : "\nCommands on files:\n");
        for (const Subcommand& sub : kSubcommands)
            if (sub.usesMidi == midi)
                out << "  " << sub.name << std::string(8 - sub.name.size(), ' ') << sub.summary
                    << "\n";
    }
    out << "\n'kv5tool COMMAND --help' tells more about a command.\n"
           "Exit codes: 0 done, 1 bad input or files, 2 bad usage.\n";
}

volatile std::sig_atomic_t gStopRequested = 0;

// A signal may arrive at any point, so the handler only sets a flag of the type that C++ allows it
// to write; the upload has to poll it.
extern "C" void requestStop(int)
{
    gStopRequested = 1;
}

} // namespace

ToolEnvironment systemEnvironment()
{
    // Static because the environment keeps only a pointer to it and is returned by value.
    static const SteadyMidiClock clock;
    ToolEnvironment environment;
    // A client of its own name, so that the editor (and a patchbay) tells the two apart.
    environment.createPlatform = [](const std::string& api) {
        return createMidiPlatform(api, systemMidiPlatforms("kv5tool"));
    };
    environment.clock = &clock;
    environment.wait = [](uint64_t microseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    };
    if (const char* api = std::getenv("KV5EDIT_MIDI_API"))
        environment.defaultApi = api;
    environment.catchStop = [](bool on) {
        // Clears a request left from an earlier upload. This happens on switching off too, so
        // stopRequested() must be read before catchStop(false).
        gStopRequested = 0;
        std::signal(SIGINT, on ? requestStop : SIG_DFL);
        std::signal(SIGTERM, on ? requestStop : SIG_DFL);
    };
    environment.stopRequested = [] { return gStopRequested != 0; };
    environment.readStandardInput = readStandardInputBytes;
    environment.binaryStandardOutput = binaryStandardOutput;
    return environment;
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    return run(args, out, err, systemEnvironment());
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const ToolEnvironment& environment)
{
    // Help shown for want of a command is an error and goes to err; help that was asked for goes
    // to out with code 0.
    if (args.empty()) {
        printHelp(err);
        return kExitUsage;
    }
    const std::string& name = args.front();
    if (name == "-h" || name == "--help" || name == "help") {
        printHelp(out);
        return kExitOk;
    }
    for (const Subcommand& sub : kSubcommands) {
        if (sub.name == name) {
            // The command's own name is dropped: for "map show FILE" runMap() sees "show" as its
            // first word.
            CommandContext context(name, out, err, environment);
            return sub.run(args.subspan(1), context);
        }
    }
    err << "kv5tool: unknown command '" << name << "'\nTry 'kv5tool --help'.\n";
    return kExitUsage;
}
