#include "midi/alsaseqplatform.h"

#include "midi/alsaseqcodec.h"
#include "ovcore/debug.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <poll.h>

AlsaSeqPlatform::AlsaSeqPlatform()
{
    if (snd_seq_open(&mSeq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        Debug::print("ALSA sequencer cannot be opened\n");
        mSeq = nullptr;
        return;
    }
    snd_seq_set_client_name(mSeq, "KV5-Editor");
    mClient = snd_seq_client_id(mSeq);
    // Learns of devices coming and going from the system's announce port.
    mAnnouncePort = snd_seq_create_simple_port(
        mSeq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    if (mAnnouncePort >= 0) {
        snd_seq_connect_from(mSeq, mAnnouncePort, SND_SEQ_CLIENT_SYSTEM,
                             SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    }
    pollfd descriptor{};
    if (snd_seq_poll_descriptors(mSeq, &descriptor, 1, POLLIN) == 1) {
        mPollDescriptor = descriptor.fd;
    }
}

AlsaSeqPlatform::~AlsaSeqPlatform()
{
    while (!mOpen.empty()) {
        close(mOpen.begin()->first);
    }
    if (mSeq != nullptr) {
        snd_seq_close(mSeq);
    }
}

std::vector<AlsaSeqPlatform::Address> AlsaSeqPlatform::listPorts(MidiDirection direction)
{
    std::vector<Address> ports;
    if (mSeq == nullptr) {
        return ports;
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(mSeq, client) >= 0) {
        const int clientId = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, clientId);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(mSeq, port) >= 0) {
            if (!alsaPortIsListed(direction == MidiDirection::input, clientId, mClient,
                                  snd_seq_port_info_get_capability(port))) {
                continue;
            }
            Address address;
            address.name = alsaPortName(snd_seq_client_info_get_name(client),
                                        snd_seq_port_info_get_name(port));
            address.client = clientId;
            address.port = snd_seq_port_info_get_port(port);
            ports.push_back(std::move(address));
        }
    }
    return ports;
}

int AlsaSeqPlatform::deviceCount(MidiDirection direction)
{
    std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    list = listPorts(direction);
    return static_cast<int>(list.size());
}

bool AlsaSeqPlatform::deviceName(MidiDirection direction, int device, std::string& name)
{
    const std::vector<Address>& list = direction == MidiDirection::input ? mInputs : mOutputs;
    if (device < 0 || device >= static_cast<int>(list.size())) {
        return false;
    }
    name = list[static_cast<size_t>(device)].name;
    return true;
}

MidiHandle AlsaSeqPlatform::open(MidiDirection direction, int device)
{
    const bool isInput = direction == MidiDirection::input;
    const std::vector<Address>& list = isInput ? mInputs : mOutputs;
    if (mSeq == nullptr || device < 0 || device >= static_cast<int>(list.size())) {
        return kNoMidiHandle;
    }
    Open open;
    open.isInput = isInput;
    open.device = list[static_cast<size_t>(device)];
    const unsigned int capabilities =
        (isInput ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ) | SND_SEQ_PORT_CAP_NO_EXPORT;
    const std::string portName = "KV5-Editor " + std::string(isInput ? "in " : "out ") +
                                 std::to_string(mNextHandle);
    open.ownPort = snd_seq_create_simple_port(
        mSeq, portName.c_str(), capabilities,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (open.ownPort < 0) {
        return kNoMidiHandle;
    }
    const int connected =
        isInput ? snd_seq_connect_from(mSeq, open.ownPort, open.device.client, open.device.port)
                : snd_seq_connect_to(mSeq, open.ownPort, open.device.client, open.device.port);
    if (connected < 0) {
        snd_seq_delete_simple_port(mSeq, open.ownPort);
        return kNoMidiHandle;
    }
    mOpen[mNextHandle] = open;
    return mNextHandle++;
}

MidiHandle AlsaSeqPlatform::openInput(int device)
{
    return open(MidiDirection::input, device);
}

MidiHandle AlsaSeqPlatform::openOutput(int device)
{
    return open(MidiDirection::output, device);
}

void AlsaSeqPlatform::close(MidiHandle handle)
{
    auto it = mOpen.find(handle);
    if (it == mOpen.end()) {
        return;
    }
    if (!it->second.isInput) {
        // What was sent leaves before the port goes.
        snd_seq_drain_output(mSeq);
    }
    snd_seq_delete_simple_port(mSeq, it->second.ownPort);
    mOpen.erase(it);
}

bool AlsaSeqPlatform::output(MidiHandle handle, void* rawEvent)
{
    auto it = mOpen.find(handle);
    if (it == mOpen.end() || it->second.isInput) {
        return false;
    }
    auto* event = static_cast<snd_seq_event_t*>(rawEvent);
    snd_seq_ev_set_source(event, it->second.ownPort);
    snd_seq_ev_set_subs(event);
    snd_seq_ev_set_direct(event);
    if (snd_seq_event_output(mSeq, event) < 0) {
        return false;
    }
    return snd_seq_drain_output(mSeq) >= 0;
}

bool AlsaSeqPlatform::sendShort(MidiHandle handle, const uint8_t* bytes, size_t length)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    if (!alsaBytesToEvent(bytes, length, event)) {
        return false;
    }
    return output(handle, &event);
}

bool AlsaSeqPlatform::sendLong(MidiHandle handle, const uint8_t* bytes, size_t length)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    alsaSetSysexPiece(event, bytes, length);
    if (!output(handle, &event)) {
        return false;
    }
    // Drained: the piece is in the sequencer's hands.
    if (mSink != nullptr) {
        mSink->onLongDone(handle);
    }
    return true;
}

std::string AlsaSeqPlatform::deviceSetSignature()
{
    std::string signature;
    for (const Address& address : listPorts(MidiDirection::input)) {
        signature += "in:" + address.name + '\n';
    }
    for (const Address& address : listPorts(MidiDirection::output)) {
        signature += "out:" + address.name + '\n';
    }
    return signature;
}

void AlsaSeqPlatform::readPending()
{
    if (mSeq == nullptr) {
        return;
    }
    snd_seq_event_t* event = nullptr;
    bool devicesChanged = false;
    for (;;) {
        const int result = snd_seq_event_input(mSeq, &event);
        if (result == -ENOSPC) {
            // The input pool overran and events were lost; what follows is still read.
            Debug::print("ALSA sequencer input overrun\n");
            continue;
        }
        if (result < 0 || event == nullptr) {
            break;
        }
        if (event->dest.port == mAnnouncePort) {
            devicesChanged = devicesChanged || alsaEventChangesDevices(*event);
            continue;
        }
        uint8_t bytes[3];
        const size_t length = alsaEventToBytes(*event, bytes);
        if (length == 0 || mSink == nullptr) {
            continue;
        }
        for (const auto& [handle, open] : mOpen) {
            if (open.isInput && open.ownPort == event->dest.port) {
                mSink->onShortMessage(handle, bytes, length);
                break;
            }
        }
    }
    if (devicesChanged && mSink != nullptr) {
        mSink->onDevicesChanged();
    }
}
