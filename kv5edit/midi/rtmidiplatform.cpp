/*
 * Lists, opens and serves MIDI ports through RtMidi's JACK backend. Two clients made in the
 * constructor do the listing, and every opened port gets a client of its own, kept under its
 * handle. A device number is an index into the names cached by the last deviceCount for that
 * direction, so deviceCount must run before deviceName and the open calls; opening then finds the
 * port again by name. Input comes in on JACK's thread and goes to one atomic sink shared by the
 * open ports.
 */
#include "midi/rtmidiplatform.h"

#include "ovcore/debug.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <thread>

namespace {

// RtMidi reports through this instead of printing or throwing; the failure is read after
// each call.
struct ErrorState
{
    // The callback only ever sets this. An open starts with a fresh one, and sendShort clears it
    // before each send.
    std::atomic<bool> failed{false};
};

void onRtMidiError(RtMidiError::Type type, const std::string& text, void* user)
{
    // A warning leaves the flag alone, so the call it came from still counts as a success.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        Debug::print("RtMidi: %s\n", text.c_str());
        return;
    }
    Debug::print("RtMidi error: %s\n", text.c_str());
    static_cast<ErrorState*>(user)->failed = true;
}

} // namespace

// One open port, with either input or output set. The input callback holds a raw pointer to this
// object, so it must keep its address while the port is open. The error state is declared before
// the clients and so is destroyed after them, as they hold a pointer to it.
struct RtMidiPlatform::OpenPort
{
    MidiHandle handle = kNoMidiHandle;
    // Points to the platform's atomic rather than to a sink, so setSink also takes effect for
    // ports that are already open.
    std::atomic<MidiPlatformSink*>* sink = nullptr;
    ErrorState errors;
    std::unique_ptr<RtMidiIn> input;
    std::unique_ptr<RtMidiOut> output;
    // Starts at the clock's epoch, so an output that never sent anything does not hold up close.
    std::chrono::steady_clock::time_point lastSend{};
};

struct RtMidiPlatform::Probe
{
    ErrorState errors;
    std::unique_ptr<RtMidiIn> input;
    std::unique_ptr<RtMidiOut> output;
};

namespace {

// Runs on RtMidi's JACK thread: hands the bytes on and does nothing else.
void onRtMidiInput(double, std::vector<unsigned char>* message, void* user)
{
    auto* port = static_cast<RtMidiPlatform::OpenPort*>(user);
    // Loaded once, so that the test and the call use the same pointer even if setSink runs in
    // between.
    MidiPlatformSink* sink = port->sink->load();
    if (sink != nullptr && message != nullptr && !message->empty()) {
        sink->onShortMessage(port->handle, message->data(), message->size());
    }
}

// Matches by name because port numbers shift as devices come and go. The first of several equal
// names wins, and -1 means the port has gone since it was listed.
int findPort(RtMidi& midi, const std::string& name)
{
    const unsigned int count = midi.getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        if (midi.getPortName(i) == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

RtMidiPlatform::RtMidiPlatform(std::string clientName)
    : mClientName(std::move(clientName))
    , mProbe(std::make_unique<Probe>())
{
    // An error inside a constructor comes before the error callback is set and is therefore
    // thrown. Both clients are then dropped, and listPorts returns empty lists.
    try {
        mProbe->input = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, mClientName + " list");
        mProbe->input->setErrorCallback(onRtMidiError, &mProbe->errors);
        mProbe->output = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, mClientName + " list");
        mProbe->output->setErrorCallback(onRtMidiError, &mProbe->errors);
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
        mProbe->input.reset();
        mProbe->output.reset();
    }
}

RtMidiPlatform::~RtMidiPlatform()
{
    // Cleared before the ports go, so that input still arriving meanwhile finds no sink and is
    // dropped.
    mSink = nullptr;
    mOpen.clear();
}

namespace {
void quietJackMessage(const char* /*message*/) {}
} // namespace

bool RtMidiPlatform::jackServerAnswers()
{
    // Asking is not an error: libjack would print its complaints about a missing server on
    // the console of every editor started without one.
    jack_set_error_function(quietJackMessage);
    jack_set_info_function(quietJackMessage);
    jack_status_t status{};
    // JackNoStartServer makes the attempt fail instead of launching a server, so asking changes
    // nothing.
    jack_client_t* client = jack_client_open("KV5-Editor probe", JackNoStartServer, &status);
    // Null puts libjack's default output back. This happens before either return, because the
    // message functions apply to the whole process.
    jack_set_error_function(nullptr);
    jack_set_info_function(nullptr);
    if (client == nullptr) {
        return false;
    }
    jack_client_close(client);
    return true;
}

void RtMidiPlatform::setSink(MidiPlatformSink* sink)
{
    mSink = sink;
}

bool RtMidiPlatform::isOwnPort(const std::string& name) const
{
    // Searching from position 0 can match only at the start. The listing, input and output clients
    // are all named mClientName plus a suffix, so one prefix covers their ports.
    return name.rfind(mClientName, 0) == 0;
}

std::vector<std::string> RtMidiPlatform::listPorts(MidiDirection direction)
{
    std::vector<std::string> names;
    RtMidi* midi = direction == MidiDirection::input
                       ? static_cast<RtMidi*>(mProbe->input.get())
                       : static_cast<RtMidi*>(mProbe->output.get());
    if (midi == nullptr) {
        return names;
    }
    try {
        const unsigned int count = midi->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            std::string name = midi->getPortName(i);
            // A port that vanishes between the count and this call yields an empty name and is
            // skipped.
            if (!name.empty() && !isOwnPort(name)) {
                names.push_back(std::move(name));
            }
        }
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
    }
    return names;
}

