// The ALSA sequencer's real-time side: the lane's thread waits on the sequencer and its
// wake-up, reads what came in, lets the lane run a pass, and hands what the lane writes to
// the sequencer: due at once straight out, later on the queue with its time and tag.
#include "midi/alsaseqplatform.h"

#include "midi/alsaseqschedule.h"
#include "midi/midiclock.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Hands what the lane writes in one pass to the sequencer: due at once straight out, later on
// the queue with its time and tag.
class AlsaSeqPlatform::PassWriter final : public LaneWriter
{
public:
    PassWriter(AlsaSeqPlatform& platform, const LaneCycle& cycle, bool hasQueue)
        : mPlatform(platform), mCycle(cycle), mHasQueue(hasQueue)
    {
    }

    bool write(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length) override
    {
        return writeTagged(output, offset, bytes, length, MidiLane::kTagNone);
    }

    bool writeTagged(MidiHandle output, uint32_t offset, const uint8_t* bytes, size_t length,
                     uint8_t tag) override
    {
        const int ownPort = mPlatform.liveOutputPort(output);
        if (ownPort < 0) {
            return false;
        }
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const bool piece = tag == MidiLane::kTagPiece;
        if (piece) {
            // The lane takes no piece longer than the kernel's bridge does.
            static_assert(MidiLane::kMaxPiece <= kAlsaMaxSysexPiece);
            alsaSetSysexPiece(event, bytes, length);
        } else if (!alsaBytesToEvent(bytes, length, event)) {
            return false;
        }
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(ownPort));
        snd_seq_ev_set_subs(&event);
        event.tag = tag;
        const AlsaPlacement placement = alsaPlacement(mCycle, offset, mHasQueue);
        if (placement.direct) {
            snd_seq_ev_set_direct(&event);
        } else {
            const snd_seq_real_time_t time = alsaRealTime(placement.queueMicroseconds);
            snd_seq_ev_schedule_real(&event, mPlatform.mQueue, 0, &time);
        }
        return mPlatform.writeEvent(event, piece);
    }

    bool takeBack(uint8_t tag, uint64_t& from) override
    {
        if (!mHasQueue) {
            return false;
        }
        const AlsaRemoval removal = alsaRemoval(tag, from, mCycle.start);
        // Left on the queue, what could not be taken back goes out as it was; the lane then
        // goes on behind it instead of writing it twice.
        if (mPlatform.mApi.removeEvents(mPlatform.mSeq, mPlatform.mQueue, removal) < 0) {
            return false;
        }
        from = removal.resumeMicroseconds;
        return true;
    }

private:
    AlsaSeqPlatform& mPlatform;
    LaneCycle mCycle;
    bool mHasQueue;
};

void AlsaSeqPlatform::wakeLane(void* self)
{
    static_cast<AlsaSeqPlatform*>(self)->mLaneWake.signal();
}

void AlsaSeqPlatform::threadMain()
{
    pollfd descriptors[2] = {{mLaneWake.fd(), POLLIN, 0}, {mSequencerDescriptor, POLLIN, 0}};
    const nfds_t count = mSequencerDescriptor >= 0 ? 2 : 1;
    while (!mStop.load(std::memory_order_acquire)) {
        descriptors[0].revents = 0;
        descriptors[1].revents = 0;
        (void)::poll(descriptors, count, static_cast<int>(kAlsaPassMicroseconds / 1000));
        if ((descriptors[0].revents & POLLIN) != 0) {
            mLaneWake.drain();
        }
        runPass(steadyNowMicroseconds());
    }
    // What the window handed over last (the notes-off of closing) still goes out.
    runPass(steadyNowMicroseconds());
}

int AlsaSeqPlatform::liveOutputPort(MidiHandle handle) const
{
    for (const Slot& slot : mSlots) {
        if (slot.live.load(std::memory_order_acquire) &&
            slot.handle.load(std::memory_order_relaxed) == handle &&
            !slot.isInput.load(std::memory_order_relaxed)) {
            return slot.ownPort.load(std::memory_order_relaxed);
        }
    }
    return -1;
}

