#include "midi/alsaseqcodec.h"

#include "midi/midimessage.h"

size_t alsaEventToBytes(const snd_seq_event_t& event, uint8_t* out)
{
    const auto channelStatus = [&event](int kind) {
        return static_cast<uint8_t>(kind | (event.data.note.channel & 0x0F));
    };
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

bool alsaBytesToEvent(const uint8_t* bytes, size_t length, snd_seq_event_t& event)
{
    if (length == 0) {
        return false;
    }
    const int status = bytes[0];
    const int needed = dataBytesOfStatus(status);
    if (needed < 0 || length != static_cast<size_t>(needed) + 1) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        if (bytes[i] >= 0x80) {
            return false;
        }
    }
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    const int data1 = length > 1 ? bytes[1] : 0;
    const int data2 = length > 2 ? bytes[2] : 0;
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
    snd_seq_ev_set_fixed(&event);
    event.type = type;
    event.data.control.value = status == 0xF2 ? ((data2 << 7) | data1) : data1;
    return true;
}

void alsaSetSysexPiece(snd_seq_event_t& event, const uint8_t* bytes, size_t length)
{
    // The sequencer does not write through this pointer; its type is not const.
    snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(length),
                         const_cast<uint8_t*>(bytes));
}

std::string alsaPortName(const char* clientName, const char* portName)
{
    return std::string(clientName != nullptr ? clientName : "") + ':' +
           (portName != nullptr ? portName : "");
}

bool alsaPortIsListed(bool forInput, int client, int ownClient, unsigned int capabilities)
{
    if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient ||
        (capabilities & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
        return false;
    }
    const unsigned int needed = forInput ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                         : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    return (capabilities & needed) == needed;
}

bool alsaEventChangesDevices(const snd_seq_event_t& event)
{
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}
