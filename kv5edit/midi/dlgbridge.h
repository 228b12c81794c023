#pragma once
// The main window's side through which every note is started and ended, whoever plays it
// (mouse, computer keyboard, incoming MIDI, the song players, a page), so that the on-screen
// keys, the recorder and both outputs always agree. No Qt: models and the MIDI routing use it.
#include <cstdint>

class DlgBridge
{
public:
    virtual ~DlgBridge() = default;
    // changed is set when the on-screen keyboard changed, so that the caller redraws.
    virtual void noteOn(int note, int velocity, bool& changed) = 0;
    virtual void noteOff(int note, int velocity, bool& changed) = 0;
    virtual void allNotesOff() = 0;
    virtual void repaint() = 0;
    // A note of a test song with the time it is due on the wire (steady clock,
    // microseconds): where a real-time lane runs, it is written exactly then; the keys and
    // the recorder follow at once.
    virtual void noteOnAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed)
    {
        (void)dueMicroseconds;
        noteOn(note, velocity, changed);
    }
    virtual void noteOffAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed)
    {
        (void)dueMicroseconds;
        noteOff(note, velocity, changed);
    }
    // The test songs stopped: their notes handed over ahead of time are taken back.
    virtual void cancelTimedNotes() {}
    // Lets go of every key and held note without sending anything: the outputs were
    // silenced another way (an output being replaced heard its notes-off directly).
    virtual void releaseAllNotes() {}
    // An incoming note the real-time lane has already played on the outputs: the keys, the
    // held notes and the recorder follow it, with the time it arrived; nothing is sent.
    virtual void notePlayed(bool on, int note, int velocity, uint64_t microseconds, bool& changed)
    {
        (void)on;
        (void)note;
        (void)velocity;
        (void)microseconds;
        changed = false;
    }
};
