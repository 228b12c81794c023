#include "midi/midilane.h"

#include "midi/lanereportring.h"
#include "midi/midimessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {


} // namespace

MidiLane::MidiLane(uint64_t unitsPerSecond)
    : mReports(std::make_unique<LaneReportRing<kReportCapacity>>()), mRules(new LaneRules()),
      mClock(unitsPerSecond)
{
}

MidiLane::~MidiLane()
{
    // The lane's thread has stopped: what is still in the rings belongs to nobody else.
    Command command;
    while (mCommands.pop(command)) {
        if (command.kind == CommandKind::rules) {
            delete command.rules;
        }
    }
    collectRules();
    delete mRules;
}

// ---- The window's side ----

bool MidiLane::pushCommand(const Command& command)
{
    if (!mCommands.push(command)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        ++mRefusedForRoom;
        return false;
    }
    if (mCommandWake != nullptr) {
        mCommandWake(mCommandWakeContext);
    }
    return true;
}

void MidiLane::collectRules()
{
    const LaneRules* retired = nullptr;
    while (mRetiredRules.pop(retired)) {
        delete retired;
    }
}

bool MidiLane::publish(const LaneRules& rules)
{
    collectRules();
    Command command;
    command.kind = CommandKind::rules;
    command.rules = new LaneRules(rules);
    if (!pushCommand(command)) {
        delete command.rules;
        return false;
    }
    return true;
}

bool MidiLane::sendToOutputs(uint8_t status, uint8_t data1, uint8_t data2, uint64_t dueMicroseconds,
                             bool isNote, uint8_t tag)
{
    Command command;
    command.kind = CommandKind::toOutputs;
    command.bytes = {status, data1, data2};
    command.length = 3;
    command.isNote = isNote;
    command.tag = tag;
    command.microseconds = dueMicroseconds;
    return pushCommand(command);
}

bool MidiLane::sendToOutputsAtLaneTime(uint8_t status, uint8_t data1, uint8_t data2,
                                       uint64_t laneMicroseconds, bool isNote, uint8_t tag)
{
    Command command;
    command.kind = CommandKind::toOutputs;
    command.bytes = {status, data1, data2};
    command.length = 3;
    command.isNote = isNote;
    command.tag = tag;
    command.microseconds = laneMicroseconds;
    command.laneTime = true;
    return pushCommand(command);
}

uint64_t MidiLane::laneMicroseconds(uint64_t steadyNowMicroseconds) const
{
    // The lane writes these once a cycle, in a few instructions: a reader rarely has to look
    // twice, and never long. Should it keep meeting the writer, it keeps the last reading.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // A sequence lock without fences: the values are read with acquire, so the second
        // look at the sequence cannot come before them, and a value written after the first
        // look brings the odd sequence of its writer with it.
        const uint64_t before = mClockSequenceLock.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            continue;
        }
        const uint64_t units = mPublishedUnits.load(std::memory_order_acquire);
        const uint64_t at = mPublishedMicroseconds.load(std::memory_order_acquire);
        const uint64_t rate = mPublishedRate.load(std::memory_order_acquire);
        if (mClockSequenceLock.load(std::memory_order_relaxed) != before) {
            continue;
        }
        if (rate == 0) {
            return 0;
        }
        const uint64_t since = steadyNowMicroseconds > at ? steadyNowMicroseconds - at : 0;
        mLastLaneMicroseconds =
            units / rate * 1'000'000 + (units % rate) * 1'000'000 / rate + since;
        return mLastLaneMicroseconds;
    }
    return mLastLaneMicroseconds;
}

bool MidiLane::sendToHandle(MidiHandle output, const uint8_t* bytes, size_t length,
                            uint64_t dueMicroseconds)
{
    if (length == 0 || length > 3) {
        return false;
    }
    Command command;
    command.kind = CommandKind::toHandle;
    command.handle = output;
    std::memcpy(command.bytes.data(), bytes, length);
    command.length = static_cast<uint8_t>(length);
    command.microseconds = dueMicroseconds;
    return pushCommand(command);
}

