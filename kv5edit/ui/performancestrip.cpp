/*
 * Builds the strip's controls and keeps velocity and modulation as bytes, each shown in an edit
 * box and a slider. Typed and dragged values pass through takeEditValue and takeSliderValue, which
 * store the byte, bring both controls in step without a second round of slider signals and send a
 * controller if one is given; the velocity then goes on to the keyboard and the device manager.
 * createControls must run before readSettings, whose result goes to showStartValues. showOctave
 * needs createOctaveButtons, and the light's methods need createOutputLight, because the pointers
 * are null until then.
 */
#include "ui/performancestrip.h"

#include "midi/dlgbridge.h"
#include "midi/mididevicemanager.h"
#include "midi/midioutput.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "ui/pianokeyboard.h"
#include "ui/readlowbyte.h"
#include "widgets/activitylight.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ocstatic.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <initializer_list>

using namespace SettingsKeys;

PerformanceStrip::PerformanceStrip(QDialog& window, SettingsStore& settings, DlgBridge& bridge,
                                   MidiOutput& output, PianoKeyboard& keys,
                                   MidiDeviceManager& devices)
    : mWindow(window), mSettings(settings), mBridge(bridge), mOutput(output), mKeys(keys),
      mDevices(devices)
{
}

void PerformanceStrip::createControls(const DialogUnits& du)
{
    mAllNotesOff = du.create<QPushButton>(&mWindow, kIdAllNotesOff, {117, 220, 50, 14},
                                          QStringLiteral("All Notes Off"));
    auto* velocityLabel = du.create<OCStatic>(&mWindow, kIdVelocityLabel, {180, 219, 35, 16},
                                              QStringLiteral("Velocity: "));
    mVelocityEdit = du.create<QLineEdit>(&mWindow, kIdVelocityEdit, {216, 219, 29, 14});
    mVelocitySlider = du.create<OCSliderCtrl>(&mWindow, kIdVelocitySlider, {246, 218, 103, 15});
    mUseForMidiIn = du.create<OCheckBox>(&mWindow, kIdUseForMidiIn, {350, 222, 74, 10},
                                         QStringLiteral("use for MIDI in"));
    auto* modulationLabel = du.create<OCStatic>(&mWindow, kIdModulationLabel, {451, 219, 66, 16},
                                                QStringLiteral("Modulation Wheel: "));
    mModulationEdit = du.create<QLineEdit>(&mWindow, kIdModulationEdit, {517, 219, 29, 14});
    mModulationSlider = du.create<OCSliderCtrl>(&mWindow, kIdModulationSlider, {547, 218, 103, 15});

    for (OvBaseControl* control :
         std::initializer_list<OvBaseControl*>{mUseForMidiIn, velocityLabel, modulationLabel}) {
        applyDialogColours(*control);
    }
    // The members are plain QSlider pointers; the cast is valid because both were created as
    // OCSliderCtrl above, and it must change with that class.
    for (QSlider* slider : {mVelocitySlider, mModulationSlider})
        static_cast<OCSliderCtrl*>(slider)->setBackgroundColour(kDialogBackgroundColour);

    // Tooltips for what the captions leave unsaid.
    mUseForMidiIn->setToolTip(
        QStringLiteral("Play incoming MIDI notes with this velocity instead of their own."));
    mAllNotesOff->setToolTip(QStringLiteral("Silence the instrument."));
    mVelocityEdit->setToolTip(QStringLiteral(
        "Velocity of the notes played with the mouse and the computer keys, 0 to 127."));
    mVelocitySlider->setToolTip(mVelocityEdit->toolTip());
    mModulationEdit->setToolTip(
        QStringLiteral("The modulation wheel, 0 to 127: sends controller 1."));
    mModulationSlider->setToolTip(mModulationEdit->toolTip());

    // Enter belongs to the window, which does nothing with it: no button takes it over.
    mAllNotesOff->setAutoDefault(false);
    mAllNotesOff->setDefault(false);

    connectControls();
}

