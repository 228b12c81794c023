/*
 * Chooses the instrument's program and sends the MIDI messages for selecting, storing and
 * resetting, with a pause after each. Numbers run from 0 inside and from 1 in the box. The box and
 * the up-down control only lead to programChosen(); mNumber changes in select() and
 * resetInstrument(). The modified flag links select() and store(): leaving an edited user program
 * resets the instrument, and storing clears the flag.
 */
#include "sound/programselector.h"

#include "common/typednumber.h"
#include "midi/dlgbridge.h"
#include "midi/midimessage.h"
#include "midi/midioutput.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "sound/kv5data.h"
#include "widgets/updownctrl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

constexpr int kSystemReset = 0xFF;
constexpr int kProgramChange = 0xC0;
constexpr int kWaitAfterReset = 500;
constexpr int kWaitAfterProgramChange = 100;
constexpr int kWaitInStore = 200;
constexpr int kWaitInRestore = 1000;

} // namespace

ProgramSelector::ProgramSelector(KV5Data& program, MidiOutput& output, DlgBridge& bridge,
                                 SettingsStore& settings, OutputQuery anyOutputOpen)
    : mProgram(program), mOutput(output), mBridge(bridge), mSettings(settings),
      mAnyOutputOpen(std::move(anyOutputOpen))
{
}

void ProgramSelector::attach(const Controls& controls)
{
    mProgramBox = controls.program;
    mUpDown = controls.upDown;
    mStore = controls.store;
    connect(mProgramBox, &QLineEdit::editingFinished, this, &ProgramSelector::commitProgramBox);
    connect(mUpDown, &UpDownCtrl::stepped, this, &ProgramSelector::programChosen);
}

bool ProgramSelector::isUserProgram(int program)
{
    return program >= kFirstUserProgram && program < kProgramCount;
}

// Returns the number as stored, without selecting it; select() turns away one that is out of
// range. Signals are blocked so that setting the range is not taken for a choice.
int ProgramSelector::readStoredProgram()
{
    const int stored = mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kProgram, 1);
    const QSignalBlocker blocker(mUpDown);
    mUpDown->setRange(0, kProgramCount - 1);
    return stored;
}

void ProgramSelector::writeStoredProgram()
{
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kProgram, mNumber);
}

void ProgramSelector::send(int status, int data1, int data2)
{
    mOutput.sendToOutputs(status, data1, data2);
}

// Without a query the outputs count as open.
bool ProgramSelector::anyOutputOpen() const
{
    return !mAnyOutputOpen || mAnyOutputOpen();
}

bool ProgramSelector::select(int program)
{
    if (program < 0 || program >= kProgramCount || program == mNumber) {
        return false;
    }
    // Leaving an edited user program: the instrument forgets the edit only after a reset.
    if (isUserProgram(mNumber) && mProgram.isModified() && anyOutputOpen()) {
        // This has to come before mNumber changes, since the test asks about the program being
        // left.
        send(kSystemReset, kNoDataByte, kNoDataByte);
        mOutput.pause(kWaitAfterReset);
    }
    mNumber = program;
    mBridge.allNotesOff();
    send(kProgramChange, program, kNoDataByte);
    mOutput.pause(kWaitAfterProgramChange);
    mStore->setEnabled(isUserProgram(program));
    return true;
}

void ProgramSelector::showNumber()
{
    const QSignalBlocker boxBlocker(mProgramBox);
    mProgramBox->setText(QString::number(mNumber + 1));
    const QSignalBlocker upDownBlocker(mUpDown);
    mUpDown->setValue(mNumber);
}

void ProgramSelector::commitProgramBox()
{
    // "6" asks for program 5, while "0" is out of range and puts the current number back in the
    // box.
    const int number = leadingNumber(mProgramBox->text().toStdString());
    if (number >= 1 && number <= kProgramCount) {
        emit programChosen(number - 1);
    } else {
        showNumber();
    }
}

bool ProgramSelector::canStore() const
{
    return anyOutputOpen() && isUserProgram(mNumber);
}

void ProgramSelector::store()
{
    // The instrument stores the playing sound when its own program is selected again.
    send(kProgramChange, 0, kNoDataByte);
    mOutput.pause(kWaitInStore);
    send(kProgramChange, mNumber, kNoDataByte);
    mOutput.pause(kWaitInStore);
    // Without this, a later select() would reset the instrument for an edit that is already
    // stored.
    mProgram.clearModified();
}

int ProgramSelector::resetInstrument()
{
    const int remembered = mNumber;
    // With no current program, select() accepts the remembered number again instead of ignoring it
    // as unchanged.
    mNumber = kNoProgram;
    send(kSystemReset, kNoDataByte, kNoDataByte);
    mOutput.pause(kWaitInRestore);
    return remembered;
}

// Sends the messages itself because select() ignores the number that is already current.
void ProgramSelector::reloadStoredProgram()
{
    // As Restore sends it, without touching the editor's copy of the program.
    send(kSystemReset, kNoDataByte, kNoDataByte);
    mOutput.pause(kWaitInRestore);
    mBridge.allNotesOff();
    send(kProgramChange, mNumber, kNoDataByte);
    mOutput.pause(kWaitAfterProgramChange);
}
