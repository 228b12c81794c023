/*
 * Translates between ALSA sequencer events and MIDI bytes, and decides from plain event and port
 * data what is a device, what its name is and when it is gone. For input, alsaNoticeOf copies an
 * announcement into a notice, which alsaNoticeChangesDevices and alsaNoticeLosesPort then judge;
 * for other events alsaEventIsFrom picks the open port and alsaEventToMessages splits the event,
 * falling back to alsaEventToBytes. For output, alsaBytesToEvent or alsaSetSysexPiece fills an
 * event that the caller has already cleared and then addresses and schedules. No function keeps
 * state between calls or calls into the sequencer itself.
 */
#include "midi/alsaseqcodec.h"

#include "midi/midimessage.h"

#include <algorithm>

// On a result of 0 nothing has been written to out; otherwise just the returned number of bytes
// has, so a caller must not read further.
size_t alsaEventToBytes(const snd_seq_event_t& event, uint8_t* out)
{
    // Reads the note member of the event's data union, so it serves the three note-like types
    // only; the controller-like types take their channel from data.control.
    const auto channelStatus = [&event](int kind) {
        return static_cast<uint8_t>(kind | (event.data.note.channel & 0x0F));
    };
    // Masking keeps the top bit clear, since a byte of 0x80 or more would be read as a status. A
    // value out of range wraps instead of being clamped: 200 becomes 72.
    const auto dataByte = [](int value) { return static_cast<uint8_t>(value & 0x7F); };
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_KEYPRESS:
        out[0] = channelStatus(event.type == SND_SEQ_EVENT_NOTEOFF  ? 0x80
                               : event.type == SND_SEQ_EVENT_NOTEON ? 0x90
                                                                    : 0xA0);
        out[1] = dataByte(event.data.note.note);
        out[2] = dataByte(event.data.note.velocity);
        return 3;
    case SND_SEQ_EVENT_CONTROLLER:
        out[0] = static_cast<uint8_t>(0xB0 | (event.data.control.channel & 0x0F));
        out[1] = dataByte(static_cast<int>(event.data.control.param));
        out[2] = dataByte(event.data.control.value);
        return 3;
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
        out[0] = static_cast<uint8_t>((event.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0 : 0xD0) |
                                      (event.data.control.channel & 0x0F));
        out[1] = dataByte(event.data.control.value);
        return 2;
    case SND_SEQ_EVENT_PITCHBEND: {
        // The event holds the bend centred on 0 (-8192 to 8191), the wire an unsigned 14-bit
        // number centred on 8192. A bend of 0 becomes 8192 and goes out as 0x00, 0x40, low seven
        // bits first. Out of range the event is refused, because masking would turn it into a
        // quite different bend.
        const int value = event.data.control.value + 8192;
        if (value < 0 || value > 0x3FFF) {
            return 0;
        }
        out[0] = static_cast<uint8_t>(0xE0 | (event.data.control.channel & 0x0F));
        out[1] = dataByte(value);
        out[2] = dataByte(value >> 7);
        return 3;
    }
    case SND_SEQ_EVENT_QFRAME:
        out[0] = 0xF1;
        out[1] = dataByte(event.data.control.value);
        return 2;
    case SND_SEQ_EVENT_SONGPOS:
        // Song position is already unsigned in the event, so unlike pitch bend it needs no offset,
        // only the same 14-bit range check.
        if (event.data.control.value < 0 || event.data.control.value > 0x3FFF) {
            return 0;
        }
        out[0] = 0xF2;
        out[1] = dataByte(event.data.control.value);
        out[2] = dataByte(event.data.control.value >> 7);
        return 3;
    case SND_SEQ_EVENT_SONGSEL:
        out[0] = 0xF3;
        out[1] = dataByte(event.data.control.value);
        return 2;
    case SND_SEQ_EVENT_TUNE_REQUEST:
        out[0] = 0xF6;
        return 1;
    case SND_SEQ_EVENT_CLOCK:
        out[0] = 0xF8;
        return 1;
    case SND_SEQ_EVENT_START:
        out[0] = 0xFA;
        return 1;
    case SND_SEQ_EVENT_CONTINUE:
        out[0] = 0xFB;
        return 1;
    case SND_SEQ_EVENT_STOP:
        out[0] = 0xFC;
        return 1;
    case SND_SEQ_EVENT_SENSING:
        out[0] = 0xFE;
        return 1;
    case SND_SEQ_EVENT_RESET:
        out[0] = 0xFF;
        return 1;
    default:
        return 0;
    }
}

