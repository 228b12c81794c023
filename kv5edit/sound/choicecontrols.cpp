/*
 * Turns each choice in the page's lists and bit boxes into a stored parameter and a MIDI
 * controller, and keeps the texts that depend on those parameters in step. A user's choice runs
 * inside the edit scope and reaches an on... handler, which stores and sends it. Incoming
 * controllers arrive at applyController and share most of those handlers, but without an edit
 * scope. Renaming hangs on onValueChanged, and code that clears a parameter calls the update
 * itself. The controls must be attached before any other call, and the names stay untouched until
 * startNaming.
 */
#include "sound/choicecontrols.h"

#include "midi/midioutput.h"
#include "sound/kv5controllers.h"
#include "sound/quietcontrols.h"
#include "sound/tabkv5layout.h"
#include "widgets/accessibility.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocstatic.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {

// These serve as case labels in applyController, so they must be compile-time constants, and two
// equal ones would not compile.
constexpr int kController3 = controllerOf(Param::Controller3Mode);
constexpr int kControllerWaveform = controllerOf(Param::Waveform);
constexpr int kControllerFilterType = controllerOf(Param::DigitalFilterType);
constexpr int kControllerModWheelMode = controllerOf(Param::ModWheelMode);
constexpr int kControllerNoteFlags = controllerOf(Param::NoteFlags);
// Upper limits for a list index before it is stored. The controller-3 count also folds incoming
// values into range.
constexpr int kOscillatorModeCount = 4;
constexpr int kWaveformCount = 4;
constexpr int kFilterTypeCount = 3;
constexpr int kController3ModeCount = 4;

// A control's id, from its name "ctl<id>".
int controlId(const QWidget& control)
{
    // Skips the three letters of the prefix, so "ctl1023" gives 1023. A name without a number
    // after the prefix gives 0, and controls named that way would share one merge key.
    return control.objectName().mid(3).toInt();
}

} // namespace

// The program and the output are kept by reference and must outlive this object. An empty
// firmwareType is allowed, but edit is called without a test and must be set.
ChoiceControls::ChoiceControls(KV5Data& program, MidiOutput& output,
                               FirmwareTypeGetter firmwareType, EditScope edit)
    : mProgram(program), mOutput(output), mFirmwareType(std::move(firmwareType)),
      mEdit(std::move(edit))
{
}

// Must run once, before every other method, since they use the control pointers without a null
// test. A second call would connect the signals again and run each choice twice.
void ChoiceControls::attach(const Controls& controls)
{
    mOscillatorMode = controls.oscillatorMode;
    mWaveform = controls.waveform;
    mNotePriority = controls.notePriority;
    mDigitalFilterType = controls.digitalFilterType;
    mController3Mode = controls.controller3Mode;
    mAftertouch = controls.aftertouch;
    mModWheelBoxes = controls.modWheel;
    mPortamentoTimeLabel = controls.portamentoTimeLabel;
    mPwm1Label = controls.pwm1Label;
    mPwm2Label = controls.pwm2Label;
    mPortamento = controls.portamento;
    mWaveDcOffset = controls.waveDcOffset;

    // activated comes from the user only, and also when the same item is chosen again. Each
    // choice is an edit of its own.
    auto onActivated = [this](QComboBox* combo, void (ChoiceControls::*handler)(int)) {
        // The combo and the handler are captured by value because the connection outlives this
        // call. Passing this as the context ends the connection when the object is destroyed.
        connect(combo, &QComboBox::activated, this, [this, combo, handler](int index) {
            mEdit(controlId(*combo), [&] { (this->*handler)(index); });
        });
    };
    onActivated(mOscillatorMode, &ChoiceControls::onOscillatorMode);
    onActivated(mWaveform, &ChoiceControls::onWaveform);
    onActivated(mDigitalFilterType, &ChoiceControls::onDigitalFilterType);
    onActivated(mController3Mode, &ChoiceControls::onController3Mode);
    onActivated(mNotePriority, &ChoiceControls::onNotePriority);
    // The clicked signal is not emitted by setChecked, so showing a stored value cannot come back
    // here as a user's edit.
    connect(mAftertouch, &QCheckBox::clicked, this, [this](bool checked) {
        mEdit(controlId(*mAftertouch), [&] { onAftertouch(checked); });
    });
    for (int i = 0; i < kModWheelBoxCount; ++i) {
        OCheckBox* box = mModWheelBoxes[static_cast<size_t>(i)];
        // The index i is kept along with the box because it selects the bit in kModWheelRows that
        // the box stands for.
        connect(box, &QCheckBox::clicked, this, [this, i, box](bool checked) {
            mEdit(controlId(*box), [&] { onModWheelBox(i, checked); });
        });
    }
}

