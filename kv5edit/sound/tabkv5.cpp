#include "sound/tabkv5.h"

#include "sound/bindingadapters.h"
#include "sound/factorybanks.h"
#include "sound/kv5controllers.h"
#include "sound/quietcontrols.h"
#include "sound/tabkv5layout.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ovbasecontrol.h"

#include "ovcore/debug.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <functional>

namespace {

constexpr int kControllerBothPulseWidths = 10;
constexpr int kControllerPwm1 = controllerOf(Param::Pwm1);
constexpr int kControllerPwm2 = controllerOf(Param::Pwm2);

} // namespace

TabKV5::TabKV5(KV5Data& program, MidiOutput& output, DlgBridge& bridge, SettingsStore& settings,
               NoticeSink& notices, FirmwareTypeGetter firmwareType, QWidget* parent)
    : QWidget(parent), mProgram(program), mOutput(output), mFirmwareType(std::move(firmwareType)),
      mFiles(*this, settings, notices), mRandom(RandomSource::seedForThisRun()),
      mPrograms(program, output, bridge, settings, [this] { return anyOutputOpen(); }),
      mChoices(
          program, output, [this] { return this->firmwareType(); },
          [this](int mergeKey, const std::function<void()>& change) { edit(mergeKey, change); }),
      mClock(output, settings, mTime, [this] { return uploadRunning(); })
{
    createControls();
    createEditControls();
    connectControls();
    setToolTips();
}

TabKV5::~TabKV5()
{
    // The controls outlive this object's members; nothing they signal while they are taken
    // apart (a text box losing the focus) may reach the page. The parts of the page take
    // their own connections with them.
    for (QObject* child : children()) {
        child->disconnect(this);
    }
    // The chain holds the adapters of the controls; it goes first.
    mChain.reset();
}

void TabKV5::setFileDialogs(PresetFileDialogs* dialogs)
{
    mFiles.setDialogs(dialogs);
}

void TabKV5::setOutputState(OutputQuery anyOutputOpen, OutputQuery uploadRunning)
{
    mAnyOutputOpen = std::move(anyOutputOpen);
    mUploadRunning = std::move(uploadRunning);
}

void TabKV5::connectControls()
{
    auto onClick = [this](int id, auto handler) {
        auto* b = findChild<QPushButton*>(DialogUnits::controlName(id));
        connect(b, &QPushButton::clicked, this, handler);
    };
    onClick(kIdStore, &TabKV5::store);
    onClick(kIdRestore, &TabKV5::restore);
    onClick(kIdCopy, &TabKV5::copy);
    onClick(kIdPaste, &TabKV5::paste);
    onClick(kIdSave, &TabKV5::save);
    onClick(kIdLoad, &TabKV5::load);
    onClick(kIdFactoryDefault, &TabKV5::factoryDefault);
    onClick(kIdRandom, &TabKV5::random);

    for (const auto& set : mSliders) {
        SliderPosition* position = &set->position;
        OCSliderCtrl* slider = set->slider;
        const int key = set->row->sliderId;
        connect(slider, &QSlider::valueChanged, this, [this, position, slider, key] {
            if (!mChain) {
                return;
            }
            // Going back to the edited sound shows its value; the user's move still counts.
            const int moved = slider->value();
            beginEdit();
            if (slider->value() != moved) {
                const QSignalBlocker blocker(slider);
                slider->setValue(moved);
            }
            mChain->onSliderMoved(*position);
            // A drag is one step, however long it takes.
            endEdit(key, slider->isSliderDown());
        });
        connect(slider, &QSlider::sliderPressed, this, [this] { mHistory.seal(); });
    }
    for (const auto& set : mChecks) {
        const int controller = paramInfo(set->row->param).controller;
        OCheckBox* box = set->box;
        connect(box, &QCheckBox::clicked, this, [this, controller, box](bool checked) {
            if (!mChain) {
                return;
            }
            beginEdit();
            setCheckedQuietly(*box, checked);
            mChain->onCheckClicked(controller);
            endEdit(box->objectName().mid(3).toInt());
        });
    }
    connect(&mPrograms, &ProgramSelector::programChosen, this, &TabKV5::selectProgram);
}