// On false the event is left untouched. On success only type, length flags and data are set, so
// source, destination, tag and time are the caller's to fill in.
bool alsaBytesToEvent(const uint8_t* bytes, size_t length, snd_seq_event_t& event)
{
    if (length == 0) {
        return false;
    }
    const int status = bytes[0];
    const int needed = dataBytesOfStatus(status);
    // The negative result is tested first, as the cast would make it a huge size. The length must
    // match exactly: a truncated message and two messages run together are both refused.
    if (needed < 0 || length != static_cast<size_t>(needed) + 1) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        if (bytes[i] >= 0x80) {
            return false;
        }
    }
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    // A missing data byte counts as 0, so one-byte and two-byte messages can share the code below.
    const int data1 = length > 1 ? bytes[1] : 0;
    const int data2 = length > 2 ? bytes[2] : 0;
    // Channel messages are told apart by the high four bits alone. System statuses all share 0xF0
    // there, so they fall through to the second switch, which looks at the whole byte.
    switch (status & 0xF0) {
    case 0x80:
        snd_seq_ev_set_noteoff(&event, channel, data1, data2);
        return true;
    case 0x90:
        snd_seq_ev_set_noteon(&event, channel, data1, data2);
        return true;
    case 0xA0:
        snd_seq_ev_set_keypress(&event, channel, data1, data2);
        return true;
    case 0xB0:
        snd_seq_ev_set_controller(&event, channel, data1, data2);
        return true;
    case 0xC0:
        snd_seq_ev_set_pgmchange(&event, channel, data1);
        return true;
    case 0xD0:
        snd_seq_ev_set_chanpress(&event, channel, data1);
        return true;
    case 0xE0:
        // The reverse of alsaEventToBytes: data bytes 0x00, 0x40 give 64 * 128 - 8192 = 0, the
        // centre.
        snd_seq_ev_set_pitchbend(&event, channel, ((data2 << 7) | data1) - 8192);
        return true;
    default:
        break;
    }
    snd_seq_event_type_t type = 0;
    switch (status) {
    case 0xF1:
        type = SND_SEQ_EVENT_QFRAME;
        break;
    case 0xF2:
        type = SND_SEQ_EVENT_SONGPOS;
        break;
    case 0xF3:
        type = SND_SEQ_EVENT_SONGSEL;
        break;
    case 0xF6:
        type = SND_SEQ_EVENT_TUNE_REQUEST;
        break;
    case 0xF8:
        type = SND_SEQ_EVENT_CLOCK;
        break;
    case 0xFA:
        type = SND_SEQ_EVENT_START;
        break;
    case 0xFB:
        type = SND_SEQ_EVENT_CONTINUE;
        break;
    case 0xFC:
        type = SND_SEQ_EVENT_STOP;
        break;
    case 0xFE:
        type = SND_SEQ_EVENT_SENSING;
        break;
    case 0xFF:
        type = SND_SEQ_EVENT_RESET;
        break;
    default:
        return false; // undefined system statuses have no sequencer event
    }
    // The channel macros above mark the event as fixed length themselves; here the type is
    // assigned by hand, so the flag must be set by hand too.
    snd_seq_ev_set_fixed(&event);
    event.type = type;
    // Only song position joins two data bytes: F2 10 02 gives 2 * 128 + 16 = 272. Messages without
    // data carry 0.
    event.data.control.value = status == 0xF2 ? ((data2 << 7) | data1) : data1;
    return true;
}

void alsaSetSysexPiece(snd_seq_event_t& event, const uint8_t* bytes, size_t length)
{
    // The sequencer does not write through this pointer; its type is not const.
    snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(length),
                         const_cast<uint8_t*>(bytes));
}

