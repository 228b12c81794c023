// map show|from-image: controller maps as the mapping page lists them, and taken out of a
// firmware image into a map file.
#include "commands.h"

#include "common/fileio.h"
#include "firmware/firmwarelayout.h"
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Printed as it stands. The sizes and type numbers are written out here, so they must be changed
// by hand along with the constants and function tables they describe.
constexpr std::string_view kMapHelp = R"(Usage: kv5tool map show FILE --type N
       kv5tool map from-image IMAGE --type N -o FILE
Controller maps: byte n of a map is the code of the instrument function that MIDI
controller n drives. Which functions exist depends on the firmware type:

  types 2, 3, 6   general function table, map files *.kv5_map
  types 4, 5      speech function table,  map files *.kv256_map
  types 0, 1      no controller map

  show FILE         list the 128 controllers of a map file (128 bytes) or of a
                    firmware image (6144 bytes) as the mapping page shows them
  from-image IMAGE  write the map stored in a 6144-byte firmware image to a file
  --type N          the firmware type the map belongs to
  -o, --output FILE the map file to write (replaced atomically; - for standard
                    output)
  --force           replace a write-protected output file

FILE and IMAGE may be - to read standard input.

Examples: kv5tool map show my.kv5_map --type 3
          kv5tool map from-image v25.bin --type 3 -o v25.kv5_map
)";

constexpr OptionSpec kShowOptions[] = {{"--type"}};
// The second field tells whether the option takes a value, the third is its short form. Later
// lookups use the long name, so -o is found as "--output".
constexpr OptionSpec kFromImageOptions[] = {
    {"--type"}, {"--output", true, "-o"}, {"--force", false}};

// The firmware type from --type, which must have a controller map.
std::optional<int> mapType(const ParsedArgs& parsed, CommandContext& context, int& exitCode)
{
    // exitCode is written only when nothing is returned; callers pass it on in that case and
    // otherwise ignore it.
    const auto text = parsed.value("--type");
    if (!text) {
        exitCode = context.usageError("give the firmware type with --type (2..6)");
        return std::nullopt;
    }
    // The range covers every firmware type, so that a real type without a map gets the more exact
    // message below instead of being called out of range.
    const auto type = parseInteger(*text, 0, kFirmwareTypeCount - 1);
    if (!type) {
        exitCode = context.usageError("--type: expected a firmware type 0..6, got '" + *text + "'");
        return std::nullopt;
    }
    // Callers rely on this check: runFromImage() later reads the default extension through the
    // same pointer without testing it for null.
    if (mapFileTypeFor(*type) == nullptr) {
        exitCode = context.usageError("firmware type " + firmwareTypeName(*type)
                                      + " has no controller map");
        return std::nullopt;
    }
    return type;
}

// Reads an image of exactly 6144 bytes; gives the bytes read so far for other sizes.
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, CommandContext& context,
                   int& exitCode)
{
    // The one extra byte tells a longer input from an exact one: 6145 bytes read means "more than
    // 6144". A true return says only that reading worked, so each caller still has to check the
    // size.
    FileResult read = context.readInput(path, kFirmwareImageSize + 1, bytes);
    if (!read.ok) {
        exitCode = context.inputError("cannot read " + path + ": " + read.error);
        return false;
    }
    return true;
}

// Tells a short input from a long one: 100 bytes are reported as "100 bytes", while 6145 become
// "more than 6144 bytes", as the real size is not known.
int notAnImage(const std::string& path, size_t size, CommandContext& context)
{
    return context.inputError(path + ": " + (size > kFirmwareImageSize ? "more than " : "")
                              + std::to_string(std::min<size_t>(size, kFirmwareImageSize))
                              + " bytes; a firmware image holds exactly 6144 bytes");
}

// Prints one line for each controller in ascending order. A controller for which entryText()
// returns false gets no line, so the listing can be shorter than the map.
void printMap(const ControllerMap& map, std::ostream& out)
{
    for (int controller = 0; controller < ControllerMap::kEntryCount; ++controller) {
        std::array<char, ControllerMap::kEntryTextSize> text{};
        if (map.entryText(controller, text))
            out << text.data() << "\n";
    }
}