bool MidiLane::sendPiece(MidiHandle output, const uint8_t* bytes, size_t length)
{
    if (length == 0 || length > kMaxPiece) {
        return false;
    }
    // The piece goes only with room for its command (this thread is the only one that
    // adds commands): a piece left in its ring without one would be taken by the next
    // piece's command. Should one be left all the same, the sequence number tells the lane
    // to pass it over.
    if (!mCommands.hasRoom()) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        ++mRefusedForRoom;
        return false;
    }
    Piece piece;
    piece.handle = output;
    piece.sequence = mNextPieceSequence++;
    piece.length = static_cast<uint32_t>(length);
    std::memcpy(piece.bytes.data(), bytes, length);
    if (!mPieces.push(piece)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        ++mRefusedForRoom;
        return false;
    }
    Command command;
    command.kind = CommandKind::piece;
    command.handle = output;
    command.sequence = piece.sequence;
    return pushCommand(command);
}

uint32_t MidiLane::setClockSource(LaneClockSource source, int tempo, uint64_t nowMicroseconds)
{
    Command command;
    command.kind = CommandKind::clockSource;
    command.value = static_cast<int>(source);
    command.tempo = tempo;
    command.microseconds = nowMicroseconds;
    command.sequence = mNextSequence++;
    return pushCommand(command) ? command.sequence : 0;
}

bool MidiLane::setClockTempo(int tempo)
{
    Command command;
    command.kind = CommandKind::clockTempo;
    command.tempo = tempo;
    return pushCommand(command);
}

bool MidiLane::clearHeldNotes()
{
    Command command;
    command.kind = CommandKind::clearHeld;
    return pushCommand(command);
}

bool MidiLane::cancel(uint8_t tag)
{
    Command command;
    command.kind = CommandKind::cancel;
    command.tag = tag;
    return pushCommand(command);
}

bool MidiLane::flush()
{
    Command command;
    command.kind = CommandKind::flush;
    return pushCommand(command);
}

void MidiLane::takeReports(std::vector<LaneReport>& reports)
{
    reports.clear();
    collectRules();
    LaneReport report;
    while (mReports->pop(report)) {
        reports.push_back(report);
    }
}

// ---- The lane's thread ----

uint64_t MidiLane::unitsOf(uint64_t microseconds, const LaneCycle& cycle) const
{
    if (!mTimeMap.isValid()) {
        return cycle.start;
    }
    return mTimeMap.unitsAt(microseconds);
}

uint64_t MidiLane::unitsFor(uint64_t microseconds, const LaneCycle& cycle) const
{
    // "As soon as possible" and times that have passed go at the start of this cycle.
    if (microseconds == 0 || microseconds <= cycle.startMicroseconds) {
        return cycle.start;
    }
    return std::max(unitsOf(microseconds, cycle), cycle.start);
}