int RtMidiPlatform::deviceCount(MidiDirection direction)
{
    // Only this call renews the cached names. deviceSetSignature lists afresh without storing, so
    // watching for changes does not renumber the devices.
    std::vector<std::string>& names =
        direction == MidiDirection::input ? mInputNames : mOutputNames;
    names = listPorts(direction);
    return static_cast<int>(names.size());
}

bool RtMidiPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    const std::vector<std::string>& names =
        direction == MidiDirection::input ? mInputNames : mOutputNames;
    // With two cached names, 0 and 1 are valid; -1 and 2 return false and leave name untouched.
    if (device < 0 || device >= static_cast<int>(names.size())) {
        return false;
    }
    name = names[static_cast<size_t>(device)];
    return true;
}

MidiHandle RtMidiPlatform::openInput(int device)
{
    std::string name;
    if (!deviceName(MidiDirection::input, device, name)) {
        return kNoMidiHandle;
    }
    auto port = std::make_unique<OpenPort>();
    // The number is used up only on success. Every early return destroys the unfinished port and
    // leaves mNextHandle as it was.
    port->handle = mNextHandle;
    port->sink = &mSink;
    try {
        port->input = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, mClientName + " in");
        port->input->setErrorCallback(onRtMidiError, &port->errors);
        // System exclusive is not routed; timing clock and active sensing are.
        port->input->ignoreTypes(true, false, false);
        // Set before the port opens, so the first message already finds it. The pointer stays good
        // after the move into mOpen, which moves the owner and not the object.
        port->input->setCallback(onRtMidiInput, port.get());
        const int index = findPort(*port->input, name);
        if (index < 0) {
            return kNoMidiHandle;
        }
        port->input->openPort(static_cast<unsigned int>(index), "in");
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
        return kNoMidiHandle;
    }
    // With an error callback set, RtMidi reports a failed open there instead of throwing, so
    // reaching this line does not yet mean the port is open.
    if (port->errors.failed || !port->input->isPortOpen()) {
        return kNoMidiHandle;
    }
    mOpen[mNextHandle] = std::move(port);
    return mNextHandle++;
}

MidiHandle RtMidiPlatform::openOutput(int device)
{
    std::string name;
    if (!deviceName(MidiDirection::output, device, name)) {
        return kNoMidiHandle;
    }
    auto port = std::make_unique<OpenPort>();
    port->handle = mNextHandle;
    port->sink = &mSink;
    try {
        port->output = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, mClientName + " out");
        port->output->setErrorCallback(onRtMidiError, &port->errors);
        const int index = findPort(*port->output, name);
        if (index < 0) {
            return kNoMidiHandle;
        }
        port->output->openPort(static_cast<unsigned int>(index), "out");
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
        return kNoMidiHandle;
    }
    if (port->errors.failed || !port->output->isPortOpen()) {
        return kNoMidiHandle;
    }
    mOpen[mNextHandle] = std::move(port);
    return mNextHandle++;
}

void RtMidiPlatform::close(MidiHandle handle)
{
    // An unknown or already closed handle is ignored.
    auto it = mOpen.find(handle);
    if (it == mOpen.end()) {
        return;
    }
    try {
        if (it->second->input) {
            // The callback goes first and the erase comes last, since the erase frees the object
            // the callback points to.
            it->second->input->cancelCallback();
            it->second->input->closePort();
        }
        if (it->second->output) {
            // RtMidi hands what was sent to JACK's next cycles; a port closed before those
            // ran loses it, and the instrument would miss the all-notes-off sent just before
            // the editor closes or changes its output. Closing waits for a few cycles after
            // the last send, never more.
            constexpr auto kDrainTime = std::chrono::milliseconds(100);
            // After a send 30 ms ago this blocks the calling thread for another 70 ms; after 100
            // ms or more it does not wait.
            const auto drained = it->second->lastSend + kDrainTime;
            if (std::chrono::steady_clock::now() < drained) {
                std::this_thread::sleep_until(drained);
            }
            it->second->output->closePort();
        }
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
    }
    mOpen.erase(it);
}

bool RtMidiPlatform::sendShort(MidiHandle output, const uint8_t* bytes, size_t length)
{
    auto it = mOpen.find(output);
    if (it == mOpen.end() || !it->second->output) {
        return false;
    }
    OpenPort& port = *it->second;
    // Without this, one failed send would make every later one on the port report failure.
    port.errors.failed = false;
    try {
        port.output->sendMessage(bytes, length);
        port.lastSend = std::chrono::steady_clock::now();
    } catch (const RtMidiError& error) {
        Debug::print("RtMidi: %s\n", error.getMessage().c_str());
        return false;
    }
    return !port.errors.failed;
}

bool RtMidiPlatform::sendLong(MidiHandle output, const uint8_t* bytes, size_t length)
{
    // RtMidi over JACK carries a piece without a leading 0xF0 as raw data and the receiver
    // reassembles the stream; the piece is in JACK's hands when the call returns.
    if (!sendShort(output, bytes, length)) {
        return false;
    }
    // The sink hears of the piece before this call returns, on the caller's thread, so the
    // caller's own state must be ready beforehand. A refused piece gives false and no report.
    if (MidiPlatformSink* sink = mSink.load()) {
        sink->onLongDone(output);
    }
    return true;
}

std::string RtMidiPlatform::deviceSetSignature()
{
    // One input A and one output B give "in:A", "out:B", each ended by a newline. The prefixes
    // keep a name that changes direction from going unnoticed, and a changed order counts as a
    // change too.
    std::string signature;
    for (const std::string& name : listPorts(MidiDirection::input)) {
        signature += "in:" + name + '\n';
    }
    for (const std::string& name : listPorts(MidiDirection::output)) {
        signature += "out:" + name + '\n';
    }
    return signature;
}
