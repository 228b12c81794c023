// The other end of the editor over JACK, native on libjack so that it can tell times to the
// frame: it plays the instrument (two inputs that record every byte the editor sends, with
// the JACK frame it arrived at) and a MIDI keyboard (an output that sends what it is told,
// at the frame it is told). Driven line by line on stdin; answers on stdout.
//
//   send HEX...              the keyboard sends one message in its next cycle   -> "ok"
//   burst HEX HEX N EVERY    N messages status data1 value (value counts up from 0), one
//                            every EVERY frames (0: all at one frame, as many as
//                            the port's buffer takes); a real-time status goes
//                            alone                                               -> "ok"
//   notes N EVERY NOTE       N notes: note-on NOTE (counting up) every EVERY frames, its
//                            note-off half-way to the next                       -> "ok"
//   wait PORT COUNT MS       until instrument PORT (1, 2) has COUNT messages or MS passed
//                                                                                -> "got N"
//   dump PORT                "MICROSECONDS HEX..." a message (from frame time)  -> ... "end"
//   frames PORT              "FRAME HEX..." a message                           -> ... "end"
//   chunks PORT              "FRAME LENGTH" a JACK event as it came (the pieces of a
//                            system-exclusive message)                          -> ... "end"
//   sentlog                  "FRAME HEX..." of what the keyboard sent            -> ... "end"
//   rate                     "RATE PERIOD"
//   xruns                    how many cycles the server reported late so far (a busy
//                            machine; timings taken across one are not the editor's)
//   xrunframes               the first frame of each cycle a client of the peer did not
//                            run for                                          -> ... "end"
//   clear                    forgets what was recorded and sent                 -> "ok"
//   quit
// A system-exclusive message is recorded, and counts, once it is whole; its frame is that of
// its first piece.
#include "midi/spscring.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxEventBytes = 1024;

struct RawEvent
{
    uint64_t frame = 0;
    uint32_t size = 0;
    std::array<uint8_t, kMaxEventBytes> bytes{};
};

struct Message
{
    uint64_t frame = 0;
    std::vector<uint8_t> bytes;
};

// A 64-bit frame count from JACK's 32-bit one, per client (each has its own callback).
struct FrameCounter
{
    uint64_t high = 0;
    uint32_t last = 0;
    bool seen = false;
    uint64_t lastStart = 0;
    uint64_t extend(uint32_t frame)
    {
        if (seen && frame < last) {
            high += uint64_t{1} << 32;
        }
        seen = true;
        last = frame;
        return high | frame;
    }
};

// Cycles a client of the peer did not run (the machine did not give it the processor in
// time): what crossed the wire then was lost or moved by the machine. One ring per client,
// its process callback the only writer.
struct MissedCycles
{
    SpscRing<uint64_t, 4096> frames;
    // Called at the start of each cycle with its first frame and length.
    void cycle(FrameCounter& counter, uint64_t start, uint32_t length)
    {
        if (counter.lastStart != 0 && start > counter.lastStart + length) {
            (void)frames.push(counter.lastStart + length);
        }
        counter.lastStart = start;
    }
};

struct Instrument
{
    jack_client_t* client = nullptr;
    // Registered after the client is active, as a device's port appears, so that whatever is
    // sent to it as soon as it shows is heard; the callback skips cycles before it.
    std::atomic<jack_port_t*> port{nullptr};
    FrameCounter counter;
    MissedCycles missed;
    SpscRing<RawEvent, 4096> ring; // the callback's, drained by the collector thread
    std::atomic<uint64_t> lost{0};
    // The collector's; read under gMutex.
    std::vector<Message> messages;
    std::vector<std::pair<uint64_t, uint32_t>> chunks;
    std::vector<uint8_t> sysex;
    uint64_t sysexFrame = 0;
};

struct Outgoing
{
    uint64_t frame = 0; // 0: in the next cycle
    uint32_t size = 0;
    std::array<uint8_t, 3> bytes{};
};

