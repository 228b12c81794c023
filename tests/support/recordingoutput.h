#pragma once
// A MidiOutput that keeps every message, for tests.
#include "midi/midioutput.h"

#include <array>
#include <vector>

class RecordingOutput : public MidiOutput
{
public:
    using Message = std::array<int, 3>;
    bool sendToOutputs(int status, int data1, int data2) override
    {
        messages.push_back({status, data1, data2});
        return true;
    }
    std::vector<Message> messages;
};
