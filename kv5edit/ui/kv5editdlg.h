#pragma once
// The editor's only window: the page area with its tabs above, the performance strip below
// (on-screen keyboard, velocity, modulation wheel, test songs and recorder). Every note is
// started and ended here, so that the keys, the recorder and both outputs always agree.
#include "mapping/controllermap.h"
#include "midi/midiclock.h"
#include "midi/mididevicemanager.h"
#include "midi/midinoticebox.h"
#include "midi/midioutput.h"
#include "midi/midireceivers.h"
#include "player/songcontrol.h"
#include "sound/changelistener.h"
#include "sound/kv5data.h"
#include "midi/dlgbridge.h"
#include "ui/noticequeue.h"
#include "common/noticesink.h"
#include "ui/pianokeyboard.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class ActivityLight;
class OCheckBox;
class OCSliderCtrl;
class OCTabCtrl;
class PcKeyboardFilter;
class PianoKeyboardView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class SettingsStore;
class MidiPlatform;
class MidiRouter;
class MidiTransportDriver;
class TabKV5;
class TabSettings;
class TabMapping;
class TabTalk;
class PresetBrowser;
class RecordingStore;
class QToolButton;
struct FirmwareEntry;

class CKV5EditDlg : public QDialog,
                    public ChangeListener,
                    public DlgBridge,
                    public NoticeSink,
                    public VelocityOverride,
                    public ModulationWheel
{
    Q_OBJECT
public:
    // Control ids of the window's template; each control's objectName is "ctl<id>".
    enum ControlId {
        kIdTabs = 1109,
        kIdActivateKeyboard = 1014,
        kIdAllNotesOff = 1075,
        kIdVelocityLabel = 1106,
        kIdVelocityEdit = 1008,
        kIdVelocitySlider = 1007,
        kIdUseForMidiIn = 1114,
        kIdModulationLabel = 1101,
        kIdModulationEdit = 1010,
        kIdModulationSlider = 1009,
        kIdTestLabel = 1102,
        kIdSongList = 1060,
        kIdStart = 1062,
        kIdPause = 1065,
        kIdRecord = 1074,
        kIdTempoLabel = 1103,
        kIdTempoEdit = 1064,
        kIdTempoSlider = 1063,
        // Output 1's activity light in the strip (not in the template).
        kIdOutput1Light = 1154,
        // Controls the template does not have: the keyboard's octave.
        kIdOctaveDown = 1210,
        kIdOctaveLabel = 1211,
        kIdOctaveUp = 1212,
    };
    static constexpr int kTabCount = 5;
    // Pages in the order of their tabs.
    static constexpr int kSoundPage = 0;
    static constexpr int kSetupPage = 1;
    static constexpr int kMappingPage = 2;
    static constexpr int kSpeechPage = 3;
    static constexpr int kLibraryPage = 4;
    static constexpr int kNoController = -1;

    // platform: the MIDI system the editor talks through; without one the editor runs with
    // empty device lists.
    explicit CKV5EditDlg(SettingsStore& settings, MidiPlatform* platform = nullptr,
                         QWidget* parent = nullptr);
    ~CKV5EditDlg() override;

    // Where messages for the instrument go (the device manager; a recorder in tests).
    void setOutput(MidiOutput* output) { mOutput = output; }
    // The output as the pages see it: it follows setOutput.
    MidiOutput& output() { return mOutputLink; }

    // DlgBridge
    void noteOn(int note, int velocity, bool& changed) override;
    void noteOff(int note, int velocity, bool& changed) override;
    void allNotesOff() override;
    void repaint() override;
    void noteOnAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed) override;
    void noteOffAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed) override;
    void notePlayed(bool on, int note, int velocity, uint64_t microseconds,
                    bool& changed) override;
    void releaseAllNotes() override;
    void cancelTimedNotes() override;

    // ChangeListener: the current program's notifications go on to the sound page.
    void onKnownChanged(const void* source, bool known) override;
    void onValueChanged(const ParamValue& source) override;

    // VelocityOverride and ModulationWheel, for incoming MIDI.
    bool useForMidiIn() const override { return mOverwriteVelocity; }
    void setBoundedValue(int value) override;

    // NoticeSink: a line beside the tabs, each notice for a few seconds, one after another.
    void showNotice(const std::string& text) override;
    QString noticeText() const;
    // The shown notice has had its time: the next one follows. The notice timer calls it;
    // public for tests, which cannot wait for the timer.
    void noticeTimeUp();

    void switchPage(int index);
    int currentPageIndex() const { return mCurrentPage; }

    // The value family: a byte 0..127 kept in field, shown in an edit box and a slider, and
    // sent as controller c (kNoController: not sent).
    void setBoundedValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int v, int c, int lo,
                         int hi);
    using ModulationWheel::setBoundedValue;
    void takeEditValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo, int hi);
    void takeSliderValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo, int hi);

    int velocity() const override { return mVelocity; }
    int modulation() const { return mModulation; }
    int tempo() const { return mTempo; }
    bool overwriteVelocity() const { return mOverwriteVelocity; }
    bool isKeyPressed(int k) const { return mKeys.isPressed(k); }
    PianoKeyboard& keys() { return mKeys; }
    SongControl& songs() { return mSongs; }
    ControllerMap& controllerMap() { return mControllerMap; }
    TabMapping& mappingPage() { return *mMappingPage; }
    TabTalk& speechPage() { return *mSpeechPage; }
    TabKV5& soundPage() { return *mSoundPage; }
    TabSettings& setupPage() { return *mSetupPage; }
    PresetBrowser& libraryPage() { return *mLibraryPage; }

    // The on-screen keyboard by octaves (Page Up and Page Down while it has the focus).
    void shiftOctave(int octaves);
    // Recordings of the song list: kept in the data folder, exported and imported as
    // Standard MIDI Files, deleted after asking. Each tells what went wrong in a notice.
    [[nodiscard]] static QString recordingsFolder();
    bool exportRecording(int item, const QString& path);
    bool importRecording(const QString& path);
    bool deleteRecording(int item);
    // Answers the delete question in tests; the desktop's message box otherwise.
    void setConfirm(std::function<bool(const QString&)> confirm) { mConfirm = std::move(confirm); }
    // Where the user's own firmware images are looked for.
    static QString firmwareFolder();
    KV5Data& currentProgram() { return mProgram; }
    MidiDeviceManager& deviceManager() { return *mDevices; }
    // The firmware the setup page's list shows (a dropped file does not change it); none
    // before one is chosen.
    const FirmwareEntry* selectedFirmwareEntry() const;
    int firmwareType() const;

    // Stops playback and recording, silences the instrument; the upload itself follows.
    void stopForFirmwareUpload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void createControls();
    void createTransport();
    void showAbout();
    // Whether a right click there is one on the window's background (no control).
    bool isBackground(const QWidget* widget) const;
    void initialise();
    void takeTempoFromEdit();
    void showSongControls();
    void onStart();
    void onPause();
    void onRecord();
    void onSongTimer();
    void takeTempoFromSlider();
    void showTempo();
    void send(int status, int data1, int data2);
    // One note on or off: keys, held notes, recorder, and (sendIt) the outputs, due at a time
    // or now (0); earlier: how long ago it was played.
    void playNote(bool on, int note, int velocity, uint64_t due, uint64_t earlier, bool sendIt,
                  bool& changed);
    void recordEvent(bool taken);
    void showCurrentNotice();
    void showTitle();
    void showOctave();
    void loadRecordings();
    void keepRecording(int item);
    void showRecordingMenu(const QPoint& at);
    [[nodiscard]] bool confirm(const QString& question);

    // Forwards the pages' messages and pauses to whatever output the window has now.
    class OutputLink : public MidiOutput
    {
    public:
        explicit OutputLink(MidiOutput*& target) : mTarget(target) {}
        bool sendToOutputs(int status, int data1, int data2) override
        {
            return mTarget != nullptr && mTarget->sendToOutputs(status, data1, data2);
        }
        void pause(int milliseconds) override
        {
            if (mTarget != nullptr)
                mTarget->pause(milliseconds);
        }
        bool sendNoteToOutputs(int status, int note, int velocity, uint64_t due) override
        {
            return mTarget != nullptr && mTarget->sendNoteToOutputs(status, note, velocity, due);
        }
        void cancelSongNotes() override
        {
            if (mTarget != nullptr)
                mTarget->cancelSongNotes();
        }
        uint64_t timedLeadMicroseconds() const override
        {
            return mTarget != nullptr ? mTarget->timedLeadMicroseconds() : 0;
        }
        uint64_t timedNowMicroseconds() const override
        {
            return mTarget != nullptr ? mTarget->timedNowMicroseconds() : 0;
        }
        void releaseHeldNotes() override
        {
            if (mTarget != nullptr)
                mTarget->releaseHeldNotes();
        }
        MidiLane* lane() override { return mTarget != nullptr ? mTarget->lane() : nullptr; }

    private:
        MidiOutput*& mTarget;
    };

    SettingsStore& mSettings;
    KV5Data mProgram;

    // The MIDI transport, in the order it is built; it is taken apart in reverse in the
    // destructor, before the pages and controls it talks to.
    std::unique_ptr<MidiPlatform> mOwnedPlatform;
    MidiPlatform& mPlatform;
    SteadyMidiClock mClock;
    std::unique_ptr<MidiDeviceManager> mDevices;
    std::unique_ptr<MidiRouter> mRouter;
    std::unique_ptr<MidiNoticeBox> mNoticeBox;
    std::unique_ptr<MidiTransportDriver> mDriver;

    MidiOutput* mOutput = nullptr;
    OutputLink mOutputLink{mOutput};

    std::array<int, 128> mHeldNotes{};
    ControllerMap mControllerMap;
    PianoKeyboard mKeys{*this};
    SongControl mSongs;
    uint8_t mVelocity = 127;
    uint8_t mModulation = 255;
    int mTempo = 100;
    bool mOverwriteVelocity = false;
    bool mInitialised = false;
    bool mClosed = false;
    bool mRecorderFullShown = false;
    bool mTabKeyPressed = false;

    std::array<QWidget*, kTabCount> mPages{};
    TabMapping* mMappingPage = nullptr;
    TabTalk* mSpeechPage = nullptr;
    TabKV5* mSoundPage = nullptr;
    // Created first: the device manager is built with its device and channel lists.
    TabSettings* mSetupPage = nullptr;
    PresetBrowser* mLibraryPage = nullptr;
    int mCurrentPage = -1;
    std::unique_ptr<RecordingStore> mRecordings;
    std::function<bool(const QString&)> mConfirm;
    QToolButton* mOctaveDown = nullptr;
    QToolButton* mOctaveUp = nullptr;
    QLabel* mOctaveLabel = nullptr;

    OCTabCtrl* mTabs = nullptr;
    OCheckBox* mActivateKeyboard = nullptr;
    QPushButton* mAllNotesOff = nullptr;
    QLineEdit* mVelocityEdit = nullptr;
    QSlider* mVelocitySlider = nullptr;
    OCheckBox* mUseForMidiIn = nullptr;
    QLineEdit* mModulationEdit = nullptr;
    QSlider* mModulationSlider = nullptr;
    QComboBox* mSongList = nullptr;
    QPushButton* mStart = nullptr;
    QPushButton* mPause = nullptr;
    QPushButton* mRecord = nullptr;
    QLineEdit* mTempoEdit = nullptr;
    QSlider* mTempoSlider = nullptr;
    QLabel* mNotice = nullptr;
    QTimer* mNoticeTimer = nullptr;
    NoticeQueue mNotices;
    QTimer* mSongTimer = nullptr;
    QTimer* mActivityTimer = nullptr;
    ActivityLight* mOutput1Light = nullptr;
    PianoKeyboardView* mKeyboardView = nullptr;
    std::unique_ptr<PcKeyboardFilter> mKeyboardFilter;
};
