// syx and unsyx: a firmware image to the SysEx stream the editor sends, and back.
#include "commands.h"

#include "common/fileio.h"
#include "firmware/devicesettings.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwareentry.h"
#include "firmware/firmwarepatch.h"
#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace {

// The lines TYPES and TEMPOS are placeholders that syxHelp replaces with lists built from the
// catalogue and the tempo table. Each must stay alone on its line, because the search key includes
// the line break. The ranges in the other lines are plain text and have to be kept in step with
// the checks in runSyx by hand.
constexpr std::string_view kSyxHelp = R"(Usage: kv5tool syx IMAGE -o OUT.syx [OPTIONS]
Patches device settings and a controller map into a copy of a 6144-byte firmware
image and packs the copy into the SysEx stream that the editor sends, as its setup
page does. Settings that are not given keep the image's values as the setup page
shows them: a default-tempo code outside the list becomes 64 (152.6 bpm); a
polyphony byte whose high nibble is not a voice code becomes 0x00 (off), and a
voice index past the voice count is lowered to the last voice; a receive-channel
byte that is neither a channel nor omni (16..254) is kept as it is.

  -o, --output FILE    the stream to write (replaced atomically; - for standard
                       output)
  --force              replace a write-protected output file
  --type N             firmware type of the image (default 0: packed unchanged):
TYPES
  --mode M             fast (7206 bytes), normal (default) or safe (21606 bytes)
  --channel C          MIDI receive channel 1..16 or omni        (types 1-6)
  --program P          start-up program 1..64                    (types 1-6)
  --low L, --high H    note limits 0..127, low not above high    (types 1-6)
  --modwheel V         modulation-wheel start value 0..127       (types 4, 5)
  --tempo-index I      default tempo, list position 0..11        (types 2, 3, 6)
TEMPOS
  --polyphony BYTE     polyphony byte: voice code in the high nibble (0 off, 1, 2,
                       3, 6, 7, 15 for 2, 3, 4, 6, 8, 16 voices), voice index below
                       the voice count in the low nibble; e.g. 0x63  (types 3, 4, 5)
  --map FILE           controller map file of 128 bytes          (types 2-6)

IMAGE or the map file may be - to read standard input.

Example: kv5tool syx v25.bin --type 3 --channel 2 --polyphony 0x63 -o v25.syx
)";

// Printed as it stands by runUnsyx; it has no placeholders.
constexpr std::string_view kUnsyxHelp = R"(Usage: kv5tool unsyx STREAM [-o IMAGE]
Checks a firmware stream (header, packet numbers, 7-bit bytes, check bytes, the
repeats of the normal and safe layouts, the closing F7) and writes the 6144-byte
image it carries. Without -o the stream is only checked. A bad stream names its
first bad packet and ends with exit code 1.

  -o, --output FILE    the image to write (replaced atomically; - for standard
                       output)
  --force              replace a write-protected output file

STREAM may be - to read standard input.

Example: kv5tool unsyx update.syx -o update.bin
)";

// An entry here only makes parseArgs accept the word. runSyx must also read it by its long name,
// and an option that depends on the firmware type needs a row in the supports table there. An
// entry takes a value unless it says false.
constexpr OptionSpec kSyxOptions[] = {
    {"--output", true, "-o"}, {"--type"},      {"--mode"},        {"--channel"},
    {"--program"},            {"--low"},       {"--high"},        {"--modwheel"},
    {"--tempo-index"},        {"--polyphony"}, {"--map"},       {"--force", false},
};

constexpr OptionSpec kUnsyxOptions[] = {{"--output", true, "-o"}, {"--force", false}};

// Replaces the first occurrence of key only, which is enough because each placeholder stands once
// in the help text. Text without the key comes back unchanged.
std::string replaceAll(std::string text, std::string_view key, const std::string& with)
{
    if (size_t at = text.find(key); at != std::string::npos)
        text.replace(at, key.size(), with);
    return text;
}

