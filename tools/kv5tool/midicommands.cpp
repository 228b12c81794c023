// ports, send and flash: the commands that talk to the instrument over the editor's MIDI
// transport. Output 1 is the instrument, as on the editor's setup page.
#include "commands.h"

#include "kv5tool.h"
#include "programsender.h"

#include "common/fileio.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwareupload.h"
#include "firmware/firmwarestream.h"
#include "midi/mididevicemanager.h"
#include "midi/midiplatformfactory.h"
#include "settings/memorysettingsstore.h"
#include "sound/kv5data.h"
#include "sound/presetfile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A piece whose done report has not come by then is taken as lost.
constexpr uint64_t kPieceTimeout = 10'000'000;


// The raw text starts right after the opening parenthesis and ends with a newline, so the commands
// print it as it stands, with no blank first line and no newline of their own.
constexpr std::string_view kPortsHelp = R"(Usage: kv5tool ports [--midi-api API]
Lists the MIDI inputs and outputs that the MIDI system offers, by the names that
--port takes.

  --midi-api API    the MIDI system: alsa or jack on Linux, winmm on Windows
                    (default: KV5EDIT_MIDI_API, else on Linux ALSA when its
                    sequencer exists, else JACK when a server answers)
)";

constexpr std::string_view kSendHelp = R"(Usage: kv5tool send PRESET.kv5 --port NAME [--channel C] [--midi-api API]
Sends every known parameter of a preset file to the instrument as control changes,
in the order and encodings of the sound page's Paste.

  --port NAME       the MIDI output: its full name, or a part that only it contains
  --channel C       MIDI channel 1..16 (default 1)
  --midi-api API    the MIDI system, as for 'kv5tool ports'

PRESET.kv5 may be - to read standard input.

Example: kv5tool send bass.kv5 --port "KV5:KV5 MIDI 1" --channel 3
)";

// The byte counts are typed out here and again in the size message of runFlash, while the checks
// there use named constants. Change them together.
constexpr std::string_view kFlashHelp = R"(Usage: kv5tool flash IMAGE|STREAM --port NAME [--mode fast|normal|safe] [--no-reset] [--allow-stand-in] [--force] [--midi-api API]
Sends firmware to the instrument as the editor's update button does: a
system reset (unless --no-reset), then the stream in pieces of 256 bytes, each
after the previous one is done and the pause of the speed mode has passed; then a
reset and program 0. Progress goes to standard error. Ctrl+C stops the upload and
still sends the reset and program 0.

  IMAGE             a 6144-byte firmware image, packed unchanged (patch it first
                    with 'kv5tool syx' to change its settings)
  STREAM            a checked firmware stream of 7206 or 21606 bytes
  --port NAME       the MIDI output of the instrument (see 'kv5tool ports')
  --mode M          fast, normal (default) or safe: the pause after each piece
                    and, for an image, the stream's layout
  --no-reset        no system reset before the upload
  --allow-stand-in  send one of the editor's stand-in images all the same
  --force           send even though other programs (the editor, say) also send
                    to the port: what they send would land inside the stream
  --midi-api API    the MIDI system, as for 'kv5tool ports'

IMAGE or STREAM may be - to read standard input.

Example: kv5tool flash v25.syx --port "KV5:KV5 MIDI 1" --mode safe
)";

// A bare name is an option that takes a value; a second member of false makes it a plain flag. The
// strings must match those that the command later passes to value() and has(). Help is not listed,
// since parseArgs reports it through parsed.help.
constexpr OptionSpec kPortsOptions[] = {{"--midi-api"}};
constexpr OptionSpec kSendOptions[] = {{"--port"}, {"--channel"}, {"--midi-api"}};
constexpr OptionSpec kFlashOptions[] = {{"--port"},
                                        {"--mode"},
                                        {"--no-reset", false},
                                        {"--allow-stand-in", false},
                                        {"--force", false},
                                        {"--midi-api"}};

