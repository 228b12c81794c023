#pragma once
// A sound program sent to the instrument as the sound page's Paste sends it: every known
// parameter, in the page's order, also when the instrument may already hold the value.
#include <vector>

class KV5Data;
class MidiOutput;
enum class Param : int;

// Sends program through output; unknown parameters are not sent. Returns the known
// parameters that cannot reach the instrument: a value that goes out above 127 (the output
// drops such a data byte) or an oscillator mode outside 0..3 (it has no sequence).
std::vector<Param> sendProgram(const KV5Data& program, MidiOutput& output);
