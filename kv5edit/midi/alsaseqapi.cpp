/*
 * Passes the program's sequencer calls on to ALSA's library, adding loops, clean-up and unit
 * conversion where one library call is not enough. The wrapper has no state of its own: the caller
 * opens a handle, passes it to the other calls and closes it at the end. Results follow ALSA's
 * habit of negative error codes, except where a method returns a bool, a list or a text. Timed
 * output needs a running queue, whose number startQueue returns and freeQueue gives back.
 */
#include "midi/alsaseqapi.h"

#include "midi/alsaseqschedule.h"

#include <cstdlib>
#include <poll.h>

namespace {

class SystemAlsaSeqApi final : public AlsaSeqApi
{
public:
    int open(snd_seq_t** seq) override
    {
        // The handle is opened non-blocking, so reading with no event waiting or writing to a full
        // pool returns -EAGAIN instead of stopping the thread.
        return snd_seq_open(seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    }
    void close(snd_seq_t* seq) override { snd_seq_close(seq); }
    int setClientName(snd_seq_t* seq, const char* name) override
    {
        return snd_seq_set_client_name(seq, name);
    }
    int clientId(snd_seq_t* seq) override { return snd_seq_client_id(seq); }
    int setInputRoom(snd_seq_t* seq, size_t events) override
    {
        // Incoming events wait first in the kernel's pool, counted in events, and then in the
        // library's buffer, counted in bytes. Both are set even when the first call fails, and the
        // pool's error is the one reported first.
        const int pool = snd_seq_set_client_pool_input(seq, events);
        const int buffer = snd_seq_set_input_buffer_size(seq, events * sizeof(snd_seq_event_t));
        return pool < 0 ? pool : buffer;
    }
    int pollDescriptor(snd_seq_t* seq) override
    {
        pollfd descriptor{};
        // Room is given for a single descriptor, so any other count is treated as a failure and
        // returned as -1.
        if (snd_seq_poll_descriptors(seq, &descriptor, 1, POLLIN) != 1) {
            return -1;
        }
        return descriptor.fd;
    }
    int createPort(snd_seq_t* seq, const char* name, unsigned int capability,
                   unsigned int type) override
    {
        return snd_seq_create_simple_port(seq, name, capability, type);
    }
    int deletePort(snd_seq_t* seq, int port) override
    {
        return snd_seq_delete_simple_port(seq, port);
    }
    int connectFrom(snd_seq_t* seq, int ownPort, int client, int port) override
    {
        return snd_seq_connect_from(seq, ownPort, client, port);
    }
    int connectTo(snd_seq_t* seq, int ownPort, int client, int port) override
    {
        return snd_seq_connect_to(seq, ownPort, client, port);
    }
    bool isConnected(snd_seq_t* seq, snd_seq_addr_t sender, snd_seq_addr_t dest) override
    {
        // The alloca macros take zeroed memory from the stack, so nothing is freed here, and the
        // pointer must not outlive the method.
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        snd_seq_port_subscribe_set_sender(subscription, &sender);
        snd_seq_port_subscribe_set_dest(subscription, &dest);
        // Any error of the lookup, not just a missing subscription, reads as not connected.
        return snd_seq_get_port_subscription(seq, subscription) >= 0;
    }
    std::vector<snd_seq_addr_t> sendersTo(snd_seq_t* seq, snd_seq_addr_t port) override
    {
        std::vector<snd_seq_addr_t> senders;
        snd_seq_query_subscribe_t* query = nullptr;
        snd_seq_query_subscribe_alloca(&query);
        snd_seq_query_subscribe_set_root(query, &port);
        // Write subscriptions of the root port are those that send to it; the read type would list
        // its receivers instead.
        snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
        snd_seq_query_subscribe_set_index(query, 0);
        // The index goes up until the query fails. With two senders, 0 and 1 succeed and 2 ends
        // the loop. The address lies inside the query object, so it is copied before the next
        // round.
        while (snd_seq_query_port_subscribers(seq, query) >= 0) {
            senders.push_back(*snd_seq_query_subscribe_get_addr(query));
            snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
        }
        return senders;
    }
    std::vector<AlsaPortEntry> listPorts(snd_seq_t* seq) override
    {
        std::vector<AlsaPortEntry> ports;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The query looks for the next higher number, so starting from -1 includes client 0, and
        // the same start below includes port 0 of each client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0) {
            const int clientId = snd_seq_client_info_get_client(client);
            snd_seq_port_info_set_client(port, clientId);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                AlsaPortEntry entry;
                entry.client = clientId;
                entry.port = snd_seq_port_info_get_port(port);
                const char* clientName = snd_seq_client_info_get_name(client);
                const char* portName = snd_seq_port_info_get_name(port);
                // The names belong to the info objects, which the next query overwrites, so they
                // are copied; a null name becomes an empty text.
                entry.clientName = clientName != nullptr ? clientName : "";
                entry.portName = portName != nullptr ? portName : "";
                entry.capability = snd_seq_port_info_get_capability(port);
                entry.type = snd_seq_port_info_get_type(port);
#if SND_LIB_VERSION >= SND_LIB_VER(1, 2, 10)
                // Older library versions lack this call, and the entry's direction is then not set
                // here.
                entry.direction = snd_seq_port_info_get_direction(port);
#endif
                entry.card = snd_seq_client_info_get_card(client);
                entry.pid = snd_seq_client_info_get_pid(client);
                ports.push_back(std::move(entry));
            }
        }
        return ports;
    }
    std::string cardLongName(int card) override
    {
        char* name = nullptr;
        if (snd_card_get_longname(card, &name) < 0 || name == nullptr) {
            return {};
        }
        std::string text = name;
        // The library allocates the name with malloc and leaves it to the caller, so it is freed
        // once the copy is made.
        std::free(name);
        return text;
    }
    int startQueue(snd_seq_t* seq) override
    {
        const int queue = snd_seq_alloc_named_queue(seq, "KV5-Editor");
        if (queue < 0) {
            return queue;
        }
        // Starting a queue only puts a control event into the output buffer; it takes effect when
        // the drain sends it.
        const int started = snd_seq_start_queue(seq, queue, nullptr);
        const int drained = started < 0 ? started : snd_seq_drain_output(seq);
        // A positive result means that bytes are still unsent, so the queue cannot be counted on
        // to run. The pending start is dropped, the queue is freed, and -EAGAIN keeps the result
        // negative: queue 3 returns 3 only when the drain gave 0.
        if (drained != 0) {
            snd_seq_drop_output(seq);
            snd_seq_free_queue(seq, queue);
            return drained < 0 ? drained : -EAGAIN;
        }
        return queue;
    }
    void freeQueue(snd_seq_t* seq, int queue) override
    {
        // The stop is buffered like the start, so it is drained first. What is still pending is
        // then dropped before the queue it refers to is freed.
        snd_seq_stop_queue(seq, queue, nullptr);
        snd_seq_drain_output(seq);
        snd_seq_drop_output(seq);
        snd_seq_free_queue(seq, queue);
    }