// What the device manager needs beside the platform; the user's own settings stay untouched.
struct MidiSession
{
    MidiPlatformChoice choice;
    MemorySettingsStore settings;
    // Built on the platform and the settings above, so it is declared last: members are destroyed
    // in reverse order, and the manager goes while both still exist.
    std::unique_ptr<MidiDeviceManager> manager;
};

// Opens the platform of --midi-api; reports and returns the exit code when there is no MIDI.
int openPlatform(const ParsedArgs& parsed, CommandContext& context, MidiSession& session)
{
    const ToolEnvironment& environment = context.environment();
    // The option wins over the environment's default. An empty name passes the check below and
    // leaves the choice of system to createPlatform.
    const std::string api = parsed.value("--midi-api").value_or(environment.defaultApi);
    if (!api.empty() && !isMidiApiName(api))
        return context.usageError(std::string("--midi-api: expected ") + midiApiChoices() +
                                  ", got '" + api + "'");
    // The choice is stored before it is judged, because the notice has two uses: with the api
    // "none" it is the error text, otherwise it is only a remark and the command goes on. Callers
    // may use choice.platform only after kExitOk.
    session.choice = environment.createPlatform(api);
    if (session.choice.api == "none")
        return context.inputError(session.choice.notice);
    // MIDI runs, on another system than asked for by default: the user hears why.
    if (!session.choice.notice.empty())
        context.note(session.choice.notice);
    return kExitOk;
}

// Devices whose name cannot be read are left out, so a position in the result is not a device
// number: if device 1 of 0..2 gives no name, device 2 stands at position 1. Use the result for
// names only.
std::vector<std::string> deviceNames(MidiPlatform& platform, MidiDirection direction)
{
    std::vector<std::string> names;
    const int count = platform.deviceCount(direction);
    for (int device = 0; device < count; ++device) {
        std::string name;
        if (platform.deviceName(direction, device, name))
            names.push_back(name);
    }
    return names;
}

// Each name brings its own line break and indent, so callers put the text straight after a colon:
// "Inputs:" becomes "Inputs: none", or a heading with one name on each line below it.
std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "\n  " + name;
    return text.empty() ? " none" : text;
}

// The output the user means: the one of that exact name, else the only one whose name
// contains it.
bool findOutput(const std::string& wanted, MidiPlatform& platform, CommandContext& context,
                std::string& found)
{
    // The names are read once, so the exact search, the partial search and the lists in the
    // messages all work on the same set even if a device comes or goes meanwhile.
    const std::vector<std::string> names = deviceNames(platform, MidiDirection::output);
    // The exact search runs over all names before any partial match counts. With outputs "Synth"
    // and "Synth 2", the wanted name "Synth" finds the first, although both contain it; without
    // this pass it would be refused as ambiguous.
    for (const std::string& name : names) {
        if (name == wanted) {
            found = name;
            return true;
        }
    }
    // The comparison is case-sensitive. Two outputs of the same full name both land here when only
    // a part was given, and count as several.
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (name.find(wanted) != std::string::npos)
            matches.push_back(name);
    // Only a single match is taken; a guess among several could send to the wrong instrument. On
    // failure the message is already out and found is unchanged, so the caller just returns its
    // exit code.
    if (matches.size() == 1) {
        found = matches.front();
        return true;
    }
    if (matches.empty())
        (void)context.inputError("no MIDI output named '" + wanted + "'; the outputs are:"
                                 + listed(names));
    else
        (void)context.inputError("'" + wanted + "' names several MIDI outputs:" + listed(matches));
    return false;
}