void ChoiceControls::sendController(int controller, int value)
{
    mOutput.sendToOutputs(kControlChange, controller, value);
}

// Without a getter the type is 0, which selects the "bassdrum mode" name in updateWaveformNames.
int ChoiceControls::firmwareType() const
{
    return mFirmwareType ? mFirmwareType() : 0;
}

// Reads the values without asking whether they are known, and leaves the highlight of the boxes as
// it is.
void ChoiceControls::showStartValues()
{
    // Neither equals no label set that updateDrumLabels can want, so its first run after
    // startNaming writes all the labels, whichever mode applies.
    mDrumLabels = DrumLabels::Neither;
    {
        const QSignalBlocker blocker(mController3Mode);
        mController3Mode->clear();
        mController3Mode->addItems({QStringLiteral("Normal"), QStringLiteral("Second Mode"),
                                    QStringLiteral("HQF/Normal"),
                                    QStringLiteral("HQF/Second Mode")});
        // Adding items to an empty combo box selects the first one. The selection is dropped here,
        // and showCombos then sets the stored one.
        mController3Mode->setCurrentIndex(-1);
    }
    showCombos();
    // Row 0 of the list is lowest-note priority, so a set bit gives index 0 and a cleared bit
    // index 1.
    showIndex(*mNotePriority,
              (mProgram[Param::NoteFlags].value() & kNoteFlagLowestPriority) ? 0 : 1);
    setCheckedQuietly(*mAftertouch,
                      (mProgram[Param::NoteFlags].value() & kNoteFlagAftertouch) != 0);
    const uint8_t modWheel = mProgram[Param::ModWheelMode].value();
    for (size_t i = 0; i < mModWheelBoxes.size(); ++i) {
        setCheckedQuietly(*mModWheelBoxes[i], (modWheel & kModWheelRows[i].bit) != 0);
    }
}

void ChoiceControls::startNaming()
{
    // Has to be set before the update, which returns at once while it is false. The update also
    // brings the drum labels up to date.
    mNaming = true;
    updateWaveformNames();
}

// Relies on the caller having stored values: it shows them as known and removes the highlights
// without looking at isKnown.
void ChoiceControls::showAll()
{
    showModWheelMode();
    showNoteFlags();
    showCombos();
}

// The controller-3 mode is left out of the clearing on purpose of the names: the waveform list
// keeps following its value while its own box shows no selection.
void ChoiceControls::forgetForUserProgram()
{
    for (QComboBox* combo :
         {mDigitalFilterType, mController3Mode, mNotePriority, mOscillatorMode, mWaveform}) {
        showIndex(*combo, -1);
    }
    mProgram[Param::DigitalFilterType].clear();
    mProgram[Param::OscillatorMode].clear();
    mProgram[Param::Waveform].clear();
    // Zeroed first and cleared second, because set makes a parameter known; the other order would
    // leave the flags known.
    mProgram[Param::NoteFlags].set(0);
    mProgram[Param::NoteFlags].clear();
    setCheckedQuietly(*mAftertouch, false);
    mAftertouch->setHighlight(true);
    mProgram[Param::ModWheelMode].clear();
    for (OCheckBox* box : mModWheelBoxes) {
        setCheckedQuietly(*box, false);
        box->setHighlight(true);
    }
    // Clearing the waveform reports no value change; the drum labels follow here.
    updateDrumLabels();
}

