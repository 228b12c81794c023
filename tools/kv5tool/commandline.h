#pragma once
// The tool's own small argument reader: options of the form "--name value", "--name=value",
// flags, "-o" for the output file, "--" before positional words that begin with a dash.
#include "common/fileio.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1; // a file that cannot be read or written, or is not what it should be
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

struct OptionSpec
{
    constexpr OptionSpec(std::string_view optionName, bool optionTakesValue = true,
                         std::string_view optionAlias = {})
        : name(optionName), takesValue(optionTakesValue), alias(optionAlias)
    {
    }

    std::string_view name;  // "--channel"
    bool takesValue;        // false: a flag
    std::string_view alias; // "-o", or empty
};

class ParsedArgs
{
public:
    [[nodiscard]] bool has(std::string_view name) const;
    // The value of an option that was given, or nullopt.
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;

    std::vector<std::string> positional;
    bool help = false;

private:
    friend bool parseArgs(std::span<const std::string>, std::span<const OptionSpec>, ParsedArgs&,
                          std::string&);
    std::map<std::string, std::string, std::less<>> mValues;
    std::set<std::string, std::less<>> mFlags;
};

// Reads args against specs; "-h" and "--help" set help wherever they stand (before "--").
// Returns false with a message for an unknown option, a missing value or an option given twice.
[[nodiscard]] bool parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs,
                             ParsedArgs& parsed, std::string& error);

// A decimal integer (or hexadecimal with "0x" when allowHex) within lo..hi, the whole text.
[[nodiscard]] std::optional<int> parseInteger(std::string_view text, int lo, int hi,
                                              bool allowHex = false);

// "-" and "/dev/stdin" name standard input where a command reads a file; "-" and "/dev/stdout"
// name standard output where it writes one.
[[nodiscard]] bool isStandardInput(std::string_view path);
[[nodiscard]] bool isStandardOutput(std::string_view path);

// Where a subcommand writes, under which name it reports, and how it ends.
struct ToolEnvironment;

class CommandContext
{
public:
    CommandContext(std::string command, std::ostream& out, std::ostream& err,
                   const ToolEnvironment& environment)
        : mCommand(std::move(command)), mOut(out), mErr(err), mEnvironment(environment)
    {
    }

    [[nodiscard]] std::ostream& out() { return mOut; }
    [[nodiscard]] std::ostream& err() { return mErr; }
    [[nodiscard]] const std::string& command() const { return mCommand; }
    [[nodiscard]] const ToolEnvironment& environment() const { return mEnvironment; }

    // "kv5tool CMD: message" and a pointer to the help; returns kExitUsage.
    int usageError(std::string_view message);
    // "kv5tool CMD: message"; returns kExitBadInput.
    int inputError(std::string_view message);
    // "kv5tool CMD: note: message"; carries on.
    void note(std::string_view message);

    // Reads a file named on the command line, or standard input, at most maxBytes bytes of it.
    // Standard input is read once a command: a second argument naming it is refused.
    [[nodiscard]] FileResult readInput(const std::string& path, size_t maxBytes,
                                       std::vector<uint8_t>& bytes);
    // Writes an output file atomically (a write-protected one only with force), or the bytes to
    // standard output. A failure is reported ("cannot write PATH: reason") and gives false.
    [[nodiscard]] bool writeOutput(const std::string& path, std::span<const uint8_t> bytes,
                                   bool force);
    // Where a command's summary of what it did goes: standard error when its output file is
    // standard output, so that the file's bytes stay alone there.
    [[nodiscard]] std::ostream& report(const std::optional<std::string>& outputPath);

private:
    std::string mCommand;
    std::ostream& mOut;
    std::ostream& mErr;
    const ToolEnvironment& mEnvironment;
    bool mStandardInputRead = false;
};