// Opens the named output as output 1 with the given channel (0..15), and nothing else.
bool openOutput(const std::string& wanted, int channel, CommandContext& context,
                MidiSession& session)
{
    std::string name;
    if (!findOutput(wanted, *session.choice.platform, context, name))
        return false;
    // The manager gets its device and channel through the settings, so both must be stored before
    // restoreDevices() runs below. The full name goes in, not the part the user typed, since it is
    // compared with the opened output's name afterwards.
    session.settings.putString("LAST_OUT_DEVICE", "NAME", name);
    session.settings.putInt("LAST_SETTINGS", "CHANNEL_OUT", channel);
    session.manager = std::make_unique<MidiDeviceManager>(*session.choice.platform, session.settings,
                                                          *context.environment().clock);
    // The devices are listed first, then the stored one is opened from that list.
    session.manager->enumerateDevices();
    session.manager->restoreDevices();
    // restoreDevices() gives no result here, so success is read from output 1 itself. The name is
    // compared too: an output that is open under another name counts as a failure.
    if (!session.manager->output1().isOpen() || session.manager->output1().name() != name) {
        (void)context.inputError("cannot open the MIDI output '" + name + "'");
        return false;
    }
    return true;
}

// This is the same clock that openOutput hands to the manager, in microseconds. Times passed to
// pump() and to the upload must come from here to be comparable with the manager's own.
uint64_t now(const CommandContext& context)
{
    return context.environment().clock->nowMicroseconds();
}

// The window's share of the transport, as the editor's event loop runs it: what the
// backend's threads passed on (input, devices that went or came back), then the manager's
// pump. Without the first, an interface unplugged during a send would go unnoticed.
void pumpTransport(MidiSession& session, uint64_t time)
{
    // Device changes are taken in before the pump, so that the pump already works with the current
    // state of the ports.
    session.choice.platform->readPending();
    session.manager->pump(time);
}

// Runs the transport until what was sent has gone out, and a little longer: backends hand
// messages on from threads of their own, which must get to them before the port closes.
void drain(MidiSession& session, CommandContext& context)
{
    constexpr uint64_t kStep = 1000;
    constexpr uint64_t kSettle = 200'000;
    bool scheduled = false;
    // The callback marks the end of what is queued at this moment, so everything must be sent
    // before drain is called. It writes to a local variable by reference; that holds because the
    // loop below does not leave before the callback has run.
    session.manager->afterScheduled([&scheduled] { scheduled = true; });
    while (!scheduled) {
        pumpTransport(session, now(context));
        // The flag is tested again after the pump, so the last pass does not wait for nothing.
        if (!scheduled)
            context.environment().wait(kStep);
    }
    // The settling time of 200 ms starts only once the queue has run out. The transport is pumped
    // through it as well, which lets a device that vanishes at the very end still be noticed by
    // the caller's isOpen() check.
    const uint64_t end = now(context) + kSettle;
    while (now(context) < end) {
        pumpTransport(session, now(context));
        context.environment().wait(kStep);
    }
}

// Takes the requests to stop for as long as it lives.
class StopCatcher
{
public:
    explicit StopCatcher(const ToolEnvironment& environment) : mEnvironment(environment)
    {
        // Both hooks of the environment are optional. Without them the class does nothing and
        // requested() stays false.
        if (mEnvironment.catchStop)
            mEnvironment.catchStop(true);
    }
    // Giving the requests back in the destructor covers every way out of the command, the early
    // returns included.
    ~StopCatcher()
    {
        if (mEnvironment.catchStop)
            mEnvironment.catchStop(false);
    }
    // A copy would give the requests back when it is destroyed, while the first object still
    // relies on them.
    StopCatcher(const StopCatcher&) = delete;
    StopCatcher& operator=(const StopCatcher&) = delete;

    // Only a question, to be asked again on each pass of a loop; a request by itself interrupts
    // nothing.
    [[nodiscard]] bool requested() const
    {
        return mEnvironment.stopRequested && mEnvironment.stopRequested();
    }

private:
    // Held by reference, so the environment must outlive the catcher.
    const ToolEnvironment& mEnvironment;
};

// Draws one line on the given stream over and over: the carriage return goes back to its start,
// and no newline follows until end().
class ProgressBar
{
public:
    explicit ProgressBar(std::ostream& err) : mErr(err) {}

