#pragma once
// The instrument functions a MIDI controller can drive, per firmware family.
// Header-only constant data: the stand-in firmware generator (tools/) builds its default
// controller maps from these same tables.
#include <cstdint>

struct ControllerFunction
{
    int32_t code;     // the byte the firmware understands
    const char* name; // nullptr marks the end of a table
    const char* hint; // short explanation of the value ranges, or nullptr
};

// Row order matters: the mapping page lists rows in this order and learn mode picks a row
// by its position. Each table ends with a row without a name.
inline constexpr ControllerFunction kGeneralFunctionTable[] = {
    {0x3C, "Modulation Wheel", nullptr},
    {0x25, "Waveform/Submode Select", "0/2: normal, 1/3: second, 2/3: HQ Filter"},
    {0x74, "Breath Controller", "controls digital filter cutoff"},
    {0x77, "Portamento Time", "Drummode: Release time of bassdrum"},
    {0x23, "Out Volume", nullptr},
    {0x71, "PWM 1 & 2", "Drummode: Changes timbre and kick at the same time"},
    {0x63, "Filter Resonance - Digital", nullptr},
    {0x69, "Filter Cutoff - Analog", nullptr},
    {0x66, "ADSR Attack", nullptr},
    {0x6E, "ADSR Release", nullptr},
    {0xC0, "ADSR Decay", nullptr},
    {0x60, "Digital Filter Cutoff", nullptr},
    {0xCA, "ADSR Sustain", nullptr},
    {0xC7, "OSC Volume (Pre Filter)", nullptr},
    {0xC5, "PWM 2", "Drummode: Kick attack of bassdrum"},
    {0xC3, "DC Offset Filter", nullptr},
    {0x87, "PWM 1", "Drummode: Timbre of bassdrum"},
    {0x7A, "Waveform/Submode (1-4)",
     "0-31: 1 or drummode, 32-63: 2 or 5, 64-95: 3 or 6, 96-127: 4 or 7"},
    {0x8C, "Dual/Octave (on/off)", "64-127: mono on (dual/octave on)"},
    {0x89, "Dual/Detune (on/off)", "64-127: mono on (dual/detune on)"},
    {0x93, "Filter Link ADSR (on/off)", nullptr},
    {0x8F, "Filter Type - Digital", "0-63: LP, 64-95: BP, 96-127: HP"},
    {0x9B, "Modulation Wheel Mode", "see the bitpattern in the manual"},
    {0x97, "Key Off Attack (on/off)", "64-127: on (for bass sounds)"},
    {0x39, "Portamento (on/off)", nullptr},
    {0x35, "Sustain - Hold (on/off)", nullptr},
    {0x9E, "DC Offset Wave (on/off)", "Drummode: Release sound of bassdrum"},
    {0xA7, "LFO PWM Mod. (on/off)", nullptr},
    {0xA3, "Portamento Control", "allows portamento for a single note"},
    {0xAF, "LFO Filter Mod. (on/off)", nullptr},
    {0xAB, "LFO Pitch Mod. (on/off)", nullptr},
    {0xB7, "Note Priority / Aftertouch", "Note Priority: 64-127: lowest, Aftertouch: 32-127: on"},
    {0xB3, "LFO Amp Mod. (on/off)", nullptr},
    {0xCD, "All Sounds Off", nullptr},
    {0x34, "All Notes Off", nullptr},
    {0xD9, "Polyphonic On", nullptr},
    {0xD6, "Monophonic On", nullptr},
    {0xDB, "Program Up", nullptr},
    {0xDF, "Program Down", nullptr},
    {0xE4, "Program Change", nullptr},
    {0x24, "-", "unassigned"},
    {0, nullptr, nullptr},
};

// The speech firmware gives other codes to functions of the same name; its "unassigned" is
// 0x2B, and 0x24 is a real function there.
inline constexpr ControllerFunction kSpeechFunctionTable[] = {
    {0x33, "Modulation Wheel", nullptr},
    {0x4A, "Breath Controller", nullptr},
    {0x4D, "Portamento Time", nullptr},
    {0x27, "Out Volume", nullptr},
    {0x48, "PWM 1 & 2", "only PWM1 is available in KV02.56 firmware"},
    {0x3A, "Speech Speed", nullptr},
    {0x40, "Filter Cutoff - Analog", nullptr},
    {0x3D, "ADSR Attack", nullptr},
    {0x45, "ADSR Release", nullptr},
    {0x7D, "ADSR Decay", nullptr},
    {0x36, "Vocal Tract Filter Offset", "may generate bad noise..."},
    {0x85, "ADSR Sustain", nullptr},
    {0x82, "OSC Volume (Pre Filter)", nullptr},
    {0x80, "DC Offset Filter", nullptr},
    {0x50, "PWM 1", nullptr},
    {0x56, "Dual/Octave (on/off)", nullptr},
    {0x52, "Dual/Detune (on/off)", nullptr},
    {0x5A, "Filter Link ADSR (on/off)", nullptr},
    {0x5E, "Key Off Attack (on/off)", nullptr},
    {0x31, "Portamento (on/off)", nullptr},
    {0x2C, "Sustain - Hold (on/off)", nullptr},
    {0x62, "DC Offset Wave (on/off)", nullptr},
    {0x67, "LFO PWM Mod. (on/off)", nullptr},
    {0x6F, "LFO Filter Mod. (on/off)", nullptr},
    {0x6B, "LFO Pitch Mod. (on/off)", nullptr},
    {0x77, "Note Priority / Aftertouch", "Note Priority: 64-127: lowest, Aftertouch: 32-127: on"},
    {0x73, "LFO Amp Mod. (on/off)", nullptr},
    {0x88, "All Sounds Off", nullptr},
    {0xBE, "All Notes Off", nullptr},
    {0x93, "Polyphonic On", nullptr},
    {0x91, "Monophonic On", nullptr},
    {0xBF, "Program Up", nullptr},
    {0xC1, "Program Down", nullptr},
    {0x24, "Program change", nullptr},
    {0x2B, "-", "unassigned"},
    {0, nullptr, nullptr},
};

// Where the 128-byte map lies in a 6144-byte image of each family.
inline constexpr int32_t kGeneralMapOffset = 5504;
inline constexpr int32_t kSpeechMapOffset = 4480;
inline constexpr int kControllerCount = 128;

// The function table of a firmware type (0..6 by catalogue row), or nullptr when the
// firmware carries no controller map.
constexpr const ControllerFunction* functionTableForType(int firmwareType)
{
    switch (firmwareType) {
    case 2:
    case 3:
    case 6:
        return kGeneralFunctionTable;
    case 4:
    case 5:
        return kSpeechFunctionTable;
    default:
        return nullptr;
    }
}

// The map's place in the image of a firmware type; 0 when the type has no map.
constexpr int32_t mapOffsetForType(int firmwareType)
{
    const ControllerFunction* table = functionTableForType(firmwareType);
    if (table == kGeneralFunctionTable)
        return kGeneralMapOffset;
    if (table == kSpeechFunctionTable)
        return kSpeechMapOffset;
    return 0;
}