void TabKV5::initPage()
{
    applyDialogBackground(*this);
    for (OvBaseControl* control : mColouredControls) {
        applyDialogColours(*control);
    }

    const int storedProgram = mPrograms.readStoredProgram();
    mClock.readTempo();
    // The stored values as they are; the binding chain shows the known state further on.
    mChoices.showStartValues();
    createChain();
    mClock.start();
    mClipboard.clear();
    selectProgram(storedProgram);
    mChoices.startNaming();
    // The start values are where the history begins, also when no program was selected.
    resetHistory();
}

void TabKV5::createChain()
{
    for (const auto& set : mSliders) {
        ParamValue& param = mProgram[set->row->param];
        const int controller = paramInfo(set->row->param).controller;
        if (!mChain) {
            mChain = std::make_unique<ControlBinding>(&mOutput, set->position, set->text, param,
                                                      controller);
        } else {
            mChain->appendSlider(set->position, set->text, param, controller);
        }
    }
    for (const auto& set : mChecks) {
        mChain->appendCheck(set->state, mProgram[set->row->param],
                            paramInfo(set->row->param).controller);
    }
    mChain->updateControls();
}

void TabKV5::closePage()
{
    mClock.close();
    mPrograms.writeStoredProgram();
    mChain.reset();
}

void TabKV5::onFirmwareChanged()
{
    mChoices.updateWaveformNames();
}

void TabKV5::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Neither closes the window nor presses a button.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------
// What the page asks of the window

bool TabKV5::anyOutputOpen() const
{
    return !mAnyOutputOpen || mAnyOutputOpen();
}

bool TabKV5::uploadRunning() const
{
    return mUploadRunning && mUploadRunning();
}

int TabKV5::firmwareType() const
{
    return mFirmwareType ? mFirmwareType() : 0;
}

// ---------------------------------------------------------------------------------------
// Notifications and incoming controllers

void TabKV5::onKnownChanged(const void* source, bool known)
{
    if (source == &mProgram) {
        mSave->setEnabled(known);
    }
}

void TabKV5::onValueChanged(const ParamValue& source)
{
    mChoices.onValueChanged(source);
}

void TabKV5::onControllerIn(int controller, int value)
{
    if (!mChain) {
        return;
    }
    // A knob turned on a keyboard sends a stream of values: they join into one step.
    beginEdit();
    applyIncomingController(controller, value);
    endEdit(kIncomingControllerKey + primaryController(controller));
}

void TabKV5::applyIncomingController(int controller, int value)
{
    int c = controller;
    const int v = value;
    for (;;) {
        if (mChain->applyController(c, v)) {
            return;
        }
        if (c == kControllerBothPulseWidths) {
            mChain->applyController(kControllerPwm1, v);
            mChain->applyController(kControllerPwm2, v);
            return;
        }
        if (mChoices.applyController(c, v)) {
            return;
        }
        const int primary = primaryController(c);
        if (primary == c) {
            return;
        }
        c = primary;
    }
}

// ---------------------------------------------------------------------------------------
// Whole programs

void TabKV5::applyProgram(const KV5Data& source)
{
    if (!mChain) {
        return;
    }
    for (Param p : kPlainProgramOrder) {
        mChain->copyFrom(source[p], paramInfo(p).controller);
    }
    mChoices.applyFrom(source);
}

void TabKV5::copy()
{
    mClipboard.copy(mProgram);
}

void TabKV5::paste()
{
    edit(ProgramHistory::kNoMerge, [this] { applyProgram(mClipboard.contents()); });
}

bool TabKV5::save()
{
    const QString path = mFiles.chooseSaveFile(suggestedPresetName());
    if (path.isEmpty()) {
        return false;
    }
    return savePresetFile(path);
}

QString TabKV5::suggestedPresetName() const
{
    if (const QString name = presetName(); !name.isEmpty()) {
        return name;
    }
    const int number = mPrograms.current();
    return number < kProgramCount ? QStringLiteral("Program %1").arg(number + 1)
                                  : QStringLiteral("Preset");
}