    int eventInput(snd_seq_t* seq, snd_seq_event_t** event) override
    {
        return snd_seq_event_input(seq, event);
    }
    int outputDirect(snd_seq_t* seq, snd_seq_event_t* event) override
    {
        // This skips the output buffer, so the event overtakes those still waiting from
        // outputBuffered, which go out on a drain or when the buffer fills.
        return snd_seq_event_output_direct(seq, event);
    }
    int outputBuffered(snd_seq_t* seq, snd_seq_event_t* event) override
    {
        return snd_seq_event_output(seq, event);
    }
    int drainOutput(snd_seq_t* seq) override { return snd_seq_drain_output(seq); }
    // Clears only the library's buffer. Events already handed to the kernel stay scheduled and
    // have to be taken back with removeEvents.
    void dropOutput(snd_seq_t* seq) override { snd_seq_drop_output_buffer(seq); }
    int removeEvents(snd_seq_t* seq, int queue, const AlsaRemoval& removal) override
    {
        snd_seq_remove_events_t* remove = nullptr;
        snd_seq_remove_events_alloca(&remove);
        // Selects output events at or after the given time. Without the tick flag ALSA compares
        // the time as real time, which is why time.time is filled in. The tag narrows the choice
        // further unless all tags are meant.
        unsigned int condition = SND_SEQ_REMOVE_OUTPUT | SND_SEQ_REMOVE_TIME_AFTER;
        if (!removal.allTags) {
            condition |= SND_SEQ_REMOVE_TAG_MATCH;
            snd_seq_remove_events_set_tag(remove, removal.tag);
        }
        snd_seq_timestamp_t time{};
        time.time = alsaRealTime(removal.fromMicroseconds);
        snd_seq_remove_events_set_condition(remove, condition);
        snd_seq_remove_events_set_queue(remove, queue);
        snd_seq_remove_events_set_time(remove, &time);
        return snd_seq_remove_events(seq, remove);
    }
    int queueMicroseconds(snd_seq_t* seq, int queue, uint64_t& microseconds) override
    {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        const int result = snd_seq_get_queue_status(seq, queue, status);
        // On failure microseconds is left as it was, so the caller must look at the result before
        // using it.
        if (result < 0) {
            return result;
        }
        const snd_seq_real_time_t* time = snd_seq_queue_status_get_real_time(status);
        microseconds = alsaMicroseconds(*time);
        return 0;
    }
};

} // namespace

AlsaSeqApi& systemAlsaSeqApi()
{
    // Built on first use and shared by all callers until the program ends. Since it holds no data,
    // several handles can use it side by side.
    static SystemAlsaSeqApi api;
    return api;
}
