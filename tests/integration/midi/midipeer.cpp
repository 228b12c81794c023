// The other end of the editor over JACK: it plays the instrument (two inputs that record
// every byte the editor sends, with its time) and a MIDI keyboard (an output that sends
// whatever it is told). Driven line by line on stdin; answers on stdout.
//
//   send HEX...            the keyboard sends one message           -> "ok"
//   wait PORT COUNT MS     until instrument PORT (1, 2) has COUNT messages or MS passed
//                                                                     -> "got N"
//   dump PORT              one line per message: "MICROSECONDS HEX..." -> then "end"
//   clear                  forgets what was recorded                -> "ok"
//   quit
// A system-exclusive message is recorded, and counts, once it is whole.
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Recorded
{
    long long microseconds;
    std::vector<unsigned char> bytes;
};

struct Instrument
{
    std::unique_ptr<RtMidiIn> input;
    std::vector<Recorded> messages;
    // A system-exclusive message arrives in several chunks; it is recorded when whole.
    std::vector<unsigned char> sysex;
    long long sysexStart = 0;
};

std::mutex gMutex;
std::condition_variable gArrived;
Clock::time_point gStart = Clock::now();

void onMessage(double, std::vector<unsigned char>* message, void* user)
{
    auto* instrument = static_cast<Instrument*>(user);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        Clock::now() - gStart);
    if (message->empty()) {
        return;
    }
    {
        std::lock_guard lock(gMutex);
        const bool continues = !instrument->sysex.empty() && message->front() < 0x80;
        if (message->front() == 0xF0 || continues) {
            if (!continues) {
                instrument->sysex.clear();
                instrument->sysexStart = elapsed.count();
            }
            instrument->sysex.insert(instrument->sysex.end(), message->begin(), message->end());
            if (instrument->sysex.back() != 0xF7) {
                return;
            }
            instrument->messages.push_back({instrument->sysexStart, instrument->sysex});
            instrument->sysex.clear();
        } else {
            instrument->messages.push_back({elapsed.count(), *message});
        }
    }
    gArrived.notify_all();
}

} // namespace

int main()
{
    std::vector<std::unique_ptr<Instrument>> instruments;
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "kv5peer-keys");
    try {
        for (int i = 1; i <= 2; ++i) {
            auto instrument = std::make_unique<Instrument>();
            instrument->input = std::make_unique<RtMidiIn>(
                RtMidi::UNIX_JACK, "kv5peer-instrument" + std::to_string(i));
            instrument->input->ignoreTypes(false, false, false);
            instrument->input->setCallback(onMessage, instrument.get());
            instrument->input->openVirtualPort("in");
            instruments.push_back(std::move(instrument));
        }
        keyboard.openVirtualPort("out");
    } catch (const RtMidiError& error) {
        std::cout << "error " << error.getMessage() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "send") {
            std::vector<unsigned char> bytes;
            unsigned int byte = 0;
            while (words >> std::hex >> byte) {
                bytes.push_back(static_cast<unsigned char>(byte));
            }
            keyboard.sendMessage(&bytes);
            std::cout << "ok" << std::endl;
        } else if (command == "wait") {
            int port = 0;
            size_t count = 0;
            int milliseconds = 0;
            words >> port >> count >> milliseconds;
            if (port < 1 || port > 2) {
                std::cout << "got 0" << std::endl;
                continue;
            }
            Instrument& instrument = *instruments[static_cast<size_t>(port - 1)];
            std::unique_lock lock(gMutex);
            gArrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return instrument.messages.size() >= count; });
            std::cout << "got " << instrument.messages.size() << std::endl;
        } else if (command == "dump") {
            int port = 0;
            words >> port;
            if (port >= 1 && port <= 2) {
                std::lock_guard lock(gMutex);
                for (const Recorded& recorded :
                     instruments[static_cast<size_t>(port - 1)]->messages) {
                    std::cout << recorded.microseconds;
                    for (unsigned char byte : recorded.bytes) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, " %02x", byte);
                        std::cout << hex;
                    }
                    std::cout << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "clear") {
            std::lock_guard lock(gMutex);
            for (auto& instrument : instruments) {
                instrument->messages.clear();
            }
            std::cout << "ok" << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    for (auto& instrument : instruments) {
        instrument->input->cancelCallback();
        instrument->input->closePort();
    }
    return 0;
}