struct Keyboard
{
    jack_client_t* client = nullptr;
    std::atomic<jack_port_t*> port{nullptr};
    FrameCounter counter;
    MissedCycles missed;
    SpscRing<Outgoing, 65536> toSend;
    SpscRing<Outgoing, 65536> sent; // with the frame each went out at
    // The callback's own: what waits for its frame.
    std::vector<Outgoing> waiting;
    std::vector<Message> sentLog; // the collector's
};

std::mutex gMutex;
std::array<Instrument, 2> gInstruments;
Keyboard gKeyboard;
std::atomic<bool> gRunning{true};
std::atomic<uint64_t> gNow{0}; // the keyboard client's frame at its last cycle
std::atomic<uint64_t> gXruns{0};
std::vector<uint64_t> gXrunLog; // the collector's: the first frames of missed cycles

int onXrun(void*)
{
    gXruns.fetch_add(1);
    return 0;
}

int onInstrument(jack_nframes_t frames, void* arg)
{
    auto& instrument = *static_cast<Instrument*>(arg);
    const uint64_t start = instrument.counter.extend(jack_last_frame_time(instrument.client));
    instrument.missed.cycle(instrument.counter, start, frames);
    jack_port_t* port = instrument.port.load(std::memory_order_acquire);
    if (port == nullptr) {
        return 0;
    }
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        RawEvent raw;
        raw.frame = start + event.time;
        raw.size = static_cast<uint32_t>(std::min(event.size, kMaxEventBytes));
        std::memcpy(raw.bytes.data(), event.buffer, raw.size);
        if (!instrument.ring.push(raw)) {
            instrument.lost.fetch_add(1);
        }
    }
    return 0;
}

int onKeyboard(jack_nframes_t frames, void*)
{
    const uint64_t start = gKeyboard.counter.extend(jack_last_frame_time(gKeyboard.client));
    gKeyboard.missed.cycle(gKeyboard.counter, start, frames);
    gNow.store(start);
    jack_port_t* port = gKeyboard.port.load(std::memory_order_acquire);
    if (port == nullptr) {
        return 0;
    }
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    Outgoing next;
    // The waiting list is reserved at start and kept in frame order ("now" goes in front of
    // a burst that waits for later frames).
    while (gKeyboard.waiting.size() < gKeyboard.waiting.capacity() && gKeyboard.toSend.pop(next)) {
        if (next.frame == 0) {
            next.frame = start;
        }
        auto at = std::upper_bound(gKeyboard.waiting.begin(), gKeyboard.waiting.end(), next,
                                   [](const Outgoing& a, const Outgoing& b) {
                                       return a.frame < b.frame;
                                   });
        gKeyboard.waiting.insert(at, next);
    }
    size_t done = 0;
    for (const Outgoing& out : gKeyboard.waiting) {
        const uint64_t frame = out.frame;
        if (frame >= start + frames) {
            break;
        }
        const uint32_t offset = frame < start ? 0 : static_cast<uint32_t>(frame - start);
        if (jack_midi_event_write(buffer, offset, out.bytes.data(), out.size) == 0) {
            Outgoing written = out;
            written.frame = start + offset;
            (void)gKeyboard.sent.push(written);
        }
        ++done;
    }
    gKeyboard.waiting.erase(gKeyboard.waiting.begin(),
                            gKeyboard.waiting.begin() + static_cast<std::ptrdiff_t>(done));
    return 0;
}

