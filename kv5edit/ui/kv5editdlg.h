#pragma once
// The editor's only window: the page area with its tabs above, the performance strip below
// (on-screen keyboard, velocity, modulation wheel, test songs and recorder). Every note is
// started and ended here, so that the keys, the recorder and both outputs always agree. The
// window builds and coordinates; the strip's controls are a PerformanceStrip, the song
// buttons a SongPanel.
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
#include "ui/performancestrip.h"
#include "ui/pianokeyboard.h"
#include "ui/songpanel.h"

#include <QDialog>
#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class OCheckBox;
class OCTabCtrl;
class NoticeLine;
class PcKeyboardFilter;
class PianoKeyboardView;
class QScrollArea;
class QShortcut;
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
        kIdAllNotesOff = PerformanceStrip::kIdAllNotesOff,
        kIdVelocityLabel = PerformanceStrip::kIdVelocityLabel,
        kIdVelocityEdit = PerformanceStrip::kIdVelocityEdit,
        kIdVelocitySlider = PerformanceStrip::kIdVelocitySlider,
        kIdUseForMidiIn = PerformanceStrip::kIdUseForMidiIn,
        kIdModulationLabel = PerformanceStrip::kIdModulationLabel,
        kIdModulationEdit = PerformanceStrip::kIdModulationEdit,
        kIdModulationSlider = PerformanceStrip::kIdModulationSlider,
        kIdTestLabel = SongPanel::kIdTestLabel,
        kIdSongList = SongPanel::kIdSongList,
        kIdStart = SongPanel::kIdStart,
        kIdPause = SongPanel::kIdPause,
        kIdRecord = SongPanel::kIdRecord,
        kIdTempoLabel = SongPanel::kIdTempoLabel,
        kIdTempoEdit = SongPanel::kIdTempoEdit,
        kIdTempoSlider = SongPanel::kIdTempoSlider,
        kIdRecordings = SongPanel::kIdRecordings,
        // Output 1's activity light in the strip (not in the template).
        kIdOutput1Light = PerformanceStrip::kIdOutput1Light,
        // Controls the template does not have: the keyboard's octave.
        kIdOctaveDown = PerformanceStrip::kIdOctaveDown,
        kIdOctaveLabel = PerformanceStrip::kIdOctaveLabel,
        kIdOctaveUp = PerformanceStrip::kIdOctaveUp,
    };
    static constexpr int kTabCount = 5;
    // Pages in the order of their tabs.
    static constexpr int kSoundPage = 0;
    static constexpr int kSetupPage = 1;
    static constexpr int kMappingPage = 2;
    static constexpr int kSpeechPage = 3;
    static constexpr int kLibraryPage = 4;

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
    bool useForMidiIn() const override { return mStrip->overwriteVelocity(); }
    void setBoundedValue(int value) override;

    // NoticeSink: a line beside the tabs, each notice for a few seconds, one after another.
    void showNotice(const std::string& text) override;
    void showNoticeAbout(const std::string& subject, const std::string& text) override;
    QString noticeText() const;
    // The shown notice has had its time: the next one follows. The notice timer calls it;
    // public for tests, which cannot wait for the timer.
    void noticeTimeUp();

    void switchPage(int index);
    // The area that holds the template's controls at their natural size, scrolled in the
    // window; the keys' rectangles are in its coordinates.
    [[nodiscard]] QWidget& content() { return *mContent; }
    int currentPageIndex() const { return mCurrentPage; }

    int velocity() const override { return mStrip->velocity(); }
    int modulation() const { return mStrip->modulation(); }
    int tempo() const { return mSongPanel->tempo(); }
    bool overwriteVelocity() const { return mStrip->overwriteVelocity(); }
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
    [[nodiscard]] static QString recordingsFolder() { return SongPanel::recordingsFolder(); }
    bool exportRecording(int item, const QString& path)
    {
        return mSongPanel->exportRecording(item, path);
    }
    bool importRecording(const QString& path) { return mSongPanel->importRecording(path); }
    bool deleteRecording(int item) { return mSongPanel->deleteRecording(item); }
    // Answers the delete question in tests; the desktop's message box otherwise.
    void setConfirm(std::function<bool(const QString&)> confirm)
    {
        mSongPanel->setConfirm(std::move(confirm));
    }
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

    // Undo, redo and the comparison, from wherever the focus is in the window: the map's
    // history on the mapping page, the sound's everywhere else.
    void undo();
    void redo();
    void toggleComparing();

    // The close a signal asks for (SIGTERM, SIGINT): no question, as the close box without
    // unsaved work; a running firmware update is cancelled and its end sequence let out
    // first.
    void closeForSignal();
    // A close waits for a firmware update to end (the user chose to wait or to cancel it).
    [[nodiscard]] bool isCloseWaiting() const { return mPendingClose != CloseWay::none; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class CloseWay
    {
        none,
        escape, // ends the modal run without the close steps
        window  // the close box, Alt+F4, a signal: with the close steps
    };
    // Whether the window may go now. Asks about unsaved sound or map edits (Save, Discard,
    // Cancel) and about a running firmware update (wait, cancel it, keep open); a close that
    // waits for the update comes back here when it has ended.
    bool mayClose(CloseWay way);
    bool askAboutUnsavedWork();
    void askAboutUpdate(CloseWay way);
    void waitForUpdateThenClose(CloseWay way, bool cancelled);
    void checkPendingClose();
    [[nodiscard]] bool updateRunning() const;
    // An Escape that was meant for an open list or menu (or one that just closed).
    [[nodiscard]] bool escapeIsForAPopup() const;
    void createWindowKeys();
    // The template's controls go into a scrolled area of their natural size.
    void placeInScrollArea(const QSize& natural);
    void placeNotice();
    void createControls();
    // Names, buddies and the Tab order a screen reader and the keyboard need.
    void makeAccessible();
    void createTransport();
    void showAbout();
    // Whether a right click there is one on the window's background (no control).
    bool isBackground(const QWidget* widget) const;
    void initialise();
    void send(int status, int data1, int data2);
    // One note on or off: keys, held notes, recorder, and (sendIt) the outputs, due at a time
    // or now (0); earlier: how long ago it was played.
    void playNote(bool on, int note, int velocity, uint64_t due, uint64_t earlier, bool sendIt,
                  bool& changed);
    void recordEvent(bool taken);
    void showCurrentNotice();
    void showTitle();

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
        bool sendSpokenToOutputs(int status, int data1, int data2) override
        {
            return mTarget != nullptr && mTarget->sendSpokenToOutputs(status, data1, data2);
        }
        void spokenPause(int milliseconds) override
        {
            if (mTarget != nullptr)
                mTarget->spokenPause(milliseconds);
        }
        void cancelSpoken() override
        {
            if (mTarget != nullptr)
                mTarget->cancelSpoken();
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
    bool mInitialised = false;
    bool mClosed = false;
    bool mInCloseEvent = false;
    // The questions were answered (or a signal closes): the close goes ahead.
    bool mCloseAnswered = false;
    CloseWay mPendingClose = CloseWay::none;
    QTimer* mPendingCloseTimer = nullptr;
    // A cancelled update's end sequence is waited for this long at most.
    QElapsedTimer mPendingSince;
    bool mPendingCancelled = false;
    int mSignalTries = 0;
    class KeyWatch;
    std::unique_ptr<KeyWatch> mKeyWatch;
    QShortcut* mPlainCompareKey = nullptr;
    // The view follows the focus while the window lives.
    QMetaObject::Connection mFocusFollow;
    bool mTabKeyPressed = false;

    std::array<QWidget*, kTabCount> mPages{};
    TabMapping* mMappingPage = nullptr;
    TabTalk* mSpeechPage = nullptr;
    TabKV5* mSoundPage = nullptr;
    // Created first: the device manager is built with its device and channel lists.
    TabSettings* mSetupPage = nullptr;
    PresetBrowser* mLibraryPage = nullptr;
    int mCurrentPage = -1;
    // Made with the controls, once the transport they talk to exists; they go after the
    // window's own part of the taking apart.
    std::unique_ptr<PerformanceStrip> mStrip;
    std::unique_ptr<SongPanel> mSongPanel;

    QScrollArea* mScroll = nullptr;
    QWidget* mContent = nullptr;
    OCTabCtrl* mTabs = nullptr;
    OCheckBox* mActivateKeyboard = nullptr;
    NoticeLine* mNotice = nullptr;
    // Where the notice line lies in the template.
    QRect mNoticeRect;
    QTimer* mNoticeTimer = nullptr;
    NoticeQueue mNotices;
    QTimer* mActivityTimer = nullptr;
    PianoKeyboardView* mKeyboardView = nullptr;
    std::unique_ptr<PcKeyboardFilter> mKeyboardFilter;
};