// Builds the lists at run time, so a new catalogue row or tempo shows up in the help by itself.
std::string syxHelp()
{
    std::ostringstream types;
    for (int t = 0; t < kFirmwareTypeCount; ++t)
        types << "                         " << t << "  " << kFirmwareCatalogue[t].displayName << "\n";
    std::ostringstream tempos;
    // Positions below 10 get an extra space so that the one-digit and two-digit numbers line up.
    for (int i = 0; i < kTempoCount; ++i)
        tempos << "                         " << (i < 10 ? " " : "") << i << "  "
               << kTempoTable[i].text << "\n";
    std::string help = replaceAll(std::string(kSyxHelp), "TYPES\n", types.str());
    return replaceAll(help, "TEMPOS\n", tempos.str());
}

// Keeps the low eight bits only: 0x63 gives the digits 6 and 3, while 0x163 would print the same.
std::string hexByte(int value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// The names stand in the order of the mode numbers, and mode must be 0..2 because the index is not
// checked.
const char* speedModeName(int mode)
{
    static constexpr const char* kNames[] = {"fast", "normal", "safe"};
    return kNames[mode];
}

// Compares against the names that speedModeName prints, so input and report use the same words.
// The match is exact: "Fast" gives nullopt.
std::optional<int> parseSpeedMode(std::string_view text)
{
    for (int mode = kSpeedFast; mode <= kSpeedSafe; ++mode)
        if (text == speedModeName(mode))
            return mode;
    return std::nullopt;
}

// Reads a file that must be a firmware image; reports and returns false otherwise.
bool readImage(const std::string& path, CommandContext& context,
               std::array<uint8_t, kFirmwareImageSize>& image)
{
    std::vector<uint8_t> bytes;
    // Asking for one byte more than an image holds, 6145, shows a longer file as too long instead
    // of cutting it to a fitting size.
    FileResult read = context.readInput(path, kFirmwareImageSize + 1, bytes);
    if (!read.ok) {
        (void)context.inputError("cannot read " + path + ": " + read.error);
        return false;
    }
    // A file of 100 bytes is reported as "100 bytes", one of 10000 as "more than 6144 bytes",
    // since the reading stopped at 6145 and the true length is not known.
    if (bytes.size() != static_cast<size_t>(kFirmwareImageSize)) {
        (void)context.inputError(path + ": " + (bytes.size() > kFirmwareImageSize ? "more than " : "")
                                 + std::to_string(std::min<size_t>(bytes.size(), kFirmwareImageSize))
                                 + " bytes; a firmware image holds exactly 6144 bytes");
        return false;
    }
    // The size test above is what keeps this copy inside the fixed array.
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return true;
}

// Names only the settings that the firmware type stores, with channel and program counted from 1
// as on the command line. It describes the settings after the options were applied, not the bytes
// of the image.
std::string describeSettings(const FirmwareEntry& entry, const DeviceSettings& s)
{
    std::ostringstream text;
    if (entry.hasDeviceSettings) {
        if (s.midiChannel == kMidiChannelOmni)
            text << "channel omni";
        else if (s.midiChannel >= 0 && s.midiChannel <= 15)
            text << "channel " << s.midiChannel + 1;
        else
            text << "receive-channel byte " << s.midiChannel << " (no channel, kept)";
        text << ", start-up program " << s.startupProgram + 1 << ", notes " << s.noteLimitLow
             << ".." << s.noteLimitHigh;
    }
    if (entry.hasModulationStart)
        text << ", modulation-wheel start " << s.modulationStart;
    if (kFirmwareCatalogue[entry.type].tempoOffset >= 0) {
        // A position outside the table is shown as the default tempo, which also keeps the index
        // within the table.
        const bool listed = s.defaultTempo >= 0 && s.defaultTempo < kTempoCount;
        text << ", tempo " << kTempoTable[listed ? s.defaultTempo : kDefaultTempoPosition].text;
    }
    if (entry.hasPolyphony) {
        // By the voice codes in the help text, 0x63 reads as "6 voices, index 3": the high nibble
        // gives the count, the low nibble the index.
        const int count = polyphonyVoiceCount(s.polyphony);
        text << ", polyphony " << hexByte(s.polyphony) << " ("
             << (count == 0 ? std::string("off")
                            : std::to_string(count) + " voices, index " + std::to_string(s.polyphony & 0xF))
             << ")";
    }
    std::string result = text.str();
    // A type for which none of the parts above applies leaves the text empty.
    return result.empty() ? "no device settings" : result;
}

} // namespace