// Works on a single parameter and, unlike forgetForUserProgram, also clears the controller-3 mode.
// Nothing is sent to the instrument.
bool ChoiceControls::forget(Param p)
{
    ParamValue& param = mProgram[p];
    switch (p) {
    case Param::OscillatorMode:
        param.clear();
        showIndex(*mOscillatorMode, -1);
        return true;
    case Param::Waveform:
        param.clear();
        showIndex(*mWaveform, -1);
        // Clearing reports no value change, so onValueChanged does not run and the labels are
        // updated directly.
        updateDrumLabels();
        return true;
    case Param::DigitalFilterType:
        param.clear();
        showIndex(*mDigitalFilterType, -1);
        return true;
    case Param::Controller3Mode:
        param.clear();
        showIndex(*mController3Mode, -1);
        // Refills the waveform list and ends in updateDrumLabels, so both dependents of this mode
        // are covered by one call.
        updateWaveformNames();
        return true;
    case Param::NoteFlags:
        param.clear();
        // Both controls show bits of the same byte, so they become unknown together.
        showIndex(*mNotePriority, -1);
        setCheckedQuietly(*mAftertouch, false);
        mAftertouch->setHighlight(true);
        return true;
    case Param::ModWheelMode:
        param.clear();
        for (OCheckBox* box : mModWheelBoxes) {
            setCheckedQuietly(*box, false);
            box->setHighlight(true);
        }
        return true;
    default:
        return false;
    }
}

// Where a box is shown before its handler runs, the order matters: the handler does not select a
// valid index itself, but it puts the stored one back when it rejects the index. An accepted value
// is also sent on to the outputs.
bool ChoiceControls::applyController(int controller, int value)
{
    const int c = controller;
    const int v = value;
    switch (c) {
    case kController3:
        // Values beyond the last mode wrap around, so 5 selects mode 1.
        showIndex(*mController3Mode, v % kController3ModeCount);
        onController3Mode(v % kController3ModeCount);
        return true;
    case kControllerWaveform:
        // Splits 0 to 127 into four equal ranges: 31 gives waveform 0, 32 gives 1 and 127 gives 3.
        // A value of 128 would give 4, which onWaveform rejects.
        showIndex(*mWaveform, v / 32);
        onWaveform(v / 32);
        return true;
    case kControllerFilterType:
        showIndex(*mDigitalFilterType, controllerToFilterType(v));
        onDigitalFilterType(controllerToFilterType(v));
        return true;
    case 26:
    case 27: {
        // Two controllers share one mode. A value below 64 on either one selects mode 1; from 64
        // up, controller 26 selects mode 2 and controller 27 mode 3. So 26 with 100 gives 2, and
        // 27 with 10 gives 1.
        const int mode = v < 64 ? 1 : (c == 26 ? 2 : 3);
        showIndex(*mOscillatorMode, mode);
        onOscillatorMode(mode);
        return true;
    }
    case 126:
    case 127:
        // These are MIDI's mono and poly mode messages. The number of the message alone decides,
        // and its value is not looked at.
        showIndex(*mOscillatorMode, c == 126 ? 0 : 1);
        onOscillatorMode(c == 126 ? 0 : 1);
        return true;
    case kControllerModWheelMode:
        setModWheelMode(v);
        return true;
    case kControllerNoteFlags:
        // Only a changed value is passed on. The display is refreshed in any case, because an
        // equal value may still have made unknown flags known.
        if (mProgram[Param::NoteFlags].set(static_cast<uint8_t>(v))) {
            sendController(kControllerNoteFlags, v);
        }
        showNoteFlags();
        return true;
    default:
        return false;
    }
}

