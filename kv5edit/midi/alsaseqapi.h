#pragma once
// The sequencer calls the ALSA backend makes, as one small table of functions: the real one
// passes each straight to libasound, and tests put a sequencer of their own in its place, so
// that every path of the backend (failed sends, a full input pool, devices that come and go)
// runs without a sequencer device.
//
// Which thread may call what on one handle (alsa-lib's handles have no lock of their own):
//   - the lane's thread alone touches the handle's event buffers: eventInput, the outputs,
//     drainOutput, dropOutput, removeEvents, queueMicroseconds;
//   - the window's thread makes only requests that go to the kernel as one call each and leave
//     those buffers alone (ports, subscriptions, listings, the client's settings); the kernel
//     serialises them with the lane thread's reads and writes.
// Set-up and shut-down (open, the queue, close) run while the lane's thread does not.
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One port of the sequencer as a listing shows it.
struct AlsaPortEntry
{
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
    unsigned int capability = 0;
    unsigned int type = 0;
    // What the port says of its direction where the library tells it (MIDI 2.0 ports):
    // 0 unknown, 1 it takes data in, 2 it gives data out, 3 both.
    int direction = 0;
    int card = -1; // the sound card of a kernel client; -1 for programs
    int pid = -1;  // the process of a program's client; -1 when unknown
};

// A request to take back events the editor's client put on its queue: the events due at or
// after fromMicroseconds, with the tag unless allTags. The lane writes its clock again from
// resumeMicroseconds.
struct AlsaRemoval
{
    uint64_t fromMicroseconds = 0;
    uint64_t resumeMicroseconds = 0;
    uint8_t tag = 0;
    bool allTags = false;
};

class AlsaSeqApi
{
public:
    virtual ~AlsaSeqApi() = default;

    // ---- Set-up, shut-down and the window's thread ----
    // The system's sequencer, both directions, without blocking; a negative error number when
    // it cannot be opened.
    virtual int open(snd_seq_t** seq) = 0;
    virtual void close(snd_seq_t* seq) = 0;
    virtual int setClientName(snd_seq_t* seq, const char* name) = 0;
    virtual int clientId(snd_seq_t* seq) = 0;
    // Room for incoming events: the client's pool in the kernel and the library's buffer.
    virtual int setInputRoom(snd_seq_t* seq, size_t events) = 0;
    // The descriptor that is readable when events came in; -1 when there is none.
    virtual int pollDescriptor(snd_seq_t* seq) = 0;
    // A port of the editor's own; its number, or a negative error number.
    virtual int createPort(snd_seq_t* seq, const char* name, unsigned int capability,
                           unsigned int type) = 0;
    virtual int deletePort(snd_seq_t* seq, int port) = 0;
    // Subscriptions: from a port to an own port, from an own port to a port.
    virtual int connectFrom(snd_seq_t* seq, int ownPort, int client, int port) = 0;
    virtual int connectTo(snd_seq_t* seq, int ownPort, int client, int port) = 0;
    // Whether the subscription from sender to dest exists.
    virtual bool isConnected(snd_seq_t* seq, snd_seq_addr_t sender, snd_seq_addr_t dest) = 0;
    // The ports subscribed to send to a port (its "connected from" list).
    virtual std::vector<snd_seq_addr_t> sendersTo(snd_seq_t* seq, snd_seq_addr_t port) = 0;
    // Every port of every client, in the order of client and port numbers.
    virtual std::vector<AlsaPortEntry> listPorts(snd_seq_t* seq) = 0;
    // The long name of a sound card ("Roland UM-ONE at usb-0000:00:14.0-2, full speed");
    // empty when it cannot be read.
    virtual std::string cardLongName(int card) = 0;
    // A queue of the client's own, running from real time 0; a negative error number when
    // there is none.
    virtual int startQueue(snd_seq_t* seq) = 0;
    virtual void freeQueue(snd_seq_t* seq, int queue) = 0;

    // ---- The lane's thread ----
    // The next incoming event (valid until the next call); -EAGAIN when there is none,
    // -ENOSPC when the kernel dropped events because the input pool overflowed.
    virtual int eventInput(snd_seq_t* seq, snd_seq_event_t** event) = 0;
    // One event straight to the kernel, past the library's output buffer.
    virtual int outputDirect(snd_seq_t* seq, snd_seq_event_t* event) = 0;
    // Through the library's output buffer (a variable-length event, copied without
    // allocating), then the buffer to the kernel; dropOutput forgets what it still holds.
    virtual int outputBuffered(snd_seq_t* seq, snd_seq_event_t* event) = 0;
    virtual int drainOutput(snd_seq_t* seq) = 0;
    virtual void dropOutput(snd_seq_t* seq) = 0;
    virtual int removeEvents(snd_seq_t* seq, int queue, const AlsaRemoval& removal) = 0;
    // The queue's real time now, in microseconds.
    virtual int queueMicroseconds(snd_seq_t* seq, int queue, uint64_t& microseconds) = 0;
};

// The calls into libasound.
[[nodiscard]] AlsaSeqApi& systemAlsaSeqApi();