    void show(size_t sent, size_t total)
    {
        // An empty total gives 0 instead of a division by zero, and a count above the total stops
        // at 100. With 256 of 7206 bytes, 25600 / 7206 gives 3 percent.
        const int percent = total == 0 ? 0 : static_cast<int>(std::min(sent, total) * 100 / total);
        // The upload loop calls this about every millisecond; only a change of the whole
        // percentage writes anything. The byte count is therefore the one at the last change, not
        // always the newest.
        if (percent == mShown)
            return;
        mShown = percent;
        constexpr int kWidth = 40;
        // Rounded down: 3 percent fills 120 / 100 = 1 of the 40 places, 50 percent fills 20, and
        // only 100 percent fills them all.
        const int filled = percent * kWidth / 100;
        mErr << "\r[" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << percent
             << "%  updated " << sent << " of " << total << std::flush;
    }
    void end()
    {
        // Closes the line only if one was drawn, so what follows on the terminal starts at the
        // left edge and no stray blank line appears.
        if (mShown >= 0)
            mErr << "\n";
    }

private:
    std::ostream& mErr;
    // No percentage is -1, so the first call draws even at 0 percent.
    int mShown = -1;
};

} // namespace

int runPorts(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kPortsOptions, parsed, error))
        return context.usageError(error);
    if (parsed.help) {
        context.out() << kPortsHelp;
        return kExitOk;
    }
    if (!parsed.positional.empty())
        return context.usageError("unexpected argument '" + parsed.positional[0] + "'");
    MidiSession session;
    // The message is already out when this fails, so the code is only passed on.
    if (int code = openPlatform(parsed, context, session); code != kExitOk)
        return code;
    MidiPlatform& platform = *session.choice.platform;
    context.out() << "MIDI API: " << session.choice.api << "\n"
                  << "Inputs:" << listed(deviceNames(platform, MidiDirection::input)) << "\n"
                  << "Outputs:" << listed(deviceNames(platform, MidiDirection::output)) << "\n";
    return kExitOk;
}

int runSend(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kSendOptions, parsed, error))
        return context.usageError(error);
    if (parsed.help) {
        context.out() << kSendHelp;
        return kExitOk;
    }
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no preset file given"
                                                            : "give one preset file");
    const auto port = parsed.value("--port");
    if (!port)
        return context.usageError("no MIDI output given (--port NAME; see 'kv5tool ports')");
    // Channels are 0..15 inside and 1..16 for the user: no option means 0, and "--channel 3"
    // becomes 2.
    int channel = 0;
    if (auto text = parsed.value("--channel")) {
        auto value = parseInteger(*text, 1, 16);
        if (!value)
            return context.usageError("--channel: expected 1..16, got '" + *text + "'");
        channel = *value - 1;
    }
    const std::string& path = parsed.positional[0];
    std::vector<uint8_t> bytes;
    // The preset is read and checked in full before any MIDI system is opened, so a bad file sends
    // nothing and needs no instrument.
    FileResult read = context.readInput(path, kPresetFileMaxBytes, bytes);
    if (!read.ok)
        return context.inputError("cannot read " + path + ": " + read.error);
    KV5Data program;
    // The bare result is wrapped with an empty second member only to get at ok() and reason().
    const PresetLoadResult loaded{presetFromBytes(bytes, program), {}};
    if (!loaded.ok())
        return context.inputError(path + ": " + loaded.reason());

    MidiSession session;
    if (int code = openPlatform(parsed, context, session); code != kExitOk)
        return code;
    if (!openOutput(*port, channel, context, session))
        return kExitBadInput;
    // The parameters that come back could not be sent. Each gets a note, but the others have been
    // sent and the command still succeeds.
    for (Param p : sendProgram(program, *session.manager))
        context.note(paramName(p) + " " + std::to_string(program[p].value())
                     + " cannot be sent and was left out");
    // sendProgram leaves messages in the manager's queue. Returning without the drain would
    // destroy the session, and with it the manager, before they have gone out.
    drain(session, context);
    // Asked after the drain, because the pumping in it is what brings the news of a lost device.
    // The preset may have arrived only in part by then, so this is a failure.
    if (!session.manager->output1().isOpen())
        return context.inputError("the MIDI output '" + session.manager->output1().name()
                                  + "' went away while sending");
    return kExitOk;
}