void PerformanceStrip::connectControls()
{
    // clicked comes from the user only: the setChecked in readSettings does not emit it, so
    // loading the settings publishes no rules.
    QObject::connect(mUseForMidiIn, &QCheckBox::clicked, &mWindow, [this](bool checked) {
        mOverwriteVelocity = checked;
        mDevices.publishRules();
    });
    QObject::connect(mAllNotesOff, &QPushButton::clicked, &mWindow,
                     [this] { mBridge.allNotesOff(); });
    // editingFinished comes on Enter or when the box loses the focus. takeEditValue moves the
    // slider with its signals blocked, so the slider's handler does not run and the velocity has
    // to be passed on here too.
    QObject::connect(mVelocityEdit, &QLineEdit::editingFinished, &mWindow, [this] {
        takeEditValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
        mKeys.setVelocity(mVelocity);
        mDevices.publishRules();
    });
    QObject::connect(mModulationEdit, &QLineEdit::editingFinished, &mWindow, [this] {
        takeEditValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
    QObject::connect(mVelocitySlider, &QSlider::valueChanged, &mWindow, [this] {
        takeSliderValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
        mKeys.setVelocity(mVelocity);
        mDevices.publishRules();
    });
    QObject::connect(mModulationSlider, &QSlider::valueChanged, &mWindow, [this] {
        takeSliderValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
}

void PerformanceStrip::createOctaveButtons(const DialogUnits& du,
                                           std::function<void(int)> shiftOctave)
{
    // The keyboard's octave, in the free room at the end of the bottom row.
    mOctaveDown = du.create<QToolButton>(&mWindow, kIdOctaveDown, {560, 336, 14, 14});
    mOctaveDown->setArrowType(Qt::LeftArrow);
    mOctaveLabel = du.create<QLabel>(&mWindow, kIdOctaveLabel, {576, 338, 50, 12});
    mOctaveUp = du.create<QToolButton>(&mWindow, kIdOctaveUp, {628, 336, 14, 14});
    mOctaveUp->setArrowType(Qt::RightArrow);
    mOctaveDown->setAccessibleName(QStringLiteral("Octave down"));
    mOctaveUp->setAccessibleName(QStringLiteral("Octave up"));
    mOctaveDown->setToolTip(QStringLiteral("Move the keyboard an octave down (Page Down while the "
                                           "keyboard has the focus)."));
    mOctaveUp->setToolTip(QStringLiteral("Move the keyboard an octave up (Page Up while the "
                                         "keyboard has the focus)."));
    mOctaveLabel->setToolTip(
        QStringLiteral("The lowest C of the keyboard; middle C (note 60) is C4."));
    QObject::connect(mOctaveDown, &QToolButton::clicked, &mWindow,
                     [shiftOctave] { shiftOctave(-1); });
    QObject::connect(mOctaveUp, &QToolButton::clicked, &mWindow, [shiftOctave] { shiftOctave(1); });
}

void PerformanceStrip::createOutputLight(const DialogUnits& du)
{
    mOutput1Light = new ActivityLight(MidiActivity::output1, &mWindow);
    mOutput1Light->setObjectName(QStringLiteral("ctl%1").arg(kIdOutput1Light));
    mOutput1Light->setGeometry(du.toPixels(QRect(169, 223, 8, 8)));
    mOutput1Light->setToolTip(QStringLiteral("Lights up when a message goes to the KV5."));
    mOutput1Light->setAccessibleName(QStringLiteral("MIDI Out 1 activity"));
}

// The modulation is returned, not stored in mModulation: with 64 already in the field,
// setBoundedValue would find nothing changed, leave the controls unfilled and send nothing.
int PerformanceStrip::readSettings()
{
    mOverwriteVelocity = mSettings.getInt(kLastSettings, kOverwriteVelocity, 0) != 0;
    const int storedModulation = mSettings.getInt(kLastSettings, kModulation, 64);
    mUseForMidiIn->setChecked(mOverwriteVelocity);
    return storedModulation;
}

void PerformanceStrip::showStartValues(int storedModulation)
{
    {
        // A new range can pull the slider's value along and emit valueChanged, whose handler would
        // overwrite the field before the start value is shown.
        const QSignalBlocker blockVelocity(mVelocitySlider);
        const QSignalBlocker blockModulation(mModulationSlider);
        mVelocitySlider->setRange(0, 127);
        mModulationSlider->setRange(0, 127);
    }

    const int velocity = mVelocity;
    // 255 lies outside 0 to 127, so setBoundedValue finds a difference for every valid velocity.
    // With 127 left in place, a velocity of 127 would return early and the controls would stay as
    // created.
    mVelocity = 255;
    setBoundedValue(mVelocitySlider, mVelocityEdit, mVelocity, velocity, kNoController, 0, 127);
    mKeys.setVelocity(mVelocity);
    // mModulation starts at 255 for the same reason: a stored 64 differs from it, so it is shown
    // and sent as controller 1 with value 64.
    setBoundedValue(mModulationSlider, mModulationEdit, mModulation, storedModulation, 1, 0, 127);
}

// The velocity is not saved; a new strip starts with the member's default of 127.
void PerformanceStrip::writeSettings()
{
    mSettings.putInt(kLastSettings, kOverwriteVelocity, mOverwriteVelocity ? 1 : 0);
    mSettings.putInt(kLastSettings, kModulation, mModulation);
}

// Has to be called after each change of the octave, as nothing here follows the keyboard by
// itself. A lowest note of 24 reads "Lowest: C1"; at either end of the shift range the button
// leading further is disabled.
void PerformanceStrip::showOctave()
{
    mOctaveLabel->setText(
        QStringLiteral("Lowest: %1")
            .arg(QString::fromStdString(PianoKeyboard::nameOfC(mKeys.firstNote()))));
    mOctaveDown->setEnabled(mKeys.octaveShift() > PianoKeyboard::kMinOctaveShift);
    mOctaveUp->setEnabled(mKeys.octaveShift() < PianoKeyboard::kMaxOctaveShift);
}

void PerformanceStrip::setOutputActivity(const MidiActivity* activity)
{
    mOutput1Light->setActivity(activity);
}

void PerformanceStrip::refreshOutputLight()
{
    mOutput1Light->refresh();
}

void PerformanceStrip::setModulation(int value)
{
    setBoundedValue(mModulationSlider, mModulationEdit, mModulation, value, 1, 0, 127);
}

void PerformanceStrip::setBoundedValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int v,
                                       int c, int lo, int hi)
{
    // Only the low byte counts: with a range of 0 to 127, 300 becomes 44 and is accepted, while -1
    // becomes 255 and is rejected.
    const int value = v & 0xFF;
    if (value < lo || value > hi) {
        // Out of range: the controls show the stored value again.
        if (edit != nullptr)
            edit->setText(QString::number(field));
        if (slider != nullptr) {
            const QSignalBlocker block(slider);
            slider->setValue(field);
        }
        return;
    }
    if (value == field)
        return;
    field = static_cast<uint8_t>(value);
    if (edit != nullptr)
        edit->setText(QString::number(field));
    if (slider != nullptr) {
        // Unblocked, setValue would call the slider's handler and come back into this function,
        // and for the velocity publish the rules from there as well.
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
    // 0xB0 is the status byte of a MIDI control change and c the controller number. The velocity
    // passes kNoController, so nothing is sent for it.
    if (c != kNoController)
        mOutput.sendToOutputs(0xB0, c, field);
}

// Unlike setBoundedValue this has no early return: whatever was typed, the box and the slider end
// up showing the field. With 90 stored, a typed 200 fails the range test and the box goes back to
// 90. edit must not be null, slider may be.
void PerformanceStrip::takeEditValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c,
                                     int lo, int hi)
{
    int value = 0;
    if (readLowByte(edit->text(), value) && value >= lo && value <= hi && value != field) {
        field = static_cast<uint8_t>(value);
        if (c != kNoController)
            mOutput.sendToOutputs(0xB0, c, field);
    }
    edit->setText(QString::number(field));
    if (slider != nullptr) {
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
}

// The slider already stands at the new value, so of the two controls only the edit box changes.
void PerformanceStrip::takeSliderValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c,
                                       int lo, int hi)
{
    setBoundedValue(slider, edit, field, slider->value(), c, lo, hi);
}
