#pragma once
// Where the sound page's parameter controls stand on its template and which parameter each
// shows: shared by the page's building, its parts, its tooltips and its tests of them.
#include "sound/bindingadapters.h"
#include "sound/kv5controllers.h"
#include "sound/kv5data.h"
#include "sound/tabkv5.h"

#include <QRect>

#include <array>
#include <cstdint>

// A label, text box and slider of one parameter; x and y are the label's place on the
// template, the text box and slider follow it on the same row.
struct SliderRow
{
    Param param;
    int labelId;
    const char* label;
    int editId;
    int sliderId;
    int x;
    int y;
};

// In the order of the binding chain.
inline constexpr std::array<SliderRow, 13> kSliderRows{{
    {Param::PreFilterVolume, 1087, "Pre Filter Volume: ", 1015, 1016, 3, 84},
    {Param::OutVolume, 1095, "Out Volume: ", 1035, 1036, 373, 125},
    {Param::FilterDcOffset, 1088, "Filter DC Offset: ", 1021, 1022, 190, 84},
    {Param::PortamentoTime, 1086, "Time:", 1044, 1045, 0, 0},
    {Param::Pwm1, 1093, "PWM 1: ", 1023, 1024, 373, 84},
    {Param::Pwm2, 1094, "PWM 2: ", 1029, 1030, 373, 105},
    {Param::AdsrAttack, 1089, "ADSR Attack:", 1025, 1026, 3, 105},
    {Param::AdsrDecay, 1090, "ADSR Decay: ", 1027, 1028, 190, 105},
    {Param::AdsrSustain, 1091, "ADSR Sustain: ", 1031, 1032, 3, 125},
    {Param::AdsrRelease, 1092, "ADSR Release: ", 1033, 1034, 190, 125},
    {Param::DigitalCutoff, 1097, "Digital Cutoff: ", 1037, 1038, 190, 145},
    {Param::Resonance, 1098, "Resonance: ", 1039, 1040, 373, 145},
    {Param::AnalogCutoff, 1099, "Analog Cutoff: ", 1041, 1042, 3, 165},
}};

// The controls of one row as the page builds them and as the binding chain works with them.
struct TabKV5::SliderSet
{
    const SliderRow* row;
    OCSliderCtrl* slider;
    LineEditText text;
    SliderPosition position;
};

// The portamento time's label stands between the "Portamento" box and its text box. In drum
// mode the box is hidden and the longer "BD Rel.Time:" takes its room, ending where "Time:"
// ends, so that no other control moves.
inline const QRect kPortamentoTimeLabelRect(464, 65, 20, 10);
inline const QRect kDrumReleaseTimeLabelRect(412, 65, 72, 10);

struct CheckRow
{
    Param param;
    int id;
    const char* text;
    QRect rect;
};

// A check box of the template as the page builds it and as the binding chain works with it.
struct TabKV5::CheckSet
{
    const CheckRow* row;
    OCheckBox* box;
    CheckBoxState state;
};

// In the order of the binding chain.
inline const std::array<CheckRow, 8> kCheckRows{{
    {Param::Portamento, 1017, "Portamento", {412, 65, 50, 10}},
    {Param::AdsrFilterLink, 1020, "ADSR Filter Link", {311, 185, 70, 10}},
    {Param::KeyOffAttack, 1046, "Key Off Attack", {387, 185, 66, 10}},
    {Param::WaveDcOffset, 1048, "Wave DC Offset", {459, 185, 70, 10}},
    {Param::PwmModulation, 1049, "PWM Modulation", {3, 185, 72, 10}},
    {Param::PitchModulation, 1050, "Pitch Modulation", {78, 185, 75, 10}},
    {Param::FilterModulation, 1051, "Filter Modulation", {156, 185, 77, 10}},
    {Param::AmpModulation, 1052, "Amp Modulation", {236, 185, 72, 10}},
}};

struct ModWheelRow
{
    const char* text;
    uint8_t bit;
};

// Check boxes 1053 to 1059, top to bottom.
inline constexpr std::array<ModWheelRow, TabKV5::kModWheelBoxCount> kModWheelRows{{
    {"ADSR Release", kModWheelAdsrRelease},
    {"Analog Filter Cutoff", kModWheelAnalogCutoff},
    {"Digital Filter Cutoff", kModWheelDigitalCutoff},
    {"Pre Filter Volume", kModWheelPreFilterVolume},
    {"Resonance", kModWheelResonance},
    {"PWM 1", kModWheelPwm1},
    {"PWM 2", kModWheelPwm2},
}};