// Parameters that source does not know keep their value and their display here. Known ones are
// sent even when they equal the stored value, so the instrument receives them all.
void ChoiceControls::applyFrom(const KV5Data& source)
{
    if (const ParamValue& s = source[Param::OscillatorMode]; s.isKnown()) {
        mProgram[Param::OscillatorMode].set(s.value());
        sendOscillatorMode(mOutput, s.value());
        showIndex(*mOscillatorMode, s.value());
    }
    if (const ParamValue& s = source[Param::Waveform]; s.isKnown()) {
        mProgram[Param::Waveform].set(s.value());
        sendController(kControllerWaveform, waveformToController(s.value()));
        showIndex(*mWaveform, s.value());
    }
    if (const ParamValue& s = source[Param::DigitalFilterType]; s.isKnown()) {
        mProgram[Param::DigitalFilterType].set(s.value());
        sendController(kControllerFilterType, filterTypeToController(s.value()));
        showIndex(*mDigitalFilterType, s.value());
    }
    if (const ParamValue& s = source[Param::Controller3Mode]; s.isKnown()) {
        // This comes after the waveform, yet a refill of the waveform list does not lose the
        // pasted choice: updateWaveformNames selects the stored waveform again.
        mProgram[Param::Controller3Mode].set(s.value());
        sendController(kController3, s.value());
        showIndex(*mController3Mode, s.value());
    }
    if (const ParamValue& s = source[Param::NoteFlags]; s.isKnown()) {
        mProgram[Param::NoteFlags].set(s.value());
        sendController(kControllerNoteFlags, s.value());
        showNoteFlags();
    }
    if (const ParamValue& s = source[Param::ModWheelMode]; s.isKnown()) {
        // The value goes out as a MIDI data byte, which has seven bits, so the top bit is dropped
        // before storing: 0xFF becomes 0x7F.
        const auto v = static_cast<uint8_t>(s.value() & 0x7F);
        mProgram[Param::ModWheelMode].set(v);
        showModWheelMode();
        sendController(kControllerModWheelMode, v);
    }
}

// Parameters are recognised by address, so only objects inside mProgram match; an equal value in
// another program does not.
void ChoiceControls::onValueChanged(const ParamValue& source)
{
    if (&source == &mProgram[Param::Controller3Mode]) {
        // No separate label update is needed here, since this call ends with one.
        updateWaveformNames();
    } else if (&source == &mProgram[Param::Waveform]) {
        updateDrumLabels();
    }
}

// Has its own range check instead of using chooseIndex, because the mode goes out through
// sendOscillatorMode and not as one encoded controller.
void ChoiceControls::onOscillatorMode(int index)
{
    if (index < 0 || index >= kOscillatorModeCount) {
        showIndex(*mOscillatorMode, mProgram[Param::OscillatorMode].value());
        return;
    }
    mProgram[Param::OscillatorMode].set(static_cast<uint8_t>(index));
    sendOscillatorMode(mOutput, index);
}

void ChoiceControls::chooseIndex(QComboBox& box, Param param, int count, int controller,
                                 int index, int (*encode)(int))
{
    if (index < 0 || index >= count) {
        showIndex(box, mProgram[param].value());
        return;
    }
    // The program holds the plain index and the instrument gets the encoded value. It is sent
    // without comparing, so picking the same item again sends it again.
    mProgram[param].set(static_cast<uint8_t>(index));
    sendController(controller, encode(index));
}

void ChoiceControls::onWaveform(int index)
{
    chooseIndex(*mWaveform, Param::Waveform, kWaveformCount, kControllerWaveform, index,
                waveformToController);
}

void ChoiceControls::onDigitalFilterType(int index)
{
    chooseIndex(*mDigitalFilterType, Param::DigitalFilterType, kFilterTypeCount,
                kControllerFilterType, index, filterTypeToController);
}

void ChoiceControls::onController3Mode(int index)
{
    // The mode is sent as it is, and applyController's modulo reads the same number back. The
    // lambda captures nothing, which lets it convert to the function pointer.
    chooseIndex(*mController3Mode, Param::Controller3Mode, kController3ModeCount, kController3,
                index, [](int mode) { return mode; });
}

