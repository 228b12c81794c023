#pragma once
#include "sound/changelistener.h"
#include "sound/paramvalue.h"

#include <array>
#include <string>
#include <string_view>

// The 27 parameters of a sound program, in the order of the text form.
enum class Param : int
{
    OscillatorMode,
    Waveform,
    NoteFlags,
    Portamento,
    PortamentoTime,
    OutVolume,
    AdsrFilterLink,
    KeyOffAttack,
    WaveDcOffset,
    PwmModulation,
    PitchModulation,
    FilterModulation,
    AmpModulation,
    PreFilterVolume,
    FilterDcOffset,
    Pwm1,
    Pwm2,
    AdsrAttack,
    AdsrDecay,
    AdsrSustain,
    AdsrRelease,
    DigitalCutoff,
    Resonance,
    AnalogCutoff,
    DigitalFilterType,
    ModWheelMode,
    Controller3Mode,
};

inline constexpr int kParamCount = 27;

// The editor's copy of a sound program. It is the listener of its own parameters: it
// keeps the modified flag and reports to its listener every value change and every flip
// of the all-known state.
class KV5Data : public ChangeListener
{
public:
    // A fresh program is initialized without a listener.
    KV5Data();
    KV5Data(const KV5Data&) = delete;
    // Copies the modified flag, all 27 parameters and the all-known flag; notifies nothing
    // and keeps this program's listener.
    KV5Data& operator=(const KV5Data& other);

    // Every parameter unknown with value 255, flags cleared, listener attached (may be
    // null). Nothing is notified.
    void initialize(ChangeListener* listener);

    [[nodiscard]] ParamValue& operator[](Param p);
    [[nodiscard]] const ParamValue& operator[](Param p) const;

    // All-known and any-known leave out Controller3Mode: older programs lack it.
    [[nodiscard]] bool isAllKnown() const;
    [[nodiscard]] bool isAnyKnown() const;
    [[nodiscard]] bool isModified() const { return mModified; }
    void clearModified() { mModified = false; }

    // The drum firmware types play a bass drum in place of waveform 0 while controller 3
    // is in one of its second modes.
    [[nodiscard]] bool isDrumMode(int firmwareType) const;

    // The text form "KV5*(k,v)...(k,v)-" of all 27 parameters.
    [[nodiscard]] std::string toText() const;
    // Reads a text form "KV5*" (27 groups) or "KV5+" (26 groups, Controller3Mode becomes
    // known "Normal"). Returns false and changes nothing when the text up to its "-" is not
    // a valid text form; what follows the "-" is not read.
    [[nodiscard]] bool fromText(std::string_view text);

    void onKnownChanged(const void* source, bool known) override;
    void onValueChanged(const ParamValue& source) override;

private:
    friend class ParamValue;
    void markModified() { mModified = true; }

    bool mModified = false;
    ParamValue mOscillatorMode;
    ParamValue mWaveform;
    ParamValue mNoteFlags;
    ParamValue mController3Mode;
    // Portamento to ModWheelMode, in the order of the text form.
    std::array<ParamValue, 23> mParams;
    bool mAllKnown = false;
    ChangeListener* mListener = nullptr;
};