bool TabKV5::savePresetFile(const QString& path)
{
    if (!mFiles.write(path, mProgram)) {
        return false;
    }
    mHistory.markClean(
        ProgramOrigin{mPrograms.current(), QFileInfo(path).absoluteFilePath().toStdString()});
    emit editStateChanged();
    return true;
}

void TabKV5::load()
{
    const QString path = mFiles.chooseOpenFile();
    if (path.isEmpty()) {
        return;
    }
    (void)loadPresetFile(path);
}

bool TabKV5::loadPresetFile(const QString& path, int mergeKey)
{
    KV5Data loaded;
    loaded.initialize(nullptr);
    if (!mFiles.read(path, loaded)) {
        return false;
    }
    beginEdit();
    applyProgram(loaded);
    // The program as loaded is what a comparison plays against, and its file names it; undone,
    // the sound, name and clean point from before come back.
    --mEditDepth;
    startAnew(QFileInfo(path).absoluteFilePath().toStdString(), mergeKey);
    return true;
}

void TabKV5::random()
{
    KV5Data program;
    makeRandomProgram([this] { return mRandom(); }, program);
    edit(ProgramHistory::kNoMerge, [&] { applyProgram(program); });
}

// ---------------------------------------------------------------------------------------
// Programs

void TabKV5::selectProgram(int program)
{
    const bool selects = mPrograms.select(program);
    if (selects) {
        if (!ProgramSelector::isUserProgram(program)) {
            loadFactoryProgram(program);
        } else if (mChain) {
            // The editor cannot know what a user program holds.
            mChain->forget(ControlBinding::kAll);
            mChoices.forgetForUserProgram();
        }
    }
    mPrograms.showNumber();
    mProgram.clearModified();
    // Another program, or the same one selected anew: a new start, and a step that Undo takes
    // back to the sound edited before.
    if (selects && mEditDepth == 0 && !mBringingBack) {
        startAnew({}, kProgramChangeKey);
    }
}

void TabKV5::loadFactoryProgram(int number)
{
    if (number < 0 || number >= kFirstUserProgram) {
        return;
    }
    FactoryPreset preset;
    if (!getFactoryPreset(firmwareType(), number, preset)) {
        Debug::print("no factory preset %d for firmware type %d\n", number, firmwareType());
    }
    decodeFactoryPreset(preset, mProgram);
    mChoices.showAll();
    if (mChain) {
        mChain->refresh(ControlBinding::kAll);
    }
}

void TabKV5::store()
{
    if (!mPrograms.canStore()) {
        return;
    }
    // What is stored is the edited sound, not the one compared against.
    setComparing(false);
    mPrograms.store();
    mHistory.markClean();
    emit editStateChanged();
}

void TabKV5::restore()
{
    // A step of its own: undoing it sends the edits again.
    beginEdit();
    const int remembered = mPrograms.resetInstrument();
    selectProgram(remembered);
    endEdit(ProgramHistory::kNoMerge);
    // The program is as stored again.
    mHistory.markClean(ProgramOrigin{mPrograms.current(), {}});
    emit editStateChanged();
}

void TabKV5::factoryDefault()
{
    const int number = mPrograms.current();
    if (!ProgramSelector::isUserProgram(number)) {
        restore();
        return;
    }
    beginEdit();
    KV5Data kept;
    kept.initialize(nullptr);
    kept = mClipboard.contents();
    // The factory program at the same place among the factory programs.
    loadFactoryProgram(number - kFirstUserProgram);
    copy();
    paste();
    mClipboard.restore(kept);
    endEdit(ProgramHistory::kNoMerge);
}

// ---------------------------------------------------------------------------------------
// Time and the MIDI clock

uint64_t TabKV5::now()
{
    return mTime.elapsedMicroseconds(false);
}

void TabKV5::setClockSource(ClockSource s)
{
    mClock.setSource(s);
}

void TabKV5::onClockIn(int portNumber)
{
    mClock.onClockIn(portNumber);
}

void TabKV5::onClockSource(int source, uint32_t sequence)
{
    mClock.onLaneSource(static_cast<ClockSource>(source), sequence);
}