int runFlash(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kFlashOptions, parsed, error))
        return context.usageError(error);
    if (parsed.help) {
        context.out() << kFlashHelp;
        return kExitOk;
    }
    if (parsed.positional.size() != 1)
        return context.usageError(parsed.positional.empty() ? "no firmware image or stream given"
                                                            : "give one firmware image or stream");
    const auto port = parsed.value("--port");
    if (!port)
        return context.usageError("no MIDI output given (--port NAME; see 'kv5tool ports')");
    int mode = kSpeedNormal;
    if (auto text = parsed.value("--mode")) {
        // The position in this list is the mode number passed to the encoder and the upload, so
        // the order must follow the numbering of the speed modes: "fast" gives 0 and "safe" gives
        // 2.
        static constexpr std::string_view kModes[] = {"fast", "normal", "safe"};
        // The default is dropped first, so that an unknown word is told apart from a mode and does
        // not quietly become normal.
        mode = -1;
        for (int m = 0; m < 3; ++m)
            if (*text == kModes[m])
                mode = m;
        if (mode < 0)
            return context.usageError("--mode: expected fast, normal or safe, got '" + *text + "'");
    }

    const std::string& path = parsed.positional[0];
    std::vector<uint8_t> bytes;
    FileResult read = context.readInput(path, FirmwareEntry::kStreamCapacity + 1, bytes);
    if (!read.ok)
        return context.inputError("cannot read " + path + ": " + read.error);
    std::array<uint8_t, kFirmwareImageSize> image{};
    std::vector<uint8_t> stream;
    // The size alone decides what the file is. An image is encoded here, and the mode shapes its
    // layout; a finished stream keeps the layout it has, and the mode then counts only for the
    // upload.
    if (bytes.size() == static_cast<size_t>(kFirmwareImageSize)) {
        std::copy(bytes.begin(), bytes.end(), image.begin());
        stream = encodeFirmwareStream(image, mode);
    } else if (bytes.size() == static_cast<size_t>(kStreamLengthFast)
               || bytes.size() == static_cast<size_t>(kStreamLengthRepeated)) {
        // Decoding serves as the check and recovers the image. What is sent afterwards is the
        // file's own bytes, not a new encoding.
        StreamCheck check = decodeFirmwareStream(bytes, image);
        if (!check.ok)
            return context.inputError(path + ": " + check.reason);
        stream = std::move(bytes);
    } else {
        // Sizes above 32768 are shown as "32768+", smaller ones exactly: 5000 bytes gives "5000
        // bytes".
        return context.inputError(path + ": " + std::to_string(std::min<size_t>(bytes.size(), 32768))
                                  + (bytes.size() > 32768 ? "+" : "")
                                  + " bytes; neither a firmware image (6144 bytes) nor a "
                                    "firmware stream (7206 or 21606 bytes)");
    }
    if (isStandInImage(image) && !parsed.has("--allow-stand-in"))
        return context.inputError(path + " holds one of the editor's stand-in images, not the "
                                         "instrument's firmware; give --allow-stand-in to send it anyway");

    MidiSession session;
    if (int code = openPlatform(parsed, context, session); code != kExitOk)
        return code;
    // There is no channel option here, so the output is opened with channel 0, the user's channel
    // 1.
    if (!openOutput(*port, 0, context, session))
        return kExitBadInput;

    MidiDeviceManager& manager = *session.manager;
    // Another program that sends to the instrument meanwhile (the editor's clock, a
    // controller) would put its bytes in the middle of the stream.
    const std::vector<std::string> others =
        session.choice.platform->otherSenders(manager.output1().handle());
    if (!others.empty() && !parsed.has("--force")) {
        std::string names;
        for (const std::string& other : others)
            names += (names.empty() ? "'" : ", '") + other + "'";
        return context.inputError("other programs also send to '" + manager.output1().name()
                                  + "': " + names + ". What they send would land inside the "
                                    "firmware stream: close them, or take their connections "
                                    "away, or give --force to send anyway");
    }

    // The editor's own upload, stepped as the window steps it: the device manager pumped
    // every millisecond, the upload ticked every 20 ms.
    FirmwareUpload upload(manager);
    // Three states: empty while the upload runs, then true or false. The loop below tests whether
    // there is a value at all, and only after it is the value itself read.
    std::optional<bool> succeeded;
    // The result arrives only as a caption, so it is recognised by comparing with the two result
    // texts; other captions are ignored. The sink is set before start() so that no caption is
    // missed.
    upload.setCaptionSink([&succeeded](const std::string& caption) {
        if (caption == FirmwareUpload::resultCaption(true))
            succeeded = true;
        else if (caption == FirmwareUpload::resultCaption(false))
            succeeded = false;
    });
    ProgressBar progress(context.err());
    uint64_t time = now(context);
    // A refused start does not reach the loop. An empty refusal() then stands for the other cause,
    // an output that is not open.
    if (!upload.start(stream, parsed.has("--no-reset"), mode, time)) {
        context.out() << FirmwareUpload::resultCaption(false) << "\n";
        if (!upload.refusal().empty())
            return context.inputError("the upload was refused: " + upload.refusal());
        return context.inputError("the upload failed: output 1 is not open");
    }
    // The reason to report if the upload fails on its own. The two branches in the loop that end
    // it from here replace the text first.
    std::string failure = "both outputs closed during the upload";
    StopCatcher stop(context.environment());
    // The period is in milliseconds and the clock in microseconds: 20 ms becomes 20000.
    const uint64_t tick = FirmwareUpload::kTimerPeriodMilliseconds * 1000ULL;
    uint64_t nextTick = time + tick;
    // No real count is -1, so the first pass counts as progress and starts the time limit there.
    int lastSent = -1;
    uint64_t lastProgress = time;
    while (!succeeded) {
        // Read once per pass, so the pump, the time limit and the tick all judge by the same
        // moment.
        time = now(context);
        // Pumped before sent() is read, so that a piece reported done in this pass still counts
        // before the time limit is tested.
        pumpTransport(session, time);
        // The limit runs from the last change of the count, not from the start: with the last
        // piece done at second 2, the upload is given up just after second 12, however long the
        // whole stream takes.
        if (upload.sent() != lastSent) {
            lastSent = upload.sent();
            lastProgress = time;
        }
        // The window would wait for ever for a lost done report; a command must end.
        if (stop.requested()) {
            // The request to stop is tested before the time limit, so it gives the reason when
            // both apply. The loop is not left here: it keeps pumping until the result caption
            // comes in through the sink.
            failure = "stopped by the user";
            upload.finishUpload(false, time);
        } else if (time - lastProgress > kPieceTimeout) {
            failure = "the MIDI system did not report a piece of the stream sent";
            upload.finishUpload(false, time);
        }
        if (time >= nextTick) {
            upload.uploadTick(time);
            // Advanced by one period from the planned time, not from now, so delays do not add up.
            // If a tick planned for 20 ms runs at 65 ms, those for 40 and 60 ms follow in the next
            // passes, one per pass, and the rhythm is restored at 80 ms.
            nextTick += tick;
        }
        progress.show(static_cast<size_t>(upload.sent()), static_cast<size_t>(upload.total()));
        context.environment().wait(1000);
    }
    // Ends the progress line first, so that the result does not run on behind the bar when both
    // streams go to one terminal.
    progress.end();
    context.out() << FirmwareUpload::resultCaption(*succeeded) << "\n";
    if (!*succeeded)
        return context.inputError("the upload failed: " + failure);
    return kExitOk;
}
