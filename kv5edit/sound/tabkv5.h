#pragma once
// The sound page: shows the playing program of the instrument and edits it live, copies,
// pastes, saves, loads and randomises programs, selects, stores and restores the 64
// programs, and runs the MIDI clock.
//
// The page lays out its template, binds the sliders, text boxes and check boxes of the plain
// parameters to the program, and keeps the history of edits and the comparison. Its parts
// run the rest: ChoiceControls the parameters picked from lists and bits, ProgramSelector
// the program number and the messages that select and store programs, ClockPanel the MIDI
// clock, ProgramClipboard and PresetFileAccess the clipboard and the files. Whatever touches
// several of them (selecting a program, Restore, Factory default, Paste, Load...) is
// coordinated here.
#include "midi/midireceivers.h"
#include "player/highresclock.h"
#include "sound/changelistener.h"
#include "sound/choicecontrols.h"
#include "sound/clockpanel.h"
#include "sound/controlbinding.h"
#include "sound/kv5data.h"
#include "sound/midiclockgenerator.h"
#include "sound/presetfileaccess.h"
#include "sound/programclipboard.h"
#include "sound/programselector.h"
#include "sound/programsnapshot.h"
#include "sound/randomprogram.h"

#include <QKeySequence>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class DlgBridge;
class MidiOutput;
class NoticeSink;
class OvBaseControl;
class PresetFileDialogs;
class QPushButton;
class QShortcut;
class SettingsStore;

class TabKV5 : public QWidget, public ChangeListener, public SoundPageLink
{
    Q_OBJECT
public:
    // Control ids of the page's template; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdOscillatorMode = 1006,
        kIdController3Mode = 1007,
        kIdUpDown = 1011,
        kIdProgram = 1012,
        kIdWaveform = 1013,
        kIdPortamento = 1017,
        kIdNotePriority = 1018,
        kIdAftertouch = 1019,
        kIdDigitalFilterType = 1043,
        kIdWaveDcOffset = 1048,
        kIdModWheelFirst = 1053,
        kIdStore = 1066,
        kIdRestore = 1067,
        kIdCopy = 1068,
        kIdPaste = 1069,
        kIdFactoryDefault = 1070,
        kIdSave = 1071,
        kIdLoad = 1072,
        kIdRandom = 1073,
        kIdMidiClock = 1076,
        kIdTempo = 1077,
        kIdPortamentoTimeLabel = 1086,
        kIdPwm1Label = 1093,
        kIdPwm2Label = 1094,
        kIdModWheelGroup = 1100,
        kIdTempoSlider = 1108,
        kIdCurrentClock = 1125,
        // Controls the template does not have: undo, redo and the comparison.
        kIdUndo = 1200,
        kIdRedo = 1201,
        kIdCompare = 1202,
    };
    static constexpr int kNoProgram = ProgramSelector::kNoProgram;
    static constexpr int kProgramCount = ProgramSelector::kProgramCount;
    static constexpr int kFirstUserProgram = ProgramSelector::kFirstUserProgram;
    static constexpr int kModWheelBoxCount = ChoiceControls::kModWheelBoxCount;

    using FirmwareTypeGetter = std::function<int()>;
    using OutputQuery = std::function<bool()>;

    // program is the current program, owned by the main window, which forwards its
    // notifications to this page. firmwareType tells the type of the image selected on the
    // setup page.
    TabKV5(KV5Data& program, MidiOutput& output, DlgBridge& bridge, SettingsStore& settings,
           NoticeSink& notices, FirmwareTypeGetter firmwareType, QWidget* parent = nullptr);
    ~TabKV5() override;

    // Where Save... and Load... ask for files; null gives the platform's dialogs.
    void setFileDialogs(PresetFileDialogs* dialogs);
    // Whether an output is open and whether a firmware upload runs; without them an output
    // counts as open and no upload as running.
    void setOutputState(OutputQuery anyOutputOpen, OutputQuery uploadRunning);

    // Once, after the device manager and the setup page are ready.
    void initPage();
    // When the window closes: stores the program number and the tempo.
    void closePage();
    // Another firmware image was selected on the setup page.
    void onFirmwareChanged();

    // Incoming MIDI, routed by the main window.
    void onControllerIn(int controller, int value) override;
    void selectProgram(int program) override;
    void onClockIn(int portNumber) override;
    void onClockSource(int source, uint32_t sequence) override;
    int currentProgram() const override { return mPrograms.current(); }
    void forgetProgram() override { mPrograms.forget(); }

    void onKnownChanged(const void* source, bool known) override;
    void onValueChanged(const ParamValue& source) override;

    // The name a preset of the playing sound is offered under: the preset it came from or was
    // saved as, else the program's ("Program 5").
    [[nodiscard]] QString suggestedPresetName() const;

    // The buttons.
    void copy();
    void paste();
    // False when nothing was saved (cancelled, or the file could not be written).
    bool save();
    // A preset holds every parameter: the sound can be saved once all are known.
    [[nodiscard]] bool canSave() const { return mProgram.isAllKnown(); }
    void load();
    void random();
    void store();
    void restore();
    void factoryDefault();

    // Copies every known parameter of source into the current program and sends it.
    void applyProgram(const KV5Data& source);

    // Every change of the program from the page, an incoming controller, Random, Paste,
    // Load and Factory default is a step; undoing one sends what the page would send for the
    // values it brings back, in the order of Paste. Selecting another program (the box, its
    // arrows, a program change from MIDI) is a step too: undone, the program before is
    // selected again and the edited sound sent back into it. Programs stepped through quickly
    // are one step.
    void undo();
    void redo();
    [[nodiscard]] bool canUndo() const { return mHistory.canUndo(); }
    [[nodiscard]] bool canRedo() const { return mHistory.canRedo(); }
    // A/B: the program as stored (selected, stored, loaded or saved) against the edited one;
    // each switch sends the difference. Any edit while comparing first goes back to the
    // edited sound.
    void setComparing(bool on);
    void toggleComparing();
    // The keys of undo, redo and the comparison. The page takes them while the focus is in
    // it, unless a window takes them for all its controls (leaveKeysToWindow).
    [[nodiscard]] static const std::array<QKeySequence, 1>& undoKeys();
    [[nodiscard]] static const std::array<QKeySequence, 2>& redoKeys();
    [[nodiscard]] static const std::array<QKeySequence, 2>& compareKeys();
    void leaveKeysToWindow();
    [[nodiscard]] bool isComparing() const { return mComparing; }
    // The preset file the sound was loaded from or saved to last; empty when none.
    [[nodiscard]] QString presetName() const;
    // A preset file was renamed (to newPath) or deleted (newPath empty): the sound's name, and
    // the names the history keeps, follow it.
    void presetFileMoved(const QString& oldPath, const QString& newPath);
    // The program differs from the one stored, loaded or saved.
    [[nodiscard]] bool hasUnsavedEdits() const;
    // Load... and Save... with a file already chosen; a file that is no preset is told in a
    // notice and changes nothing. mergeKey joins quick loads (a browser stepped through) into
    // one step.
    bool loadPresetFile(const QString& path, int mergeKey = ProgramHistory::kNoMerge);
    bool savePresetFile(const QString& path);

    void setClockSource(ClockSource s);

    [[nodiscard]] const MidiClockGenerator& midiClock() const { return mClock.generator(); }
    [[nodiscard]] const KV5Data& internalClipboard() const { return mClipboard.contents(); }

