#pragma once
// The byte handling of the ALSA sequencer backend, kept apart from the libasound calls so
// that it is tested without a sequencer device: sequencer events to and from the bytes of
// short messages, raw system-exclusive pieces, port names and which ports are listed.
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of a short message carried by a sequencer event; 0 for events that carry none
// (system exclusive, announcements, ...). out holds at least 3 bytes.
[[nodiscard]] size_t alsaEventToBytes(const snd_seq_event_t& event, uint8_t* out);

// Fills event (type, channel, data) from one complete short message; false when the bytes
// are not one.
[[nodiscard]] bool alsaBytesToEvent(const uint8_t* bytes, size_t length, snd_seq_event_t& event);

// A piece of a system-exclusive stream as one raw event: the sequencer passes the bytes on
// as they are, so only the stream's first piece starts with 0xF0. The event points at bytes.
void alsaSetSysexPiece(snd_seq_event_t& event, const uint8_t* bytes, size_t length);

// The name a port is listed and stored under: "client:port" without the numbers, which
// change between sessions.
[[nodiscard]] std::string alsaPortName(const char* clientName, const char* portName);

// Whether a port is offered as a device of the direction: readable and open to
// subscription for an input, writable for an output; never the system client's ports nor
// the editor's own, nor ports that do not want to be exported.
[[nodiscard]] bool alsaPortIsListed(bool forInput, int client, int ownClient,
                                    unsigned int capabilities);

// Whether an event from the announce port says that the device set changed.
[[nodiscard]] bool alsaEventChangesDevices(const snd_seq_event_t& event);
