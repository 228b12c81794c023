#pragma once
// A sequencer in memory behind the ALSA backend's table of calls, as the kernel and alsa-lib
// behave where the backend depends on it: clients and ports that come and go with their
// announcements, subscriptions and the notice an own port gets when one ends, a client input
// FIFO that overflows, the library's output buffer that keeps a refused event, a queue whose
// events can be taken back, and writes that a receiver refuses. Every event the editor's
// client writes is kept with its destinations, its queue time and tag.
#include "midi/alsaseqapi.h"
#include "midi/alsaseqcodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeAlsaSeq final : public AlsaSeqApi
{
public:
    struct Written
    {
        snd_seq_addr_t source{};
        std::vector<snd_seq_addr_t> dests; // the subscribers of the source when written
        std::vector<uint8_t> bytes;        // a short message's bytes, or a piece's
        bool isPiece = false;
        bool direct = true;
        uint64_t time = 0; // queue time of a scheduled event; a direct one's when written
        uint8_t tag = 0;
        bool removed = false;
    };

    static constexpr int kOwnClient = 128;
    static constexpr int kQueue = 1;

    // ---- Scripting ----
    static AlsaPortEntry device(int client, int port, const std::string& clientName,
                                const std::string& portName, int card = -1)
    {
        AlsaPortEntry entry;
        entry.client = client;
        entry.port = port;
        entry.clientName = clientName;
        entry.portName = portName;
        entry.capability = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                           SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        entry.type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
        entry.card = card;
        return entry;
    }
    static snd_seq_addr_t address(int client, int port)
    {
        snd_seq_addr_t addr{};
        addr.client = static_cast<unsigned char>(client);
        addr.port = static_cast<unsigned char>(port);
        return addr;
    }

    // A port appears (announced as the kernel does).
    void plug(const AlsaPortEntry& entry)
    {
        std::lock_guard lock(mMutex);
        const bool newClient = std::none_of(mPorts.begin(), mPorts.end(),
                                            [&](const AlsaPortEntry& p) { return p.client == entry.client; });
        mPorts.push_back(entry);
        std::sort(mPorts.begin(), mPorts.end(), [](const AlsaPortEntry& a, const AlsaPortEntry& b) {
            return a.client != b.client ? a.client < b.client : a.port < b.port;
        });
        if (newClient) {
            announce(SND_SEQ_EVENT_CLIENT_START, address(entry.client, 0));
        }
        announce(SND_SEQ_EVENT_PORT_START, address(entry.client, entry.port));
    }
    // A port goes: its subscriptions end (an own port at the other end is told), and it is
    // announced; the client's exit is announced with its last port.
    void unplug(int client, int port)
    {
        std::lock_guard lock(mMutex);
        const snd_seq_addr_t gone = address(client, port);
        std::erase_if(mPorts, [&](const AlsaPortEntry& p) { return p.client == client && p.port == port; });
        endSubscriptions(gone);
        announce(SND_SEQ_EVENT_PORT_EXIT, gone);
        if (std::none_of(mPorts.begin(), mPorts.end(), [&](const AlsaPortEntry& p) { return p.client == client; })) {
            announce(SND_SEQ_EVENT_CLIENT_EXIT, address(client, 0));
        }
    }
    // Another program connects two ports (its own to a device, say).
    void connectOthers(snd_seq_addr_t sender, snd_seq_addr_t dest)
    {
        std::lock_guard lock(mMutex);
        mSubscriptions.emplace_back(sender, dest);
    }
    // Someone else takes a subscription of the editor's away.
    void disconnect(snd_seq_addr_t sender, snd_seq_addr_t dest)
    {
        std::lock_guard lock(mMutex);
        for (auto it = mSubscriptions.begin(); it != mSubscriptions.end(); ++it) {
            if (same(it->first, sender) && same(it->second, dest)) {
                mSubscriptions.erase(it);
                notifyOwnEnd(sender, dest);
                return;
            }
        }
    }
    // A message from a device to an own port (or any event, as given).
    void inject(snd_seq_addr_t source, int ownPort, const std::vector<uint8_t>& bytes)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (!alsaBytesToEvent(bytes.data(), bytes.size(), event)) {
            return;
        }
        event.source = source;
        event.dest = address(kOwnClient, ownPort);
        injectEvent(event);
    }
    void injectEvent(const snd_seq_event_t& event)
    {
        std::lock_guard lock(mMutex);
        mInput.push_back(event);
    }
    // The input pool overflowed: the kernel clears it and says so on the next read.
    void overflow()
    {
        std::lock_guard lock(mMutex);
        mInput.clear();
        mOverflowed = true;
    }
    // Writes whose destinations include device fail with error (0: they succeed again).
    void refuseWritesTo(snd_seq_addr_t device, int error)
    {
        std::lock_guard lock(mMutex);
        mRefusing[key(device)] = error;
    }
    // The device loses, without a word, what reaches it before time: as the kernel's virtual
    // interface does while nothing reads its raw device, or an interface still starting.
    void deafUntil(snd_seq_addr_t device, uint64_t time)
    {
        std::lock_guard lock(mMutex);
        mDeafUntil[key(device)] = time;
    }
    void setNow(uint64_t microseconds)
    {
        std::lock_guard lock(mMutex);
        mNow = microseconds;
    }

    // ---- Inspection ----
    // What reached device (not taken back): direct writes, and queued ones due by now.
    std::vector<Written> arrivedAt(snd_seq_addr_t device) const
    {
        std::lock_guard lock(mMutex);
        std::vector<Written> result;
        const auto deaf = mDeafUntil.find(key(device));
        for (const Written& w : mWritten) {
            if (deaf != mDeafUntil.end() && w.time < deaf->second) {
                continue;
            }
            if (!w.removed && (w.direct || w.time <= mNow) &&
                std::any_of(w.dests.begin(), w.dests.end(), [&](const snd_seq_addr_t& d) { return same(d, device); })) {
                result.push_back(w);
            }
        }
        return result;
    }
    std::vector<Written> written() const
    {
        std::lock_guard lock(mMutex);
        return mWritten;
    }
    bool isSubscribed(snd_seq_addr_t sender, snd_seq_addr_t dest) const
    {
        std::lock_guard lock(mMutex);
        return subscribed(sender, dest);
    }
    // The name and capabilities an own port was created with (empty, 0: no such port).
    std::pair<std::string, unsigned int> ownPortOf(int port) const
    {
        std::lock_guard lock(mMutex);
        auto it = mOwnPorts.find(port);
        return it == mOwnPorts.end() ? std::pair<std::string, unsigned int>{}
                                     : std::pair{it->second.name, it->second.capability};
    }
    size_t ownPortCount() const
    {
        std::lock_guard lock(mMutex);
        return mOwnPorts.size();
    }
    size_t bufferedCount() const
    {
        std::lock_guard lock(mMutex);
        return mBuffer.size();
    }
    int removals() const
    {
        std::lock_guard lock(mMutex);
        return mRemovals;
    }

    // Failures the backend meets at start.
    int openResult = 0;
    bool refuseAnnounce = false;
    bool refuseQueue = false;
    size_t inputRoom = 0;
    std::map<int, std::string> longNames;

    // ---- The table ----
    int open(snd_seq_t** seq) override
    {
        if (openResult < 0) {
            return openResult;
        }
        *seq = reinterpret_cast<snd_seq_t*>(this);
        return 0;
    }
    void close(snd_seq_t*) override {}
    int setClientName(snd_seq_t*, const char*) override { return 0; }
    int clientId(snd_seq_t*) override { return kOwnClient; }
    int setInputRoom(snd_seq_t*, size_t events) override
    {
        inputRoom = events;
        return 0;
    }
    int pollDescriptor(snd_seq_t*) override { return -1; }
    int createPort(snd_seq_t*, const char* name, unsigned int capability, unsigned int) override
    {
        std::lock_guard lock(mMutex);
        // The kernel gives the lowest free number.
        int port = 0;
        while (mOwnPorts.count(port) != 0) {
            ++port;
        }
        mOwnPorts[port] = {name, capability};
        return port;
    }
    int deletePort(snd_seq_t*, int port) override
    {
        std::lock_guard lock(mMutex);
        if (mOwnPorts.erase(port) == 0) {
            return -ENOENT;
        }
        const snd_seq_addr_t own = address(kOwnClient, port);
        std::erase_if(mSubscriptions, [&](const auto& s) { return same(s.first, own) || same(s.second, own); });
        return 0;
    }
    int connectFrom(snd_seq_t*, int ownPort, int client, int port) override
    {
        std::lock_guard lock(mMutex);
        if (client == SND_SEQ_CLIENT_SYSTEM && port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
            if (refuseAnnounce) {
                return -EPERM;
            }
            mAnnouncePort = ownPort;
            return 0;
        }
        return connect(address(client, port), address(kOwnClient, ownPort));
    }
    int connectTo(snd_seq_t*, int ownPort, int client, int port) override
    {
        std::lock_guard lock(mMutex);
        return connect(address(kOwnClient, ownPort), address(client, port));
    }
    bool isConnected(snd_seq_t*, snd_seq_addr_t sender, snd_seq_addr_t dest) override
    {
        std::lock_guard lock(mMutex);
        return subscribed(sender, dest);
    }
    std::vector<snd_seq_addr_t> sendersTo(snd_seq_t*, snd_seq_addr_t port) override
    {
        std::lock_guard lock(mMutex);
        std::vector<snd_seq_addr_t> senders;
        for (const auto& s : mSubscriptions) {
            if (same(s.second, port)) {
                senders.push_back(s.first);
            }
        }
        return senders;
    }
    std::vector<AlsaPortEntry> listPorts(snd_seq_t*) override
    {
        std::lock_guard lock(mMutex);
        return mPorts;
    }
    std::string cardLongName(int card) override
    {
        auto it = longNames.find(card);
        return it != longNames.end() ? it->second : std::string();
    }
    int startQueue(snd_seq_t*) override { return refuseQueue ? -EBUSY : kQueue; }
    void freeQueue(snd_seq_t*, int) override {}

    int eventInput(snd_seq_t*, snd_seq_event_t** event) override
    {
        std::lock_guard lock(mMutex);
        if (mOverflowed) {
            mOverflowed = false;
            return -ENOSPC;
        }
        if (mInput.empty()) {
            return -EAGAIN;
        }
        mCurrent = mInput.front();
        mInput.pop_front();
        *event = &mCurrent;
        return static_cast<int>(mInput.size());
    }
    int outputDirect(snd_seq_t*, snd_seq_event_t* event) override
    {
        std::lock_guard lock(mMutex);
        return deliver(record(*event));
    }
    int outputBuffered(snd_seq_t*, snd_seq_event_t* event) override
    {
        std::lock_guard lock(mMutex);
        mBuffer.push_back(record(*event));
        return static_cast<int>(mBuffer.size());
    }
    int drainOutput(snd_seq_t*) override
    {
        std::lock_guard lock(mMutex);
        // As alsa-lib: the buffer goes in order; what the kernel refuses stays in it.
        while (!mBuffer.empty()) {
            const int result = deliver(mBuffer.front());
            if (result < 0) {
                return result == -EAGAIN ? static_cast<int>(mBuffer.size()) : result;
            }
            mBuffer.pop_front();
        }
        return 0;
    }
    void dropOutput(snd_seq_t*) override
    {
        std::lock_guard lock(mMutex);
        mBuffer.clear();
    }
    int removeEvents(snd_seq_t*, int queue, const AlsaRemoval& removal) override
    {
        std::lock_guard lock(mMutex);
        if (queue != kQueue) {
            return -EINVAL;
        }
        ++mRemovals;
        for (Written& w : mWritten) {
            if (!w.direct && !w.removed && w.time > mNow && w.time >= removal.fromMicroseconds &&
                (removal.allTags || w.tag == removal.tag)) {
                w.removed = true;
            }
        }
        return 0;
    }
    int queueMicroseconds(snd_seq_t*, int, uint64_t& microseconds) override
    {
        std::lock_guard lock(mMutex);
        microseconds = mNow;
        return 0;
    }

