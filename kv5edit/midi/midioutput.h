#pragma once
// The one way a message for the instrument leaves the program. The device manager puts
// it on both outputs, each with its own channel; callers pass channel messages with
// channel 0. A data byte of 0x80 or more ends the message (0xFD where there is none).
class MidiOutput
{
public:
    virtual ~MidiOutput() = default;
    virtual bool sendToOutputs(int status, int data1, int data2) = 0;
    // A gap of at least milliseconds between what was sent before and what is sent after
    // (the instrument needs them after a reset, between program changes, between spoken
    // allophones). The device manager keeps it in its output schedule, so the window never
    // waits; an output without a schedule has nothing to hold back.
    virtual void pause(int milliseconds) { (void)milliseconds; }
};
