#pragma once
// The sound page's parameters that the binding chain does not cover, because the user picks
// them from a list or as bits of one byte: oscillator mode, waveform, digital filter type and
// controller 3 mode in their boxes, the note flags as note priority and aftertouch, and the
// modulation wheel's seven boxes. Each is stored in the program, shown and sent here. So are
// the names that follow them: the waveforms of the second controller-3 modes and the labels
// of drum mode.
#include "sound/kv5data.h"

#include <QObject>

#include <array>
#include <functional>

class MidiOutput;
class OCheckBox;
class OCStatic;
class QComboBox;

class ChoiceControls : public QObject
{
    Q_OBJECT
public:
    static constexpr int kModWheelBoxCount = 7;

    // The controls; the page lays them out with the rest of its template.
    struct Controls
    {
        QComboBox* oscillatorMode;
        QComboBox* waveform;
        QComboBox* notePriority;
        QComboBox* digitalFilterType;
        QComboBox* controller3Mode;
        OCheckBox* aftertouch;
        std::array<OCheckBox*, kModWheelBoxCount> modWheel;
        // Bound controls whose names drum mode changes.
        OCStatic* portamentoTimeLabel;
        OCStatic* pwm1Label;
        OCStatic* pwm2Label;
        OCheckBox* portamento;
        OCheckBox* waveDcOffset;
    };
    using FirmwareTypeGetter = std::function<int()>;
    // Runs one choice of the user's as an edit of the page; mergeKey is the control's id.
    using EditScope = std::function<void(int mergeKey, const std::function<void()>& change)>;

    ChoiceControls(KV5Data& program, MidiOutput& output, FirmwareTypeGetter firmwareType,
                   EditScope edit);

    // Takes the controls over and follows the user's choices in them.
    void attach(const Controls& controls);

    // At start, before a program is selected: the four controller-3 modes, and the stored
    // values as they are; the known state is shown once a program is selected.
    void showStartValues();
    // At the end of the start: from now on the waveform's names and the drum labels follow
    // the program and the firmware.
    void startNaming();

    // Shows every choice's value, known: after a factory program was stored.
    void showAll();
    // A user program was selected, whose contents the editor cannot know: every choice
    // becomes unknown, except that the controller-3 mode keeps its value (its box shows none).
    void forgetForUserProgram();
    // Makes p unknown and shows it; false when p is not one of these parameters.
    bool forget(Param p);
    // An incoming controller that sets one of these parameters; false when it is none of them.
    bool applyController(int controller, int value);
    // Stores, shows and sends every one of these parameters that source knows, in the order
    // of Paste.
    void applyFrom(const KV5Data& source);

    void onValueChanged(const ParamValue& source);
    // Another firmware image, whose drum waveform has another name.
    void updateWaveformNames();

private:
    enum class DrumLabels
    {
        Neither,
        Normal,
        Drum
    };

    void sendController(int controller, int value);
    [[nodiscard]] int firmwareType() const;

    void onOscillatorMode(int index);
    void onWaveform(int index);
    void onDigitalFilterType(int index);
    void onController3Mode(int index);
    // A box of count choices picked index: out of range, the box shows the stored value
    // again; else the parameter takes it and its controller is sent, encoded.
    void chooseIndex(QComboBox& box, Param param, int count, int controller, int index,
                     int (*encode)(int));
    void onNotePriority(int index);
    void onAftertouch(bool checked);
    void onModWheelBox(int box, bool checked);
    void setModWheelMode(int value);
    void showNoteFlags();
    void showModWheelMode();
    void showCombos();
    void updateDrumLabels();

    KV5Data& mProgram;
    MidiOutput& mOutput;
    FirmwareTypeGetter mFirmwareType;
    EditScope mEdit;
    DrumLabels mDrumLabels = DrumLabels::Neither;
    bool mNaming = false;

    QComboBox* mOscillatorMode = nullptr;
    QComboBox* mWaveform = nullptr;
    QComboBox* mNotePriority = nullptr;
    QComboBox* mDigitalFilterType = nullptr;
    QComboBox* mController3Mode = nullptr;
    OCheckBox* mAftertouch = nullptr;
    std::array<OCheckBox*, kModWheelBoxCount> mModWheelBoxes{};
    OCStatic* mPortamentoTimeLabel = nullptr;
    OCStatic* mPwm1Label = nullptr;
    OCStatic* mPwm2Label = nullptr;
    OCheckBox* mPortamento = nullptr;
    OCheckBox* mWaveDcOffset = nullptr;
};
