#pragma once
// The device settings stored inside a firmware image, as the setup page edits them, with the
// tables that turn list positions into the bytes of the image.
#include <cstdint>

struct DeviceSettings
{
    int midiChannel = 0;      // 0..15 for channels 1..16, 255 for omni
    int startupProgram = 1;   // 0..63
    int noteLimitLow = 0;     // 0..127, never above the high limit
    int noteLimitHigh = 127;  // 0..127, never below the low limit
    int modulationStart = 46; // 0..127
    int defaultTempo = 7;     // position in the tempo list; -1: no selection
    int polyphony = 0;        // high nibble voice code, low nibble voice index
};

struct TempoChoice
{
    const char* text;
    uint8_t code;
};

inline constexpr int kTempoCount = 12;
inline constexpr TempoChoice kTempoTable[kTempoCount] = {
    {"76.9 bpm (65.1 bpm drummode)", 127},   {"84.9 bpm (72.3 bpm drummode)", 115},
    {"93.9 bpm (80.5 bpm drummode)", 104},   {"103.9 bpm (89.8 bpm drummode)", 94},
    {"114.9 bpm (100.2 bpm drummode)", 85},  {"126.8 bpm (111.6 bpm drummode)", 77},
    {"139.5 bpm (124.0 bpm drummode)", 70},  {"152.6 bpm (137.1 bpm drummode)", 64},
    {"165.5 bpm (150.2 bpm drummode)", 59},  {"177.6 bpm (162.8 bpm drummode)", 55},
    {"187.8 bpm (173.6 bpm drummode)", 52},  {"199.3 bpm (186.0 bpm drummode)", 49},
};
inline constexpr int kDefaultTempoPosition = 7;
inline constexpr uint8_t kDefaultTempoCode = 64;

// The code of a list position; any other position (also no selection) gives 64.
uint8_t tempoCode(int position);
// The list position of a code; a code not in the list gives position 7.
int tempoIndex(int code);

struct PolyphonyChoice
{
    int voiceCode;  // high nibble of the polyphony byte
    int voiceCount; // 0: polyphony off
    const char* text;
};

inline constexpr int kPolyphonyChoiceCount = 7;
// Six voices have the code 6, not 5.
inline constexpr PolyphonyChoice kPolyphonyTable[kPolyphonyChoiceCount] = {
    {0, 0, "off"}, {1, 2, "2"}, {2, 3, "3"}, {3, 4, "4"}, {6, 6, "6"}, {7, 8, "8"}, {15, 16, "16"},
};

// Position in the voice-count list of the byte's voice code; a code not in the table counts
// as "off" (position 0).
int polyphonyPosition(int polyphony);
int polyphonyVoiceCount(int polyphony);
// The byte as the page keeps it: an unknown voice code or "off" gives 0, and the voice index
// is clamped below the voice count.
int normalizedPolyphony(int polyphony);
// The voice-count list chose a position: its code with the current index, normalized.
int polyphonyWithCountPosition(int polyphony, int position);
// The voice-index list chose a position: the current code with that index, normalized.
int polyphonyWithIndexPosition(int polyphony, int position);
