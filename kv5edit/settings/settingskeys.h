#pragma once
// Every section and key the program keeps in the settings store, spelled as stored
// ("PROGAM" included: stores written by earlier versions use that spelling).
namespace SettingsKeys {

inline constexpr const char* kLastSettings = "LAST_SETTINGS";
inline constexpr const char* kLastInDevice1 = "LAST_IN_DEVICE1";
inline constexpr const char* kLastInDevice2 = "LAST_IN_DEVICE2";
inline constexpr const char* kLastOutDevice = "LAST_OUT_DEVICE";
inline constexpr const char* kLastOutDevice2 = "LAST_OUT_DEVICE2";
inline constexpr const char* kFirmware = "FIRMWARE";
inline constexpr const char* kSettings = "SETTINGS";

// LAST_SETTINGS
inline constexpr const char* kOverwriteVelocity = "OVERWRITE_VELOCITY";
inline constexpr const char* kModulation = "MODULATION";
inline constexpr const char* kSongTempo = "SONG_TEMPO";
inline constexpr const char* kLastTab = "LAST_TAB";
inline constexpr const char* kActivateKeyboard = "ACTIVATE_KEYBOARD";
inline constexpr const char* kChannelOut = "CHANNEL_OUT";
inline constexpr const char* kChannelOut2 = "CHANNEL_OUT2";
inline constexpr const char* kChannelIn1 = "CHANNEL_IN1";
inline constexpr const char* kChannelIn2 = "CHANNEL_IN2";
inline constexpr const char* kProgram = "PROGAM";
inline constexpr const char* kMidiClockTempo = "MIDI_CLOCK_TEMPO";
inline constexpr const char* kMidiClock = "MIDI_CLOCK";
inline constexpr const char* kTtsText = "TTS_TEXT";
inline constexpr const char* kTtsRuleset = "TTS_RULESET";

// LAST_IN_DEVICE1, LAST_IN_DEVICE2, LAST_OUT_DEVICE, LAST_OUT_DEVICE2
inline constexpr const char* kName = "NAME";

// FIRMWARE
inline constexpr const char* kNoResetBeforeUpdate = "NO_RESET_BEFORE_UPDATE";
inline constexpr const char* kSpeedMode = "SPEED_MODE";
inline constexpr const char* kLastSel = "LAST_SEL";

// SETTINGS
inline constexpr const char* kBypassMidiController = "BYPASS_MIDI_CONTROLLER";

// Sections of the editor's later comforts, apart from the ones above.
inline constexpr const char* kLastFiles = "LAST_FILES"; // the file each kind of dialog chose last
inline constexpr const char* kLastPresetFile = "PRESET";
inline constexpr const char* kLastMapFile = "MAP";
inline constexpr const char* kLastFirmwareFile = "FIRMWARE";
inline constexpr const char* kLastMidiFile = "MIDI_FILE";
inline constexpr const char* kLibrary = "PRESET_LIBRARY"; // the preset browser
inline constexpr const char* kLibraryFolder = "FOLDER";
inline constexpr const char* kKeyboard = "KEYBOARD"; // the on-screen keyboard
inline constexpr const char* kOctaveShift = "OCTAVE_SHIFT";

} // namespace SettingsKeys