// The type indexes the catalogue unchecked, so callers must pass 0..kFirmwareTypeCount - 1.
std::string firmwareTypeName(int type)
{
    return std::to_string(type) + " (" + kFirmwareCatalogue[type].displayName + ")";
}

// Checks what can be judged without the image, reads the image, lays the options over its settings
// and then builds and writes the stream. The output comes last, so a refused option or a bad map
// file leaves an existing output file untouched. Option values other than type and mode are
// checked after the image is read, so an unreadable image is reported before a bad channel.
int runSyx(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kSyxOptions, parsed, error))
        return context.usageError(error);
    // Help needs neither image nor output file, so it is answered before those are asked for. A
    // parse error still comes first.
    if (parsed.help) {
        context.out() << syxHelp();
        return kExitOk;
    }
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no firmware image given"
                                                            : "give one firmware image");
    // There is no default output; standard output has to be asked for with "-o -".
    const auto output = parsed.value("--output");
    if (!output)
        return context.usageError("no output file given (-o OUT.syx)");

    int type = 0;
    if (auto text = parsed.value("--type")) {
        // The range also guards the catalogue lookups below. The message spells out 0..6 as text,
        // so it must follow a change of kFirmwareTypeCount.
        auto value = parseInteger(*text, 0, kFirmwareTypeCount - 1);
        if (!value)
            return context.usageError("--type: expected a firmware type 0..6, got '" + *text + "'");
        type = *value;
    }
    int mode = kSpeedNormal;
    if (auto text = parsed.value("--mode")) {
        auto value = parseSpeedMode(*text);
        if (!value)
            return context.usageError("--mode: expected fast, normal or safe, got '" + *text + "'");
        mode = *value;
    }

    const FirmwareCatalogueRow& row = kFirmwareCatalogue[type];
    struct Support
    {
        std::string_view option;
        bool supported;
        std::string_view what;
    };
    // Ties each option to what the chosen type can store, so that a setting with no place in the
    // image is refused instead of being dropped without a word. A negative tempo offset means that
    // the type has no tempo byte.
    const Support supports[] = {
        {"--channel", row.hasDeviceSettings, "device settings"},
        {"--program", row.hasDeviceSettings, "device settings"},
        {"--low", row.hasDeviceSettings, "device settings"},
        {"--high", row.hasDeviceSettings, "device settings"},
        {"--modwheel", row.hasModulationStart, "modulation-wheel start value"},
        {"--tempo-index", row.tempoOffset >= 0, "default tempo"},
        {"--polyphony", row.hasPolyphony, "polyphony byte"},
        {"--map", mapFileTypeFor(type) != nullptr, "controller map"},
    };
    // When --type was left out, type 0 was assumed, so the message then adds a hint to name the
    // type.
    for (const Support& support : supports)
        if (parsed.has(support.option) && !support.supported)
            return context.usageError(std::string(support.option) + ": firmware type "
                                      + firmwareTypeName(type) + " stores no "
                                      + std::string(support.what)
                                      + (parsed.has("--type") ? "" : "; give its type with --type"));

    // The entry holds the whole image array in itself, so it is kept on the heap.
    auto entry = std::make_unique<FirmwareEntry>();
    if (!readImage(parsed.positional[0], context, entry->image))
        return kExitBadInput;
    // The entry is filled in from the catalogue row before readDeviceSettings gets it, and
    // describeSettings goes by the same flags at the end.
    entry->imageSize = kFirmwareImageSize;
    entry->type = type;
    entry->hasDeviceSettings = row.hasDeviceSettings;
    entry->hasModulationStart = row.hasModulationStart;
    entry->hasPolyphony = row.hasPolyphony;
    entry->displayName = row.displayName;

    DeviceSettings settings;
    ControllerMap map;
    // Loads the image's own values first; the options below overwrite single fields, and what is
    // not given stays as the image has it.
    readDeviceSettings(*entry, settings, map);
    // As the setup page shows the image's polyphony, so it is written back.
    if (entry->hasPolyphony)
        settings.polyphony = normalizedPolyphony(settings.polyphony);

    // Channels are typed as 1..16 but stored as 0..15, so "--channel 2" stores 1. The word "omni"
    // has its own value outside that range.
    if (auto text = parsed.value("--channel")) {
        if (*text == "omni")
            settings.midiChannel = kMidiChannelOmni;
        else if (auto value = parseInteger(*text, 1, 16))
            settings.midiChannel = *value - 1;
        else
            return context.usageError("--channel: expected 1..16 or omni, got '" + *text + "'");
    }
    if (auto text = parsed.value("--program")) {
        auto value = parseInteger(*text, 1, 64);
        if (!value)
            return context.usageError("--program: expected a program 1..64, got '" + *text + "'");
        // Programs are stored from 0: "--program 64" becomes 63.
        settings.startupProgram = *value - 1;
    }
    // These three options share one range and one message, so each is paired with a pointer to the
    // field it sets.
    for (auto [option, field] : {std::pair{"--low", &settings.noteLimitLow},
                                 std::pair{"--high", &settings.noteLimitHigh},
                                 std::pair{"--modwheel", &settings.modulationStart}}) {
        if (auto text = parsed.value(option)) {
            auto value = parseInteger(*text, 0, 127);
            if (!value)
                return context.usageError(std::string(option) + ": expected 0..127, got '" + *text
                                          + "'");
            *field = *value;
        }
    }
    // Compared only after both limits are final, because one given alone is held against the
    // image's other limit: with a stored high of 60, "--low 72" is refused. If neither is given,
    // the image's pair passes as it is, even when reversed.
    if ((parsed.has("--low") || parsed.has("--high"))
        && settings.noteLimitLow > settings.noteLimitHigh)
        return context.usageError("note limit low " + std::to_string(settings.noteLimitLow)
                                  + " is above note limit high "
                                  + std::to_string(settings.noteLimitHigh));
    if (auto text = parsed.value("--tempo-index")) {
        // The value is a place in the tempo table, not a speed in bpm.
        auto value = parseInteger(*text, 0, kTempoCount - 1);
        if (!value)
            return context.usageError("--tempo-index: expected a list position 0..11, got '"
                                      + *text + "'");
        settings.defaultTempo = *value;
    }
    if (auto text = parsed.value("--polyphony")) {
        // Hexadecimal is allowed here, so 0x63 and 99 mean the same byte.
        auto value = parseInteger(*text, 0, 255, true);
        if (!value)
            return context.usageError("--polyphony: expected a byte 0..255 (0x.. for hexadecimal), got '"
                                      + *text + "'");
        // A valid byte comes through normalizedPolyphony unchanged, so any difference marks a bad
        // one. For example, 0x66 asks for index 6 among 6 voices, whose last index is 5. A byte
        // from the image is corrected silently, but a typed one is refused with the nearest valid
        // value.
        if (normalizedPolyphony(*value) != *value)
            return context.usageError(
                "--polyphony: " + hexByte(*value)
                + " is no polyphony byte: the high nibble must be 0, 1, 2, 3, 6, 7 or 15 and the "
                  "low nibble below its voice count (nearest valid: "
                + hexByte(normalizedPolyphony(*value)) + ")");
        settings.polyphony = *value;
    }
    if (auto path = parsed.value("--map")) {
        // One byte more than a map, so that a longer file is told apart from a map.
        std::vector<uint8_t> bytes;
        // If the image came from standard input, "--map -" fails here, because readInput hands
        // standard input out once.
        FileResult read = context.readInput(*path, ControllerMap::kEntryCount + 1, bytes);
        if (!read.ok)
            return context.inputError("cannot read " + *path + ": " + read.error);
        // A file that can be read but is refused as a map counts as bad input, exit code 1, and
        // not as a usage error.
        MapFileResult loaded = mapFromBytes(bytes, map);
        if (!loaded.ok)
            return context.inputError(*path + ": " + loaded.reason);
    }

    // Only a note: the stream is still built and written.
    if (isStandInImage(entry->image))
        context.note(parsed.positional[0]
                     + " is one of the editor's stand-in images, not the instrument's firmware");
    // An empty stream counts as a failure too, so that no empty file is written as a success.
    if (!buildStream(entry.get(), mode, settings, map) || entry->streamLength == 0)
        return context.inputError("the stream could not be built");

    // Only the first streamLength bytes of the entry's buffer belong to the stream; the rest must
    // not reach the file.
    std::vector<uint8_t> stream(entry->stream.begin(), entry->stream.begin() + entry->streamLength);
    // writeOutput has already reported the reason, so only the exit code is left to give.
    if (!context.writeOutput(*output, stream, parsed.has("--force")))
        return kExitBadInput;

    // With "-o -" this line goes to the error stream, which keeps the SysEx bytes on standard
    // output unmixed.
    context.report(output) << *output << ": " << stream.size() << " bytes, firmware type "
                  << firmwareTypeName(type) << ", mode " << speedModeName(mode) << "; "
                  << describeSettings(*entry, settings) << "\n";
    return kExitOk;
}