bool AlsaSeqPlatform::writeEvent(snd_seq_event_t& event, bool variable)
{
    int result = 0;
    if (!variable) {
        // Straight to the kernel: a refused event leaves nothing behind.
        result = mApi.outputDirect(mSeq, &event);
    } else {
        // A piece is copied into the library's buffer (sending it directly would allocate),
        // and the buffer is emptied at once. A piece the kernel refused stays in that buffer
        // and would go again, ahead of everything else, with every later send: it is dropped.
        result = mApi.outputBuffered(mSeq, &event);
        if (result >= 0) {
            result = mApi.drainOutput(mSeq);
            if (result > 0) {
                result = -EAGAIN; // the kernel took nothing: the rest is still buffered
            }
        }
        if (result < 0) {
            mApi.dropOutput(mSeq);
        }
    }
    if (result >= 0) {
        return true;
    }
    // One message is lost; the port and the others carry on. The window says so.
    const DropReason why = result == -EAGAIN   ? kDropSlow
                           : result == -ENOMEM ? kDropNoRoom
                                               : kDropOther;
    mDropped[why].fetch_add(1, std::memory_order_relaxed);
    return false;
}

void AlsaSeqPlatform::takeIncoming(const snd_seq_event_t& event, size_t& inputs)
{
    if (event.source.client == SND_SEQ_CLIENT_SYSTEM &&
        event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
        // The announce port hears of every client and port; an own port hears that its own
        // subscription ended.
        const bool toOwnPort = event.dest.port != mAnnouncePort;
        if (!mNotices.push(alsaNoticeOf(event, toOwnPort))) {
            mNoticesLost.store(true, std::memory_order_release);
        }
        ++mNoticesPushed;
        return;
    }
    for (const Slot& slot : mSlots) {
        if (!slot.live.load(std::memory_order_acquire) ||
            !slot.isInput.load(std::memory_order_relaxed)) {
            continue;
        }
        if (!alsaEventIsFrom(event, openPortOf(slot))) {
            continue;
        }
        const AlsaShortMessages messages = alsaEventToMessages(event);
        const MidiHandle handle = slot.handle.load(std::memory_order_relaxed);
        for (size_t i = 0; i < messages.count && inputs < mInputBuffer.size(); ++i) {
            LaneInput& input = mInputBuffer[inputs++];
            input.offset = 0;
            input.handle = handle;
            input.bytes = messages.bytes[i];
            input.length = messages.lengths[i];
        }
        return;
    }
}

void AlsaSeqPlatform::runPass(uint64_t steadyNow)
{
    if (mSeq == nullptr || !mLane) {
        return;
    }
    const bool hasQueue = mQueue >= 0;
    uint64_t queueNow = steadyNow;
    if (hasQueue) {
        uint64_t read = 0;
        if (mApi.queueMicroseconds(mSeq, mQueue, read) >= 0) {
            queueNow = read;
        } else {
            // The lane's units stay the queue's: carried on from the last pass.
            queueNow = mQueueNow + (steadyNow > mSteadyNow ? steadyNow - mSteadyNow : 0);
        }
    }
    mQueueNow = queueNow;
    mSteadyNow = steadyNow;
    const LaneCycle cycle = alsaLaneCycle(queueNow, steadyNow, hasQueue,
                                          mLookahead.load(std::memory_order_relaxed));
    PassWriter writer(*this, cycle, hasQueue);

    const uint64_t noticesBefore = mNoticesPushed;
    bool overrun = false;
    for (;;) {
        size_t count = 0;
        bool more = false;
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = mApi.eventInput(mSeq, &event);
            if (result == -ENOSPC && !overrun) {
                // The kernel dropped what did not fit and says so once; reading goes on.
                overrun = true;
                continue;
            }
            if (result < 0 || event == nullptr) {
                break;
            }
            takeIncoming(*event, count);
            if (count + AlsaShortMessages::kMost > mInputBuffer.size()) {
                more = true;
                break;
            }
        }
        mLane->process(cycle, std::span<const LaneInput>(mInputBuffer.data(), count), writer);
        if (!more) {
            break;
        }
    }
    if (overrun) {
        mOverrun.store(true, std::memory_order_release);
    }
    mPasses.fetch_add(1, std::memory_order_release);
    uint64_t dropped = 0;
    for (const std::atomic<uint64_t>& count : mDropped) {
        dropped += count.load(std::memory_order_relaxed);
    }
    if (overrun || mNoticesPushed != noticesBefore || dropped != mDroppedSeen ||
        mClosing.load(std::memory_order_relaxed) > 0) {
        mDroppedSeen = dropped;
        wakeWindow(this);
    }
}