signals:
    // The undo history, the comparison, the preset's name or its unsaved state changed.
    void editStateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SliderSet;
    struct CheckSet;

    void createControls();
    void connectControls();
    void createChain();
    void createEditControls();
    void setToolTips();

    // An edit of the program: a comparison ends on the edited side first, and the change is
    // recorded as a step when the outermost edit ends.
    void beginEdit();
    void endEdit(int mergeKey, bool forceMerge = false);
    template <typename Action> void edit(int mergeKey, Action&& action)
    {
        beginEdit();
        action();
        endEdit(mergeKey);
    }
    // A new start of the history (the window opens).
    void resetHistory();
    // Another start within the history: another program selected, a preset loaded.
    void startAnew(const std::string& presetPath, int mergeKey);
    // Brings back a state of the history: the program it belongs to first, if it is another
    // one, then its values.
    void bringBack(const ProgramSnapshot& state);
    // Brings the program to target, sending what differs (reloadStored: a parameter that target
    // does not know is heard by selecting the stored program again first).
    void restoreProgram(const ProgramSnapshot& target, bool reloadStored);
    void forgetParam(Param p);
    void showEditState();
    void applyIncomingController(int controller, int value);
    // Merge keys of the steps: a control's id, or this plus the controller number of an
    // incoming controller.
    static constexpr int kIncomingControllerKey = 100000;
    static constexpr int kProgramChangeKey = 99999;

    [[nodiscard]] bool anyOutputOpen() const;
    [[nodiscard]] bool uploadRunning() const;
    [[nodiscard]] int firmwareType() const;

    // Stores factory program number (0..31) of the current firmware type into the program
    // and shows it; nothing is sent.
    void loadFactoryProgram(int number);
    [[nodiscard]] uint64_t now();

    KV5Data& mProgram;
    MidiOutput& mOutput;
    FirmwareTypeGetter mFirmwareType;
    OutputQuery mAnyOutputOpen;
    OutputQuery mUploadRunning;
    PresetFileAccess mFiles;

    ProgramClipboard mClipboard;
    std::unique_ptr<ControlBinding> mChain;
    RandomSource mRandom;
    ProgramHistory mHistory;
    int mEditDepth = 0;
    // A program is selected again by undo or redo: no new start.
    bool mBringingBack = false;
    bool mComparing = false;

    // The page's steady clock: the MIDI clock counts in its microseconds, and the history
    // joins quick changes of one control by it.
    HighResClock mTime;
    ProgramSelector mPrograms;
    ChoiceControls mChoices;
    ClockPanel mClock;

    std::vector<OvBaseControl*> mColouredControls;
    std::vector<std::unique_ptr<SliderSet>> mSliders;
    std::vector<std::unique_ptr<CheckSet>> mChecks;
    QPushButton* mSave = nullptr;
    QPushButton* mUndo = nullptr;
    QPushButton* mRedo = nullptr;
    QPushButton* mCompare = nullptr;
    std::vector<QShortcut*> mShortcuts;
};