// Changes one bit of a byte shared with aftertouch. An index other than 0 or 1 leaves both bits
// alone. With unknown flags, choosing row 0 stores just the priority bit and thereby makes
// aftertouch known as off.
void ChoiceControls::onNotePriority(int index)
{
    ParamValue& flags = mProgram[Param::NoteFlags];
    // An unknown value means nothing: the other bit starts cleared.
    const bool wasKnown = flags.isKnown();
    uint8_t v = wasKnown ? flags.value() : 0;
    if (index == 0) {
        v |= kNoteFlagLowestPriority;
    } else if (index == 1) {
        v &= static_cast<uint8_t>(~kNoteFlagLowestPriority);
    }
    // The user's choice reaches the instrument also when it only makes the value known.
    if (flags.set(v) || !wasKnown) {
        sendController(kControllerNoteFlags, v);
    }
    showNoteFlags();
}

void ChoiceControls::onAftertouch(bool checked)
{
    ParamValue& flags = mProgram[Param::NoteFlags];
    // Read before set, which would make the flags known and hide that the click was what did so.
    const bool wasKnown = flags.isKnown();
    uint8_t v = wasKnown ? flags.value() : 0;
    if (checked) {
        v |= kNoteFlagAftertouch;
    } else {
        v &= static_cast<uint8_t>(~kNoteFlagAftertouch);
    }
    // Sends when the byte changes and also when it was merely unknown, so that unticking
    // aftertouch over unknown flags still reaches the instrument as a 0.
    if (v != flags.value() || !wasKnown) {
        flags.set(v);
        sendController(kControllerNoteFlags, v);
    }
    showNoteFlags();
}

// Presents the flags as known whatever isKnown says, so callers store a value first. Both controls
// are redrawn because one byte feeds them.
void ChoiceControls::showNoteFlags()
{
    const uint8_t v = mProgram[Param::NoteFlags].value();
    showIndex(*mNotePriority, (v & kNoteFlagLowestPriority) ? 0 : 1);
    setCheckedQuietly(*mAftertouch, (v & kNoteFlagAftertouch) != 0);
    mAftertouch->setHighlight(false);
}

void ChoiceControls::onModWheelBox(int box, bool checked)
{
    const ParamValue& mode = mProgram[Param::ModWheelMode];
    const uint8_t bit = kModWheelRows[static_cast<size_t>(box)].bit;
    // An unknown mode counts as 0, so the first click leaves the other six boxes known and off.
    uint8_t v = mode.isKnown() ? mode.value() : 0;
    // Only this box's bit moves. If its bit were 4, a stored 1 would become 5 when ticked and 1
    // again when cleared.
    v = checked ? static_cast<uint8_t>(v | bit) : static_cast<uint8_t>(v & ~bit);
    setModWheelMode(v);
    // setModWheelMode returns before showing when nothing changed; this call makes the boxes match
    // the program in that case too.
    showModWheelMode();
}

// Shared by the boxes and the incoming controller. The result of storing separates three cases:
// nothing to do, show only, and show and send.
void ChoiceControls::setModWheelMode(int value)
{
    ParamValue& mode = mProgram[Param::ModWheelMode];
    const ModWheelModeChange change = storeModWheelMode(mode, value);
    if (change == ModWheelModeChange::None) {
        return;
    }
    showModWheelMode();
    if (change == ModWheelModeChange::Changed) {
        // Sends what the parameter now holds rather than the argument.
        sendController(kControllerModWheelMode, mode.value());
    }
}

void ChoiceControls::showModWheelMode()
{
    const uint8_t v = mProgram[Param::ModWheelMode].value();
    for (size_t i = 0; i < mModWheelBoxes.size(); ++i) {
        setCheckedQuietly(*mModWheelBoxes[i], (v & kModWheelRows[i].bit) != 0);
        mModWheelBoxes[i]->setHighlight(false);
    }
}