private:
    struct OwnPort
    {
        std::string name;
        unsigned int capability = 0;
    };
    static bool same(snd_seq_addr_t a, snd_seq_addr_t b) { return a.client == b.client && a.port == b.port; }
    static int key(snd_seq_addr_t a) { return a.client * 256 + a.port; }

    bool exists(snd_seq_addr_t a) const
    {
        if (a.client == kOwnClient) {
            return mOwnPorts.count(a.port) != 0;
        }
        return std::any_of(mPorts.begin(), mPorts.end(), [&](const AlsaPortEntry& p) { return same(address(p.client, p.port), a); });
    }
    bool subscribed(snd_seq_addr_t sender, snd_seq_addr_t dest) const
    {
        return std::any_of(mSubscriptions.begin(), mSubscriptions.end(),
                           [&](const auto& s) { return same(s.first, sender) && same(s.second, dest); });
    }
    int connect(snd_seq_addr_t sender, snd_seq_addr_t dest)
    {
        if (!exists(sender) || !exists(dest)) {
            return -ENOENT;
        }
        if (subscribed(sender, dest)) {
            return -EBUSY;
        }
        mSubscriptions.emplace_back(sender, dest);
        return 0;
    }
    void push(snd_seq_event_t event) { mInput.push_back(event); }
    void announce(int type, snd_seq_addr_t about)
    {
        if (mAnnouncePort < 0) {
            return;
        }
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        event.type = static_cast<snd_seq_event_type_t>(type);
        event.source = address(SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        event.dest = address(kOwnClient, mAnnouncePort);
        event.data.addr = about;
        push(event);
    }
    // The kernel tells an own port that its subscription ended, when it did not end it.
    void notifyOwnEnd(snd_seq_addr_t sender, snd_seq_addr_t dest)
    {
        for (const snd_seq_addr_t& end : {sender, dest}) {
            if (end.client != kOwnClient || mOwnPorts.count(end.port) == 0) {
                continue;
            }
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            event.type = SND_SEQ_EVENT_PORT_UNSUBSCRIBED;
            event.source = address(SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
            event.dest = end;
            event.data.connect.sender = sender;
            event.data.connect.dest = dest;
            push(event);
        }
    }
    void endSubscriptions(snd_seq_addr_t gone)
    {
        for (auto it = mSubscriptions.begin(); it != mSubscriptions.end();) {
            if (same(it->first, gone) || same(it->second, gone)) {
                const auto ended = *it;
                it = mSubscriptions.erase(it);
                notifyOwnEnd(ended.first, ended.second);
            } else {
                ++it;
            }
        }
    }
    Written record(const snd_seq_event_t& event) const
    {
        Written w;
        w.source = address(kOwnClient, event.source.port);
        for (const auto& s : mSubscriptions) {
            if (same(s.first, w.source)) {
                w.dests.push_back(s.second);
            }
        }
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* data = static_cast<const uint8_t*>(event.data.ext.ptr);
            w.bytes.assign(data, data + event.data.ext.len);
            w.isPiece = true;
        } else {
            uint8_t bytes[3] = {};
            const size_t length = alsaEventToBytes(event, bytes);
            w.bytes.assign(bytes, bytes + length);
        }
        w.direct = event.queue == SND_SEQ_QUEUE_DIRECT;
        w.time = w.direct ? mNow : uint64_t{event.time.time.tv_sec} * 1'000'000 + event.time.time.tv_nsec / 1000;
        w.tag = event.tag;
        return w;
    }
    int deliver(const Written& w)
    {
        for (const snd_seq_addr_t& dest : w.dests) {
            auto it = mRefusing.find(key(dest));
            if (it != mRefusing.end() && it->second != 0) {
                return it->second;
            }
        }
        mWritten.push_back(w);
        return 0;
    }

    mutable std::mutex mMutex;
    std::vector<AlsaPortEntry> mPorts;
    std::map<int, OwnPort> mOwnPorts;
    std::vector<std::pair<snd_seq_addr_t, snd_seq_addr_t>> mSubscriptions;
    std::deque<snd_seq_event_t> mInput;
    snd_seq_event_t mCurrent{};
    bool mOverflowed = false;
    int mAnnouncePort = -1;
    std::map<int, int> mRefusing;
    std::map<int, uint64_t> mDeafUntil;
    std::deque<Written> mBuffer;
    std::vector<Written> mWritten;
    uint64_t mNow = 0;
    int mRemovals = 0;
};