void collect()
{
    std::lock_guard lock(gMutex);
    for (Instrument& instrument : gInstruments) {
        RawEvent raw;
        while (instrument.ring.pop(raw)) {
            instrument.chunks.emplace_back(raw.frame, raw.size);
            if (raw.size == 0) {
                continue;
            }
            const bool continues = !instrument.sysex.empty() && raw.bytes[0] < 0x80;
            if (raw.bytes[0] == 0xF0 || continues) {
                if (!continues) {
                    instrument.sysex.clear();
                    instrument.sysexFrame = raw.frame;
                }
                instrument.sysex.insert(instrument.sysex.end(), raw.bytes.begin(),
                                        raw.bytes.begin() + raw.size);
                if (instrument.sysex.back() == 0xF7) {
                    instrument.messages.push_back({instrument.sysexFrame, instrument.sysex});
                    instrument.sysex.clear();
                }
                continue;
            }
            instrument.messages.push_back(
                {raw.frame, std::vector<uint8_t>(raw.bytes.begin(), raw.bytes.begin() + raw.size)});
        }
    }
    uint64_t xrunFrame = 0;
    for (MissedCycles* missed : {&gKeyboard.missed, &gInstruments[0].missed,
                                 &gInstruments[1].missed}) {
        while (missed->frames.pop(xrunFrame)) {
            gXrunLog.push_back(xrunFrame);
            gXruns.fetch_add(1);
        }
    }
    Outgoing written;
    while (gKeyboard.sent.pop(written)) {
        gKeyboard.sentLog.push_back(
            {written.frame,
             std::vector<uint8_t>(written.bytes.begin(), written.bytes.begin() + written.size)});
    }
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, " %02x", byte);
        text += part;
    }
    return text;
}