// Selects by stored value even when a parameter is unknown; code that wants an empty box passes -1
// to showIndex itself.
void ChoiceControls::showCombos()
{
    showIndex(*mOscillatorMode, mProgram[Param::OscillatorMode].value());
    showIndex(*mWaveform, mProgram[Param::Waveform].value());
    showIndex(*mDigitalFilterType, mProgram[Param::DigitalFilterType].value());
    showIndex(*mController3Mode, mProgram[Param::Controller3Mode].value());
}

// Rebuilds the list for modes 1 and 3, the two "Second Mode" entries, or with plain numbered names
// for the others. Row numbers mean the same waveform index in both lists.
void ChoiceControls::updateWaveformNames()
{
    if (!mNaming) {
        return;
    }
    {
        // Clearing and refilling move the current index, and the blocker keeps those moves from
        // being reported.
        const QSignalBlocker blocker(mWaveform);
        mWaveform->clear();
        const uint8_t mode = mProgram[Param::Controller3Mode].value();
        if (mode == 1 || mode == 3) {
            // The firmware type decides only the first name; the other three are the same for all
            // types.
            mWaveform->addItem(firmwareType() == 6 ? QStringLiteral("prime")
                                                   : QStringLiteral("bassdrum mode"));
            mWaveform->addItems({QStringLiteral("undevizesime"), QStringLiteral("quartvizesime"),
                                 QStringLiteral("clubvizesime")});
        } else {
            mWaveform->addItems({QStringLiteral("Waveform 1"), QStringLiteral("Waveform 2"),
                                 QStringLiteral("Waveform 3"), QStringLiteral("Waveform 4")});
        }
    }
    const ParamValue& waveform = mProgram[Param::Waveform];
    // The refill lost the selection, so it is restored from the program. An unknown waveform
    // leaves the box empty.
    showIndex(*mWaveform, waveform.isKnown() ? waveform.value() : -1);
    updateDrumLabels();
}

void ChoiceControls::updateDrumLabels()
{
    if (!mNaming) {
        return;
    }
    // The firmware type takes part in the decision, so this must also run after a firmware change,
    // when no parameter has reported anything. updateWaveformNames covers that by calling it.
    const DrumLabels wanted =
        mProgram.isDrumMode(firmwareType()) ? DrumLabels::Drum : DrumLabels::Normal;
    // The labels are rewritten and moved only when the mode flips. Resetting mDrumLabels to
    // Neither forces the next update.
    if (wanted == mDrumLabels) {
        return;
    }
    mDrumLabels = wanted;
    const bool drum = wanted == DrumLabels::Drum;
    // The controls beside the labels are named after them, for a screen reader.
    Accessibility::setLabelText(*mPwm1Label,
                                drum ? QStringLiteral("BD Timbre:") : QStringLiteral("PWM 1:"));
    Accessibility::setLabelText(*mPwm2Label,
                                drum ? QStringLiteral("BD Attack:") : QStringLiteral("PWM 2:"));
    mWaveDcOffset->setText(drum ? QStringLiteral("BD Rel. sound")
                                : QStringLiteral("Wave DC Offset"));
    Accessibility::setLabelText(*mPortamentoTimeLabel,
                                drum ? QStringLiteral("BD Rel.Time:") : QStringLiteral("Time:"));
    // In the units of the page the label stands on.
    DialogUnits(mPortamentoTimeLabel->parentWidget()->font())
        .place(*mPortamentoTimeLabel, drum ? kDrumReleaseTimeLabelRect : kPortamentoTimeLabelRect);
    mPortamentoTimeLabel->setAlignment(drum ? Qt::AlignRight | Qt::AlignVCenter
                                            : Qt::AlignLeft | Qt::AlignVCenter);
    // In drum mode the time label reads as the bass drum's release time, and the portamento switch
    // is hidden.
    mPortamento->setVisible(!drum);
}