// Reads and checks the whole stream before it writes anything, so a bad stream never replaces an
// existing image file.
int runUnsyx(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kUnsyxOptions, parsed, error))
        return context.usageError(error);
    if (parsed.help) {
        context.out() << kUnsyxHelp;
        return kExitOk;
    }
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no stream given" : "give one stream");
    const std::string& path = parsed.positional[0];

    std::vector<uint8_t> bytes;
    // One byte above the capacity is enough to tell a file that is too long from one that just
    // fits, without reading all of it.
    FileResult read = context.readInput(path, FirmwareEntry::kStreamCapacity + 1, bytes);
    if (!read.ok)
        return context.inputError("cannot read " + path + ": " + read.error);
    if (bytes.size() > static_cast<size_t>(FirmwareEntry::kStreamCapacity))
        return context.inputError(path + ": more than 32768 bytes, longer than any firmware stream");

    // The image may be used only once check.ok holds; until then its content may be incomplete.
    std::array<uint8_t, kFirmwareImageSize> image{};
    StreamCheck check = decodeFirmwareStream(bytes, image);
    if (!check.ok)
        return context.inputError(path + ": " + check.reason);

    // Without --output the run is a check only, and --force then has no effect.
    if (auto output = parsed.value("--output")) {
        if (!context.writeOutput(*output, image, parsed.has("--force")))
            return kExitBadInput;
        // Any repeat count above 1 is reported as 3 times, the layout that the help text calls
        // normal and safe.
        context.report(output) << path << ": stream checked, " << kStreamPacketCount << " packets"
                      << (check.repeats > 1 ? ", each sent 3 times" : "") << "; image written to "
                      << *output << "\n";
    } else {
        context.out() << path << ": stream checked, " << kStreamPacketCount << " packets"
                      << (check.repeats > 1 ? ", each sent 3 times" : "") << "\n";
    }
    // Comes after the image is written and leaves the exit code at success.
    if (isStandInImage(image))
        context.note("the image is one of the editor's stand-in images, not the instrument's firmware");
    return kExitOk;
}
