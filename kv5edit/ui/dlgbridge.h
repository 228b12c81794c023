#pragma once
// The main window's side through which every note is started and ended, whoever plays it
// (mouse, computer keyboard, incoming MIDI, the song players, a page), so that the on-screen
// keys, the recorder and both outputs always agree. No Qt: models and the MIDI routing use it.
class DlgBridge
{
public:
    virtual ~DlgBridge() = default;
    // changed is set when the on-screen keyboard changed, so that the caller redraws.
    virtual void noteOn(int note, int velocity, bool& changed) = 0;
    virtual void noteOff(int note, int velocity, bool& changed) = 0;
    virtual void allNotesOff() = 0;
    virtual void repaint() = 0;
};
