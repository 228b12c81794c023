#pragma once
// The byte handling of the ALSA sequencer backend, kept apart from the libasound calls so
// that it is tested without a sequencer device: sequencer events to and from the bytes of
// short messages, raw system-exclusive pieces, port names and which ports are listed, and
// what the sequencer's notices mean for the devices and the open ports.
#include "midi/alsaseqapi.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The bytes of a short message carried by a sequencer event; 0 for events that carry none
// (system exclusive, announcements, ...). out holds at least 3 bytes.
[[nodiscard]] size_t alsaEventToBytes(const snd_seq_event_t& event, uint8_t* out);

// Fills event (type, channel, data) from one complete short message; false when the bytes
// are not one.
[[nodiscard]] bool alsaBytesToEvent(const uint8_t* bytes, size_t length, snd_seq_event_t& event);

// The largest piece of a system-exclusive stream the backend sends as one event. The
// kernel's bridge to a MIDI interface copies an event into a 4 KiB buffer: a larger one is
// dropped while the send reports success, or refused with -EINVAL, depending on the kernel.
// A quarter of it leaves room for what else waits there; the upload's pieces are 256 bytes.
constexpr size_t kAlsaMaxSysexPiece = 1024;

// A piece of a system-exclusive stream as one raw event: the sequencer passes the bytes on
// as they are, so only the stream's first piece starts with 0xF0. The event points at bytes.
void alsaSetSysexPiece(snd_seq_event_t& event, const uint8_t* bytes, size_t length);

// Up to four short messages that one sequencer event stands for. Programs send 14-bit
// controllers and (N)RPNs as single events; on a wire they are two controllers (the most
// significant first, the least significant at the number + 32) or four (parameter number
// 99/98 or 101/100, then data entry 6 and 38).
struct AlsaShortMessages
{
    static constexpr size_t kMost = 4;
    std::array<std::array<uint8_t, 3>, kMost> bytes{};
    std::array<uint8_t, kMost> lengths{};
    size_t count = 0;
};
[[nodiscard]] AlsaShortMessages alsaEventToMessages(const snd_seq_event_t& event);

// The name a port is listed and stored under: "client:port" without the numbers, which
// change between sessions.
[[nodiscard]] std::string alsaPortName(const char* clientName, const char* portName);

// A name with the process id a program put into it taken out ("FLUID Synth (4711)" and
// "Synth input port (4711:0)" become "FLUID Synth" and "Synth input port"), so that it is the
// same in the next session. pid <= 0 changes nothing.
[[nodiscard]] std::string alsaWithoutProcessId(const std::string& name, int pid);

// The names of listed ports, in their order: alsaPortName without process ids; ports that
// would share a name are told apart by their card's long name (which holds where the
// interface is plugged in, so it stays with the same interface), else by " #2", " #3" in
// listing order. cardLongName is asked only for such ports; empty when it has none.
[[nodiscard]] std::vector<std::string> alsaListedNames(
    const std::vector<AlsaPortEntry>& ports,
    const std::function<std::string(int card)>& cardLongName);

// A port the kernel marks inactive (a MIDI 2.0 function block that is not in use; the
// library on this machine may be older than the flag).
constexpr unsigned int kAlsaPortCapInactive = 1u << 8;
// Port directions as the library reports them (AlsaPortEntry::direction).
constexpr int kAlsaPortDirectionIn = 1;  // takes data in: an output for the editor
constexpr int kAlsaPortDirectionOut = 2; // gives data out: an input for the editor

// Whether a port is offered as a device of the direction: readable and open to
// subscription for an input, writable for an output, in that direction where the port says
// which it has, and active; never the system client's ports nor the editor's own, nor ports
// that do not want to be exported.
[[nodiscard]] bool alsaPortIsListed(bool forInput, int client, int ownClient,
                                    unsigned int capabilities, int direction = 0);

// What the lane's thread passes on to the window of the sequencer's own notices: the
// announcements of clients and ports (about addr), and a subscription of an own port that
// ended (connect; delivered to that own port, toOwnPort).
struct AlsaNotice
{
    int type = 0;
    snd_seq_addr_t addr{};
    snd_seq_connect_t connect{};
    bool toOwnPort = false;
};
[[nodiscard]] AlsaNotice alsaNoticeOf(const snd_seq_event_t& event, bool toOwnPort);

// Whether a notice says that the set of devices may have changed; the editor's own client
// coming and going (its ports opening and closing) changes nothing.
[[nodiscard]] bool alsaNoticeChangesDevices(const AlsaNotice& notice, int ownClient);

// An open port of the editor: its own port and the device's, and which way it goes.
struct AlsaOpenPort
{
    int ownClient = -1;
    int ownPort = -1;
    snd_seq_addr_t device{};
    bool isInput = false;
};
// Whether a notice says that an open port has lost its device: the device's port or client
// went, or the subscription between the two ended.
[[nodiscard]] bool alsaNoticeLosesPort(const AlsaNotice& notice, const AlsaOpenPort& open);

// Whether an event that came in belongs to an open input: sent to its own port, from its
// device (a port number of the editor's is reused at once, and events still on their way to
// a closed one must not count for the next).
[[nodiscard]] bool alsaEventIsFrom(const snd_seq_event_t& event, const AlsaOpenPort& open);