AlsaShortMessages alsaEventToMessages(const snd_seq_event_t& event)
{
    AlsaShortMessages messages;
    // Takes the low seven bits of what it is given, so callers pass a whole 14-bit value for its
    // low half and shift only for the high half. It does not check for room: no case may add more
    // than kMost messages.
    const auto add = [&messages](uint8_t status, int data1, int data2) {
        messages.bytes[messages.count] = {status, static_cast<uint8_t>(data1 & 0x7F),
                                          static_cast<uint8_t>(data2 & 0x7F)};
        messages.lengths[messages.count] = 3;
        ++messages.count;
    };
    const auto controller = static_cast<uint8_t>(0xB0 | (event.data.control.channel & 0x0F));
    const int value = event.data.control.value;
    const auto param = static_cast<int>(event.data.control.param);
    switch (event.type) {
    case SND_SEQ_EVENT_CONTROL14:
        // A value that does not fit 14 bits, or a controller number above 127, yields no messages
        // at all rather than wrapped ones.
        if (value < 0 || value > 0x3FFF || param > 0x7F) {
            break;
        }
        // Controller 7 with value 1000 becomes controller 7 with 7 and controller 39 with 104, as
        // 7 * 128 + 104 = 1000.
        if (param < 32) {
            add(controller, param, value >> 7);
            add(controller, param + 32, value);
        } else {
            // Only the first 32 controllers have a partner for the low bits.
            add(controller, param, value);
        }
        break;
    case SND_SEQ_EVENT_NONREGPARAM:
    case SND_SEQ_EVENT_REGPARAM: {
        if (value < 0 || value > 0x3FFF || param > 0x3FFF) {
            break;
        }
        const bool registered = event.type == SND_SEQ_EVENT_REGPARAM;
        // The parameter number has to go out before the value, because data entry applies to
        // whichever parameter was selected last. Registered parameter 0 with value 256 becomes
        // 101=0, 100=0, 6=2, 38=0.
        add(controller, registered ? 101 : 99, param >> 7);
        add(controller, registered ? 100 : 98, param);
        add(controller, 6, value >> 7);
        add(controller, 38, value);
        break;
    }
    default: {
        // Every other type stands for one message at most, written straight into the first slot.
        // With length 0 the count stays 0 and the caller sees nothing to pass on.
        const size_t length = alsaEventToBytes(event, messages.bytes[0].data());
        if (length > 0) {
            messages.lengths[0] = static_cast<uint8_t>(length);
            messages.count = 1;
        }
        break;
    }
    }
    return messages;
}

std::string alsaPortName(const char* clientName, const char* portName)
{
    // A null name counts as empty, and the colon is there in any case.
    return std::string(clientName != nullptr ? clientName : "") + ':' +
           (portName != nullptr ? portName : "");
}

std::string alsaWithoutProcessId(const std::string& name, int pid)
{
    if (pid <= 0) {
        return name;
    }
    // The closing bracket is left out so that one search finds both forms. It also finds the id 47
    // inside "(4711)"; the checks after the match reject that.
    const std::string id = "(" + std::to_string(pid);
    std::string result = name;
    size_t at = 0;
    while ((at = result.find(id, at)) != std::string::npos) {
        // "(4711)" or "(4711:0)": the id, then the closing bracket or a port number.
        size_t end = at + id.size();
        if (end < result.size() && result[end] == ':') {
            ++end;
            const size_t digits = end;
            while (end < result.size() && result[end] >= '0' && result[end] <= '9') {
                ++end;
            }
            // A colon with no digits after it is not a port number, so the text stays. Moving at
            // past the id keeps the loop from finding the same place for ever.
            if (end == digits) {
                at += id.size();
                continue;
            }
        }
        // A group of its own: the name ends there or a word follows.
        if (end >= result.size() || result[end] != ')' ||
            (end + 1 < result.size() && result[end + 1] != ' ')) {
            // Text such as "(4711)b" is part of a longer word and is kept; the search goes on
            // behind it.
            at += id.size();
            continue;
        }
        // The space before the group goes with it, so "Synth (4711) out" becomes "Synth out" and
        // not a name with two spaces.
        size_t begin = at;
        if (begin > 0 && result[begin - 1] == ' ') {
            --begin;
        }
        result.erase(begin, end + 1 - begin);
        at = begin;
    }
    return result;
}

