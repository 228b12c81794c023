#pragma once
// The one way a message for the instrument leaves the program. The device manager puts
// it on both outputs, each with its own channel; callers pass channel messages with
// channel 0. A data byte of 0x80 or more ends the message (0xFD where there is none).
#include <cstdint>

class MidiLane;

class MidiOutput
{
public:
    virtual ~MidiOutput() = default;
    virtual bool sendToOutputs(int status, int data1, int data2) = 0;
    // A note played through the window (keys, computer keyboard, test songs, incoming notes
    // the window routes itself): where a real-time lane runs, it shares the lane's table of
    // held notes. A due time (0: now) on the clock of timedNowMicroseconds places a test
    // song's note exactly; such notes can be taken back with cancelSongNotes.
    virtual bool sendNoteToOutputs(int status, int note, int velocity, uint64_t dueMicroseconds)
    {
        (void)dueMicroseconds;
        return sendToOutputs(status, note, velocity);
    }
    // Drops the test songs' notes that have not gone out yet.
    virtual void cancelSongNotes() {}
    // How far ahead of their time timed notes should be handed over (0: timed notes are not
    // supported and go when they are sent).
    [[nodiscard]] virtual uint64_t timedLeadMicroseconds() const { return 0; }
    // The clock timed notes are due on, in microseconds: the one the instrument hears by (a
    // real-time lane's frames), so that a song timed by it is exact on the wire.
    [[nodiscard]] virtual uint64_t timedNowMicroseconds() const { return 0; }
    // The window let go of every held note (all notes off): the lane's table of held notes
    // follows.
    virtual void releaseHeldNotes() {}
    // The backend's real-time lane, where one runs (the sound page's clock runs there).
    [[nodiscard]] virtual MidiLane* lane() { return nullptr; }
    // A gap of at least milliseconds between what was sent before and what is sent after
    // (the instrument needs them after a reset, between program changes, between spoken
    // allophones). The device manager keeps it in its output schedule, so the window never
    // waits; an output without a schedule has nothing to hold back.
    virtual void pause(int milliseconds) { (void)milliseconds; }
    // Spoken allophones and the gaps between them: the same as sendToOutputs and pause, but a
    // silence (cancelSpoken) drops whatever of them still waits, so that all notes off is not
    // held back behind a long text.
    virtual bool sendSpokenToOutputs(int status, int data1, int data2)
    {
        return sendToOutputs(status, data1, data2);
    }
    virtual void spokenPause(int milliseconds) { pause(milliseconds); }
    virtual void cancelSpoken() {}
};
