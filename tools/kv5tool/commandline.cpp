/*
 * Splits a subcommand's words into flags, options with values and positional words, and gives the
 * subcommand its messages, exit codes and access to files and standard streams. A command runs
 * parseArgs against its option table first, then asks ParsedArgs by long option name and turns
 * number texts into integers with parseInteger. CommandContext carries what one run shares: the
 * two output streams, the environment's hooks and the mark that standard input is used up.
 */
#include "commandline.h"

#include "kv5tool.h"

#include <algorithm>
#include <charconv>

// An option given with an empty value, as in "--map=", counts as given too.
bool ParsedArgs::has(std::string_view name) const
{
    return mFlags.find(name) != mFlags.end() || mValues.find(name) != mValues.end();
}

std::optional<std::string> ParsedArgs::value(std::string_view name) const
{
    auto it = mValues.find(name);
    if (it == mValues.end())
        return std::nullopt;
    return it->second;
}

// On false, parsed keeps what was read before the bad word, so a caller must not go on with it.
bool parseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs,
               ParsedArgs& parsed, std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than two characters and so stays positional, which lets it name a
        // standard stream.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        std::string_view word = arg;
        std::optional<std::string> inlineValue;
        // Only long options split at "="; "-o=x" is looked up whole and ends as an unknown option.
        if (size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = std::string(word.substr(eq + 1));
            word = word.substr(0, eq);
        }
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) {
            return s.name == word || (!s.alias.empty() && s.alias == word);
        });
        if (spec == specs.end()) {
            error = "unknown option '" + std::string(word) + "'";
            return false;
        }
        // Storing under the long name makes "-o a --output b" a repeat, and lets callers ask for
        // "--output" whichever form was typed.
        const std::string name(spec->name);
        if (parsed.has(name)) {
            error = "option " + name + " is given twice";
            return false;
        }
        if (!spec->takesValue) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            parsed.mFlags.insert(name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // The next word is taken as it stands, even with a leading dash, so "-o -" names
            // standard output.
            inlineValue = args[++i];
        }
        parsed.mValues.emplace(name, *inlineValue);
    }
    return true;
}

std::optional<int> parseInteger(std::string_view text, int lo, int hi, bool allowHex)
{
    int base = 10;
    if (allowHex && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        base = 16;
    }
    // A bare "0x" has nothing left after the prefix and is refused here.
    if (text.empty())
        return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character that is no digit, so "12a" or, without allowHex,
    // "0x10" fails the end test; ec catches overflow.
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
        return std::nullopt;
    return value;
}

int CommandContext::usageError(std::string_view message)
{
    mErr << "kv5tool " << mCommand << ": " << message << "\n"
         << "Try 'kv5tool " << mCommand << " --help'.\n";
    return kExitUsage;
}

int CommandContext::inputError(std::string_view message)
{
    mErr << "kv5tool " << mCommand << ": " << message << "\n";
    return kExitBadInput;
}

void CommandContext::note(std::string_view message)
{
    mErr << "kv5tool " << mCommand << ": note: " << message << "\n";
}

bool isStandardInput(std::string_view path)
{
    return path == "-" || path == "/dev/stdin";
}

bool isStandardOutput(std::string_view path)
{
    return path == "-" || path == "/dev/stdout";
}

FileResult CommandContext::readInput(const std::string& path, size_t maxBytes,
                                     std::vector<uint8_t>& bytes)
{
    if (!isStandardInput(path))
        return readFileBytes(path, maxBytes, bytes);
    bytes.clear();
    if (mStandardInputRead)
        return FileResult{false, "standard input was already read for another argument"};
    // Set before the read is tried, so a failed read uses up standard input as well.
    mStandardInputRead = true;
    if (!mEnvironment.readStandardInput)
        return FileResult{false, "standard input cannot be read here"};
    return mEnvironment.readStandardInput(maxBytes, bytes);
}

bool CommandContext::writeOutput(const std::string& path, std::span<const uint8_t> bytes,
                                 bool force)
{
    if (isStandardOutput(path)) {
        // Text already buffered must leave before the hook changes the stream's mode.
        mOut.flush();
        if (mEnvironment.binaryStandardOutput)
            mEnvironment.binaryStandardOutput();
        mOut.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Flushing before the test brings out write errors that buffering would still hide.
        mOut.flush();
        if (!mOut) {
            (void)inputError("cannot write to standard output");
            return false;
        }
        return true;
    }
    const FileResult written = writeFileAtomically(path, bytes, WriteOptions{force});
    if (written.ok)
        return true;
    (void)inputError("cannot write " + path + ": " + written.error +
                     (written.problem == FileProblem::WriteProtected
                          ? "; give --force to replace it"
                          : ""));
    return false;
}

std::ostream& CommandContext::report(const std::optional<std::string>& outputPath)
{
    return outputPath && isStandardOutput(*outputPath) ? mErr : mOut;
}