void MidiLane::report(const LaneReport& item)
{
    if (!mReports->push(item)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    mReported = mReported || !mReports->holdsBack();
}

bool MidiLane::addPending(const Pending& pending)
{
    if (!mPending.push(pending)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void MidiLane::cancelPending(uint8_t tag)
{
    mPending.removeIf([tag](const Pending& item) { return tag == kTagAll || item.tag == tag; });
}

void MidiLane::takeCommands(const LaneCycle& cycle, LaneWriter& writer)
{
    // While the queue of waiting messages is full the rest stay in the ring for the next
    // cycle: nothing the window handed over is dropped for want of room here.
    Command command;
    while (!mPending.full() && mCommands.pop(command)) {
        applyCommand(command, cycle, writer);
    }
}

void MidiLane::applyCommand(const Command& command, const LaneCycle& cycle, LaneWriter& writer)
{
    switch (command.kind) {
    case CommandKind::rules: {
        const bool wasUpdateActive = mRules->updateActive;
        if (mRetiredRules.push(mRules)) {
            mRules = command.rules;
        } else {
            // Cannot happen while the window publishes (it collects first); the newer rules
            // still win, and the older ones are the window's to free at exit.
            mDropped.fetch_add(1, std::memory_order_relaxed);
            mRules = command.rules;
        }
        for (size_t i = 0; i < mRules->inputs.size(); ++i) {
            if (mRules->inputs[i].epoch != mDetectedEpoch[i]) {
                mDetectedChannel[i] = -1;
            }
        }
        // Ticks handed over ahead of their time must not slip into a firmware stream.
        if (!wasUpdateActive && mRules->updateActive) {
            takeBack(kTagClock, cycle, writer);
        }
        break;
    }
    case CommandKind::toOutputs:
    case CommandKind::toHandle: {
        Pending pending;
        if (command.laneTime) {
            const uint64_t rate = cycle.unitsPerSecond;
            const uint64_t units = command.microseconds / 1'000'000 * rate +
                                   command.microseconds % 1'000'000 * rate / 1'000'000;
            pending.time = std::max(units, cycle.start);
        } else {
            pending.time = unitsFor(command.microseconds, cycle);
        }
        pending.order = mNextOrder++;
        pending.kind = command.kind;
        pending.tag = command.tag;
        pending.length = command.length;
        pending.isNote = command.isNote;
        pending.bytes = command.bytes;
        pending.handle = command.handle;
        (void)addPending(pending);
        break;
    }
    case CommandKind::piece: {
        // Pieces whose command never came are older than this one: they are passed over.
        Piece piece;
        bool found = false;
        while (!found && mPieces.pop(piece)) {
            found = piece.sequence == command.sequence;
        }
        if (!found) {
            pieceDone(command.handle, false, mTimeMap.microsecondsAt(cycle.start));
            break;
        }
        mPiece = piece;
        mPieceWaiting = true;
        mPieceTime = std::max(mWireFree, cycle.start);
        break;
    }
    case CommandKind::clockSource:
        mClockSequence = command.sequence;
        if (command.tempo > 0) {
            changeTempo(command.tempo, cycle, writer);
        }
        if (static_cast<LaneClockSource>(command.value) != mClockSource) {
            if (mClockSource == LaneClockSource::editor) {
                takeBack(kTagClock, cycle, writer);
            }
            changeClockSource(static_cast<LaneClockSource>(command.value),
                              unitsFor(command.microseconds, cycle));
        }
        break;
    case CommandKind::clockTempo:
        changeTempo(command.tempo, cycle, writer);
        break;
    case CommandKind::clearHeld:
        mHeld.fill(0);
        break;
    case CommandKind::cancel:
        cancelPending(command.tag);
        takeBack(command.tag, cycle, writer);
        break;
    case CommandKind::flush:
        while (!pendingEmpty()) {
            const Pending pending = pendingFront();
            popPending();
            writePending(pending, 0, writer);
        }
        break;
    }
}

void MidiLane::takeBack(uint8_t tag, const LaneCycle& cycle, LaneWriter& writer)
{
    uint64_t from = cycle.start;
    if (!writer.takeBack(tag, from)) {
        return;
    }
    // The clock's ticks from there on went with the rest: they are written again (at the new
    // tempo, or not at all once the clock stops).
    if ((tag == kTagClock || tag == kTagAll) && mClock.isRunning()) {
        mClock.rewindTo(from);
    }
}

void MidiLane::changeTempo(int tempo, const LaneCycle& cycle, LaneWriter& writer)
{
    if (mClock.isRunning() && std::max(tempo, 1) != mClock.tempo()) {
        // Ticks handed over ahead at the old tempo come back; the first one not taken back
        // keeps its place and the new tempo runs from it.
        takeBack(kTagClock, cycle, writer);
    }
    mClock.setTempo(tempo);
}

void MidiLane::writeToOutputs(const uint8_t* message, uint8_t length, bool isNote, uint32_t offset,
                              LaneWriter& writer, uint8_t tag)
{
    const int status = message[0];
    const int data1 = length > 1 ? message[1] : kNoDataByte;
    const int data2 = length > 2 ? message[2] : kNoDataByte;
    if (isNote) {
        const int kind = status & 0xF0;
        const size_t note = static_cast<size_t>(data1 & 0x7F);
        if (kind == 0x90 && data2 > 0) {
            // A note that sounds already is not started twice.
            if (mHeld[note] != 0) {
                return;
            }
            mHeld[note] = static_cast<uint8_t>(data2);
        } else if (kind == 0x80 || kind == 0x90) {
            mHeld[note] = 0;
        }
    }
    for (size_t i = 0; i < mRules->outputs.size(); ++i) {
        const LaneRules::Output& output = mRules->outputs[i];
        if (output.handle == kNoMidiHandle) {
            continue;
        }
        const ShortMessageBytes bytes = encodeShortMessage(status, data1, data2, output.channel);
        if (bytes.length == 0) {
            continue;
        }
        if (writer.writeTagged(output.handle, offset, bytes.bytes.data(), bytes.length, tag)) {
            mOutputWrites[i].fetch_add(1, std::memory_order_relaxed);
        } else {
            mDropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void MidiLane::writePending(const Pending& pending, uint32_t offset, LaneWriter& writer)
{
    if (pending.kind == CommandKind::toHandle) {
        if (!writer.writeTagged(pending.handle, offset, pending.bytes.data(), pending.length,
                                pending.tag)) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        for (size_t i = 0; i < mRules->outputs.size(); ++i) {
            if (mRules->outputs[i].handle == pending.handle) {
                mOutputWrites[i].fetch_add(1, std::memory_order_relaxed);
            }
        }
        return;
    }
    writeToOutputs(pending.bytes.data(), pending.length, pending.isNote, offset, writer,
                   pending.tag);
}

void MidiLane::changeClockSource(LaneClockSource source, uint64_t now)
{
    mClockSource = source;
    if (source == LaneClockSource::editor) {
        mClock.start(now, mClock.tempo());
    } else {
        mClock.stop();
    }
    if (source == LaneClockSource::port1 || source == LaneClockSource::port2) {
        mLastClockIn = now;
    }
    LaneReport item;
    item.kind = LaneReport::Kind::clockSource;
    item.value = static_cast<int>(source);
    item.sequence = mClockSequence;
    item.microseconds = mTimeMap.microsecondsAt(now);
    report(item);
}

void MidiLane::pieceDone(MidiHandle handle, bool crossed, uint64_t microseconds)
{
    LaneReport item;
    item.kind = LaneReport::Kind::pieceDone;
    item.handle = handle;
    item.value = crossed ? 0 : 1;
    item.microseconds = microseconds;
    report(item);
}

void MidiLane::process(const LaneCycle& cycle, std::span<const LaneInput> inputs,
                       LaneWriter& writer)
{
    // What a flood left aside goes to the window first, now that it may have room.
    mReported = mReports->flush();
    mTimeMap.observe(cycle.start, cycle.startMicroseconds, cycle.unitsPerSecond);
    // The window reads where the lane's clock stands.
    mClockSequenceLock.fetch_add(1, std::memory_order_acq_rel); // odd: being written
    mPublishedUnits.store(cycle.start, std::memory_order_release);
    mPublishedMicroseconds.store(cycle.startMicroseconds, std::memory_order_release);
    mPublishedRate.store(cycle.unitsPerSecond, std::memory_order_release);
    mClockSequenceLock.fetch_add(1, std::memory_order_release);
    mClock.setUnitsPerSecond(cycle.unitsPerSecond, cycle.start);
    if (cycle.unitsPerSecond > 0) {
        // Three cycles and a little: what a late window still gets onto the wire on time. A
        // backend that writes further ahead than it runs (the ALSA queue) gets what is timed
        // that far ahead too, so that its look-ahead covers the songs as well as the clock.
        const uint64_t period = cycle.period != 0 ? cycle.period : cycle.length;
        const uint64_t cycleMicroseconds = period * 1'000'000 / cycle.unitsPerSecond;
        const uint64_t aheadMicroseconds =
            cycle.period != 0 ? uint64_t{cycle.length} * 1'000'000 / cycle.unitsPerSecond : 0;
        mLeadMicroseconds.store(
            std::max({uint64_t{20000}, 3 * cycleMicroseconds + 5000, aheadMicroseconds}),
            std::memory_order_relaxed);
        mCycleMicroseconds.store(cycleMicroseconds, std::memory_order_relaxed);
    }
    takeCommands(cycle, writer);
    if (mClockSource == LaneClockSource::editor) {
        mClock.resumeIfFarBehind(cycle.start);
    }

    const bool updateActive = mRules->updateActive;
    if (mWasUpdateActive && !updateActive) {
        // A followed clock was not watched during the update: its watch starts again now.
        mLastClockIn = cycle.start;
    }
    mWasUpdateActive = updateActive;

    const uint64_t end = cycle.start + cycle.length;
    const uint64_t wireUnitsPerByte = kWireMicrosecondsPerByte * cycle.unitsPerSecond;
    size_t nextInput = 0;
    for (;;) {
        // The earliest of: a message due, an input, a clock tick, the piece. On a tie the
        // window's messages go first, then input, then the clock.
        enum class Source
        {
            none,
            pending,
            input,
            clock,
            piece
        } source = Source::none;
        uint64_t when = end;
        if (!pendingEmpty() && pendingFront().time < when) {
            source = Source::pending;
            when = pendingFront().time;
        }
        if (nextInput < inputs.size() && cycle.start + inputs[nextInput].offset < when) {
            source = Source::input;
            when = cycle.start + inputs[nextInput].offset;
        }
        if (mClockSource == LaneClockSource::editor && mClock.isRunning() &&
            mClock.nextTick() < when) {
            source = Source::clock;
            when = mClock.nextTick();
        }
        if (mPieceWaiting && mPieceTime < when) {
            source = Source::piece;
            when = mPieceTime;
        }
        if (source == Source::none) {
            break;
        }
        const uint32_t offset =
            when <= cycle.start
                ? 0
                : static_cast<uint32_t>(std::min<uint64_t>(when - cycle.start, cycle.length - 1));
        switch (source) {
        case Source::pending: {
            const Pending pending = pendingFront();
            popPending();
            writePending(pending, offset, writer);
            break;
        }
        case Source::input:
            routeInput(inputs[nextInput++], cycle, writer);
            break;
        case Source::clock: {
            mClock.advance();
            // While an update runs the clock keeps its place but says nothing.
            if (!updateActive) {
                const uint8_t tick = kTimingClock;
                writeToOutputs(&tick, 1, false, offset, writer, kTagClock);
            }
            break;
        }
        case Source::piece: {
            mPieceWaiting = false;
            const uint64_t start = std::max(when, cycle.start);
            if (!writer.writeTagged(mPiece.handle, offset, mPiece.bytes.data(), mPiece.length,
                                    kTagPiece)) {
                mDropped.fetch_add(1, std::memory_order_relaxed);
                pieceDone(mPiece.handle, false, mTimeMap.microsecondsAt(start));
                break;
            }
            mWireFree = start + (wireUnitsPerByte * mPiece.length + 999'999) / 1'000'000;
            mPieceOnWire = true;
            mPieceHeldBack = false;
            break;
        }
        case Source::none:
            break;
        }
    }
    // The piece crosses the wire by the end of the next cycle: the window is told now, so
    // that the next piece is here in time to follow it at the very frame the wire is free.
    // It is never written before then (see mWireFree), so the wire is never outrun.
    if (mPieceOnWire && mWireFree <= end + cycle.length) {
        if (writer.pieceHandedBack(mPiece.handle)) {
            mPieceOnWire = false;
            // Held back by the system past its wire end, the piece is done now.
            const uint64_t doneAt = mPieceHeldBack ? std::max(mWireFree, cycle.start) : mWireFree;
            mPieceHeldBack = false;
            pieceDone(mPiece.handle, true, mTimeMap.microsecondsAt(doneAt));
        } else {
            mPieceHeldBack = true;
        }
    }
    if (!updateActive &&
        (mClockSource == LaneClockSource::port1 || mClockSource == LaneClockSource::port2) &&
        end > mLastClockIn) {
        const uint64_t watchdog = kWatchdogMicroseconds * cycle.unitsPerSecond / 1'000'000;
        if (end - mLastClockIn > watchdog) {
            changeClockSource(LaneClockSource::none, end);
        }
    }
    if (mReported && mWake != nullptr) {
        mWake(mWakeContext);
    }
}
