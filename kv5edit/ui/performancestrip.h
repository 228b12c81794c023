#pragma once
// The performance strip under the pages: "All Notes Off", the velocity of the notes played
// here (and, with "use for MIDI in", of incoming notes), the modulation wheel, the keyboard's
// octave buttons and the light of output 1. The notes themselves stay with the window, which
// keeps the keys, the held notes, the recorder and the outputs in step.
#include <cstdint>
#include <functional>

class ActivityLight;
class DialogUnits;
class DlgBridge;
class MidiActivity;
class MidiDeviceManager;
class MidiOutput;
class OCheckBox;
class PianoKeyboard;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class SettingsStore;

// The controls are the window's children, and the window is the context of their
// connections: it cuts its children's connections to itself before it is taken apart, so
// that no control reaches the strip then.
class PerformanceStrip
{
public:
    // Control ids of the window's template; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdAllNotesOff = 1075,
        kIdVelocityLabel = 1106,
        kIdVelocityEdit = 1008,
        kIdVelocitySlider = 1007,
        kIdUseForMidiIn = 1114,
        kIdModulationLabel = 1101,
        kIdModulationEdit = 1010,
        kIdModulationSlider = 1009,
        // Output 1's activity light in the strip (not in the template).
        kIdOutput1Light = 1154,
        // Controls the template does not have: the keyboard's octave.
        kIdOctaveDown = 1210,
        kIdOctaveLabel = 1211,
        kIdOctaveUp = 1212,
    };
    static constexpr int kNoController = -1;

    // output: where the modulation wheel's controller goes; devices: told when the velocity
    // for incoming notes changed.
    PerformanceStrip(QDialog& window, SettingsStore& settings, DlgBridge& bridge,
                     MidiOutput& output, PianoKeyboard& keys, MidiDeviceManager& devices);
    PerformanceStrip(const PerformanceStrip&) = delete;
    PerformanceStrip& operator=(const PerformanceStrip&) = delete;

    // The strip's row of the window, in the order the focus goes through it. The octave
    // buttons and the light follow later, where the window builds the rest of the strip;
    // shiftOctave is the window's, which lights the sounding notes where they are then.
    void createControls(const DialogUnits& units);
    void createOctaveButtons(const DialogUnits& units, std::function<void(int)> shiftOctave);
    void createOutputLight(const DialogUnits& units);

    // "OVERWRITE_VELOCITY" and "MODULATION", in this order; the stored modulation is shown
    // (and sent) by showStartValues.
    [[nodiscard]] int readSettings();
    void showStartValues(int storedModulation);
    void writeSettings();

    void showOctave();
    // Where output 1's light reads its traffic; none before the ports exist and after.
    void setOutputActivity(const MidiActivity* activity);
    void refreshOutputLight();

    [[nodiscard]] int velocity() const { return mVelocity; }
    [[nodiscard]] int modulation() const { return mModulation; }
    [[nodiscard]] bool overwriteVelocity() const { return mOverwriteVelocity; }
    // The modulation wheel moved on the MIDI keyboard: shown here and sent on as controller 1.
    void setModulation(int value);

private:
    // The value family: a byte 0..127 kept in field, shown in an edit box and a slider, and
    // sent as controller c (kNoController: not sent).
    void setBoundedValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int v, int c, int lo,
                         int hi);
    void takeEditValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo, int hi);
    void takeSliderValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo, int hi);
    void connectControls();

    QDialog& mWindow;
    SettingsStore& mSettings;
    DlgBridge& mBridge;
    MidiOutput& mOutput;
    PianoKeyboard& mKeys;
    MidiDeviceManager& mDevices;

    uint8_t mVelocity = 127;
    uint8_t mModulation = 255;
    bool mOverwriteVelocity = false;

    QPushButton* mAllNotesOff = nullptr;
    QLineEdit* mVelocityEdit = nullptr;
    QSlider* mVelocitySlider = nullptr;
    OCheckBox* mUseForMidiIn = nullptr;
    QLineEdit* mModulationEdit = nullptr;
    QSlider* mModulationSlider = nullptr;
    QToolButton* mOctaveDown = nullptr;
    QToolButton* mOctaveUp = nullptr;
    QLabel* mOctaveLabel = nullptr;
    ActivityLight* mOutput1Light = nullptr;
};