// Works in three rounds: plain names, card names added to those that clash, then numbers for those
// still alike. The result has one name per port, at the port's index.
std::vector<std::string> alsaListedNames(const std::vector<AlsaPortEntry>& ports,
                                         const std::function<std::string(int card)>& cardLongName)
{
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const AlsaPortEntry& port : ports) {
        names.push_back(alsaPortName(alsaWithoutProcessId(port.clientName, port.pid).c_str(),
                                     alsaWithoutProcessId(port.portName, port.pid).c_str()));
    }
    const auto countOf = [](const std::vector<std::string>& list, const std::string& name) {
        return std::count(list.begin(), list.end(), name);
    };
    // Clashes are counted in this unchanged copy. Counted in names, the last of two equal ports
    // would look unique once the first had been renamed, and would miss its card name.
    const std::vector<std::string> plain = names;
    for (size_t i = 0; i < ports.size(); ++i) {
        // Programs have no card, so their clashes are left to the numbering below.
        if (ports[i].card < 0 || countOf(plain, plain[i]) < 2) {
            continue;
        }
        const std::string longName = cardLongName(ports[i].card);
        if (!longName.empty()) {
            names[i] = plain[i] + " (" + longName + ")";
        }
    }
    // What is still alike is numbered in listing order; the first keeps its name.
    const std::vector<std::string> carded = names;
    for (size_t i = 0; i < names.size(); ++i) {
        // Counts earlier equals in the copy, not in names, where numbered entries no longer match.
        // Three ports alike thus become "A:B", "A:B #2" and "A:B #3"; counting in names would give
        // "#2" twice. Two like-named ports on one card also end up here, since they share its long
        // name.
        const auto seen = std::count(carded.begin(), carded.begin() + static_cast<long>(i),
                                     carded[i]);
        if (seen > 0) {
            names[i] = carded[i] + " #" + std::to_string(seen + 1);
        }
    }
    return names;
}

bool alsaPortIsListed(bool forInput, int client, int ownClient, unsigned int capabilities,
                      int direction)
{
    if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient ||
        (capabilities & (SND_SEQ_PORT_CAP_NO_EXPORT | kAlsaPortCapInactive)) != 0) {
        return false;
    }
    // The capabilities are seen from the other side: a port that can be read from is an input for
    // the editor. The test below wants both bits, as access without permission to subscribe is not
    // enough.
    const unsigned int needed = forInput ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                         : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    if ((capabilities & needed) != needed) {
        return false;
    }
    // Direction 0 means unknown and leaves the decision to the capabilities; 3 has both bits and
    // passes for either direction.
    if (direction != 0) {
        return (direction & (forInput ? kAlsaPortDirectionOut : kAlsaPortDirectionIn)) != 0;
    }
    return true;
}

AlsaNotice alsaNoticeOf(const snd_seq_event_t& event, bool toOwnPort)
{
    AlsaNotice notice;
    notice.type = event.type;
    notice.toOwnPort = toOwnPort;
    // addr and connect lie in the same union of the event, so the type decides which one is read.
    // The other stays zero in the notice, and readers must make the same choice by type.
    if (event.type == SND_SEQ_EVENT_PORT_SUBSCRIBED ||
        event.type == SND_SEQ_EVENT_PORT_UNSUBSCRIBED) {
        notice.connect = event.data.connect;
    } else {
        notice.addr = event.data.addr;
    }
    return notice;
}

bool alsaNoticeChangesDevices(const AlsaNotice& notice, int ownClient)
{
    switch (notice.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        // Without this test the editor would react to its own ports opening and closing.
        return notice.addr.client != ownClient;
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        // An own port lost its device: the manager looks at the ports again.
        return notice.toOwnPort;
    default:
        return false;
    }
}

bool alsaNoticeLosesPort(const AlsaNotice& notice, const AlsaOpenPort& open)
{
    switch (notice.type) {
    case SND_SEQ_EVENT_CLIENT_EXIT:
        // When a client exits, its ports go with it, so the port number is not compared.
        return notice.addr.client == open.device.client;
    case SND_SEQ_EVENT_PORT_EXIT:
        return notice.addr.client == open.device.client && notice.addr.port == open.device.port;
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED: {
        // Only what the kernel tells the own port itself: the broadcast of the same thing
        // cannot be told from the end of a subscription the editor gave up.
        if (!notice.toOwnPort) {
            return false;
        }
        // Data flows from sender to dest, so the editor's port is dest for an input and sender for
        // an output. All four numbers must match, or the end of another subscription on the same
        // port would close this one.
        const snd_seq_addr_t& own = open.isInput ? notice.connect.dest : notice.connect.sender;
        const snd_seq_addr_t& device = open.isInput ? notice.connect.sender : notice.connect.dest;
        return own.client == open.ownClient && own.port == open.ownPort &&
               device.client == open.device.client && device.port == open.device.port;
    }
    default:
        return false;
    }
}

bool alsaEventIsFrom(const snd_seq_event_t& event, const AlsaOpenPort& open)
{
    return event.dest.port == open.ownPort && event.source.client == open.device.client &&
           event.source.port == open.device.port;
}