// Under its own name where it can be: JACK gives a second client of a name a new one
// ("-01"), and the editor, which looks for the name, would not find its ports. A peer of the
// test before may still be leaving: its names are waited for a little, then the peer takes
// what JACK gives and says so.
jack_client_t* openClient(const char* name)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open(
            name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
        if (client != nullptr || (status & JackNameNotUnique) == 0) {
            return client;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (client != nullptr) {
        std::fprintf(stderr, "kv5_midi_peer: %s was taken, running as %s\n", name,
                     jack_get_client_name(client));
    }
    return client;
}

void queue(const Outgoing& out)
{
    while (!gKeyboard.toSend.push(out)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main()
{
    gKeyboard.waiting.reserve(65536);
    gKeyboard.client = openClient("kv5peer-keys");
    if (gKeyboard.client == nullptr) {
        std::cout << "error no JACK server" << std::endl;
        return 1;
    }
    jack_set_process_callback(gKeyboard.client, onKeyboard, nullptr);
    jack_set_xrun_callback(gKeyboard.client, onXrun, nullptr);
    for (size_t i = 0; i < gInstruments.size(); ++i) {
        Instrument& instrument = gInstruments[i];
        const std::string name = "kv5peer-instrument" + std::to_string(i + 1);
        instrument.client = openClient(name.c_str());
        if (instrument.client == nullptr) {
            std::cout << "error no JACK server" << std::endl;
            return 1;
        }
        jack_set_process_callback(instrument.client, onInstrument, &instrument);
    }
    // Like a device's: a port shows only on a client that already runs. The editor connects
    // and talks to a port the moment it appears (a remembered instrument gets its program).
    if (jack_activate(gKeyboard.client) != 0 || jack_activate(gInstruments[0].client) != 0 ||
        jack_activate(gInstruments[1].client) != 0) {
        std::cout << "error ports" << std::endl;
        return 1;
    }
    gKeyboard.port.store(jack_port_register(gKeyboard.client, "out", JACK_DEFAULT_MIDI_TYPE,
                                            JackPortIsOutput, 0),
                         std::memory_order_release);
    for (Instrument& instrument : gInstruments) {
        instrument.port.store(jack_port_register(instrument.client, "in",
                                                 JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0),
                              std::memory_order_release);
    }
    if (gKeyboard.port.load() == nullptr || gInstruments[0].port.load() == nullptr ||
        gInstruments[1].port.load() == nullptr) {
        std::cout << "error ports" << std::endl;
        return 1;
    }
    const uint32_t rate = jack_get_sample_rate(gKeyboard.client);
    const uint32_t period = jack_get_buffer_size(gKeyboard.client);
    std::thread collector([] {
        while (gRunning.load()) {
            collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::cout << "ready" << std::endl;

    auto instrumentOf = [](std::istringstream& words) -> Instrument* {
        int port = 0;
        words >> port;
        return port >= 1 && port <= 2 ? &gInstruments[static_cast<size_t>(port - 1)] : nullptr;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "send") {
            Outgoing out;
            unsigned int byte = 0;
            while (out.size < 3 && words >> std::hex >> byte) {
                out.bytes[out.size++] = static_cast<uint8_t>(byte);
            }
            queue(out);
            std::cout << "ok" << std::endl;
        } else if (command == "burst" || command == "notes") {
            unsigned int status = 0;
            unsigned int data1 = 0;
            unsigned int count = 0;
            unsigned int every = 0;
            if (command == "burst") {
                words >> std::hex >> status >> data1 >> std::dec >> count >> every;
            } else {
                words >> std::dec >> count >> every >> data1;
            }
            if (command == "notes" || every != 0) {
                every = std::max(every, 2u);
            }
            // A little ahead, so that the first one is on time too.
            const uint64_t first = gNow.load() + 4 * period;
            for (unsigned int i = 0; i < count; ++i) {
                Outgoing out;
                out.size = 3;
                out.frame = first + uint64_t{i} * every;
                if (command == "burst") {
                    out.bytes = {static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                                 static_cast<uint8_t>(i % 128)};
                    // System real-time bytes go alone; program changes carry one data byte.
                    if (status >= 0xF4) {
                        out.size = 1;
                    } else if ((status & 0xE0) == 0xC0) {
                        out.size = 2;
                    }
                    queue(out);
                } else {
                    const auto note = static_cast<uint8_t>((data1 + i) % 128);
                    out.bytes = {0x90, note, 100};
                    queue(out);
                    out.frame += every / 2;
                    out.bytes = {0x80, note, 0};
                    queue(out);
                }
            }
            std::cout << "ok" << std::endl;
        } else if (command == "wait") {
            Instrument* instrument = instrumentOf(words);
            size_t count = 0;
            int milliseconds = 0;
            words >> count >> milliseconds;
            if (instrument == nullptr) {
                std::cout << "got 0" << std::endl;
                continue;
            }
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            size_t got = 0;
            for (;;) {
                collect();
                {
                    std::lock_guard lock(gMutex);
                    got = instrument->messages.size();
                }
                if (got >= count || std::chrono::steady_clock::now() >= deadline) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::cout << "got " << got << std::endl;
        } else if (command == "dump" || command == "frames") {
            Instrument* instrument = instrumentOf(words);
            collect();
            if (instrument != nullptr) {
                std::lock_guard lock(gMutex);
                for (const Message& message : instrument->messages) {
                    const uint64_t value =
                        command == "frames" ? message.frame : message.frame * 1'000'000 / rate;
                    std::cout << value << hex(message.bytes) << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "chunks") {
            Instrument* instrument = instrumentOf(words);
            collect();
            if (instrument != nullptr) {
                std::lock_guard lock(gMutex);
                for (const auto& [frame, size] : instrument->chunks) {
                    std::cout << frame << ' ' << size << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "sentlog") {
            collect();
            {
                std::lock_guard lock(gMutex);
                for (const Message& message : gKeyboard.sentLog) {
                    std::cout << message.frame << hex(message.bytes) << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "xruns") {
            std::cout << gXruns.load() << std::endl;
        } else if (command == "xrunframes") {
            collect();
            {
                std::lock_guard lock(gMutex);
                for (uint64_t frame : gXrunLog) {
                    std::cout << frame << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "rate") {
            std::cout << rate << ' ' << period << std::endl;
        } else if (command == "clear") {
            collect();
            {
                std::lock_guard lock(gMutex);
                for (Instrument& instrument : gInstruments) {
                    instrument.messages.clear();
                    instrument.chunks.clear();
                }
                gKeyboard.sentLog.clear();
            }
            std::cout << "ok" << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    gRunning = false;
    collector.join();
    jack_client_close(gKeyboard.client);
    for (Instrument& instrument : gInstruments) {
        jack_client_close(instrument.client);
    }
    return 0;
}