// Counts the controllers whose code has no row in the function table of the map's type. This is a
// note and not an error: both callers drop the count and still succeed.
int unknownCodesNote(const ControllerMap& map, CommandContext& context)
{
    int unknown = 0;
    for (int controller = 0; controller < ControllerMap::kEntryCount; ++controller)
        if (map.entryRow(controller) == nullptr)
            ++unknown;
    if (unknown > 0)
        context.note(std::to_string(unknown)
                     + " controllers hold codes that the function table does not know (N/A)");
    return unknown;
}

// Takes either kind of file and tells them apart by size alone, so the user need not say which one
// it is.
int runShow(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kShowOptions, parsed, error))
        return context.usageError(error);
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no map file given"
                                                            : "give one map file");
    int exitCode = kExitOk;
    const auto type = mapType(parsed, context, exitCode);
    if (!type)
        return exitCode;
    const std::string& path = parsed.positional[0];

    // Read once: standard input or a pipe cannot be read a second time.
    std::vector<uint8_t> bytes;
    if (!readImageFile(path, bytes, context, exitCode))
        return exitCode;
    ControllerMap map;
    // 6144 bytes are taken as a firmware image and 128 as a map file. Anything else, such as 127
    // or 6145 bytes, is refused below.
    if (bytes.size() == static_cast<size_t>(kFirmwareImageSize)) {
        map.loadFromImage(*type, bytes);
        printMap(map, context.out());
        (void)unknownCodesNote(map, context);
        return kExitOk;
    }
    if (bytes.size() != static_cast<size_t>(ControllerMap::kEntryCount))
        return context.inputError(path + ": " + (bytes.size() > kFirmwareImageSize ? "more than " : "")
                                  + std::to_string(std::min<size_t>(bytes.size(), kFirmwareImageSize))
                                  + " bytes; neither a map file (128 bytes) nor a firmware image "
                                    "(6144 bytes)");
    // mapFromBytes() is not given the firmware type, so the map has to get it here, from a load
    // with an empty image, before the file's bytes are put in.
    map.loadFromImage(*type, {});
    MapFileResult loaded = mapFromBytes(bytes, map);
    if (!loaded.ok)
        return context.inputError(path + ": " + loaded.reason);
    printMap(map, context.out());
    return kExitOk;
}

// Arguments are checked in full before the image is read, so a usage error does not first consume
// standard input.
int runFromImage(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kFromImageOptions, parsed, error))
        return context.usageError(error);
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no firmware image given"
                                                            : "give one firmware image");
    int exitCode = kExitOk;
    const auto type = mapType(parsed, context, exitCode);
    if (!type)
        return exitCode;
    const auto output = parsed.value("--output");
    // The hint takes the extension from the firmware type, so this check has to follow mapType().
    if (!output)
        return context.usageError(std::string("no output file given (-o FILE.")
                                  + mapFileTypeFor(*type)->defaultExtension + ")");
    const std::string& path = parsed.positional[0];

    std::vector<uint8_t> bytes;
    if (!readImageFile(path, bytes, context, exitCode))
        return exitCode;
    // Unlike show, this accepts no 128-byte map file: there has to be an image to take the map
    // from.
    if (bytes.size() != static_cast<size_t>(kFirmwareImageSize))
        return notAnImage(path, bytes.size(), context);
    ControllerMap map;
    map.loadFromImage(*type, bytes);
    // Written before the note and the report, so neither appears for a file that could not be
    // written. Unknown codes do not stop the map from being written.
    if (!context.writeOutput(*output, map.bytes(), parsed.has("--force")))
        return kExitBadInput;
    (void)unknownCodesNote(map, context);
    context.report(output) << *output << ": the map of firmware type " << firmwareTypeName(*type) << " from "
                  << path << "\n";
    return kExitOk;
}

} // namespace

int runMap(std::span<const std::string> args, CommandContext& context)
{
    // Also guards the access to the first word below.
    if (args.empty())
        return context.usageError("give show or from-image");
    const std::string& action = args[0];
    // Looks for a help request anywhere in the words, before the action is checked, so "map show
    // --help" works without a file or type. The search ends at "--", which leaves later words such
    // as a file named "--help" to the action.
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            context.out() << kMapHelp;
            return kExitOk;
        }
    }
    // The action word is cut off, so that the parser does not count it as a file name.
    if (action == "show")
        return runShow(args.subspan(1), context);
    if (action == "from-image")
        return runFromImage(args.subspan(1), context);
    return context.usageError("unknown action '" + action + "'; give show or from-image");
}
