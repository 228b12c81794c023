#pragma once
// The song buttons at the bottom of the window: the list of test songs and recordings, Start,
// Pause and Record, the tempo, the 5 ms song timer, and the recordings kept across sessions,
// exported and imported as Standard MIDI Files. The buttons' states are SongControl's; the
// notes the songs play and the recorder hears go through the window's DlgBridge.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DialogUnits;
class DlgBridge;
class MidiDeviceManager;
class MidiOutput;
class NoticeSink;
class QAction;
class QComboBox;
class QMenu;
class QDialog;
class QEvent;
class QLineEdit;
class QObject;
class QPoint;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;
class RecordingStore;
class SettingsStore;
class Song;
class SongControl;

// The controls and the song timer are the window's children, and the window is the context
// of their connections: it cuts its children's connections to itself before it is taken
// apart, so that no control reaches the panel then.
class SongPanel
{
public:
    // Control ids of the window's template; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdTestLabel = 1102,
        kIdSongList = 1060,
        kIdStart = 1062,
        kIdPause = 1065,
        kIdRecord = 1074,
        kIdTempoLabel = 1103,
        kIdTempoEdit = 1064,
        kIdTempoSlider = 1063,
        // Not in the template: the recordings' menu beside RECORD.
        kIdRecordings = 1240,
    };

    // bridge plays the songs and is told of the keys they changed; output tells the time the
    // instrument hears by; devices give output 1's channel, which kept recordings play on.
    SongPanel(QDialog& window, SettingsStore& settings, SongControl& songs, DlgBridge& bridge,
              MidiOutput& output, MidiDeviceManager& devices, NoticeSink& notices);
    ~SongPanel();
    SongPanel(const SongPanel&) = delete;
    SongPanel& operator=(const SongPanel&) = delete;

    // The panel's row of the window, in the order the focus goes through it. The window
    // filters the song list's keys and hands them to songListKeyPressed.
    void createControls(const DialogUnits& units);
    // The bottom row's edge, which the on-screen keyboard is laid out against.
    [[nodiscard]] const QWidget& tempoEdit() const;

    // "SONG_TEMPO": read at start, written at close.
    void readSettings();
    void writeSettings();
    // The recordings kept by earlier sessions join the list.
    void loadRecordings();

    [[nodiscard]] int tempo() const { return mTempo; }
    // Stops a recording and then playback; the window silences the instrument after.
    void stopPlayingAndRecording();
    // A full recorder keeps what it has; the user learns it once, not at every note.
    void recorderFull();
    // Delete on a recording in the song list deletes it (after asking); true when taken.
    bool songListKeyPressed(const QObject* watched, const QEvent* event);

    // Recordings of the song list: kept in the data folder, exported and imported as
    // Standard MIDI Files, deleted after asking. Each tells what went wrong in a notice.
    [[nodiscard]] static QString recordingsFolder();
    bool exportRecording(int item, const QString& path);
    bool importRecording(const QString& path);
    bool deleteRecording(int item);
    // Answers the delete question in tests; the desktop's message box otherwise.
    void setConfirm(std::function<bool(const QString&)> confirm) { mConfirm = std::move(confirm); }

private:
    void connectControls();
    void takeTempoFromEdit();
    void takeTempoFromSlider();
    void showTempo();
    void showSongControls();
    void onStart();
    // The Start button's action; an empty take is said in a notice.
    void pressStartAndTell();
    void onPause();
    void onRecord();
    void onSongTimer();
    void keepRecording(int item);
    // Reads a recording kept by an earlier run; says why it cannot be read.
    bool readKept(int number, Song& into);
    // Export (a file to write) or import (a file to read) through the file dialog.
    void chooseAndExchange(bool exporting);
    [[nodiscard]] bool confirm(const QString& question);

    QDialog& mWindow;
    // The receiver of every connection of the panel's controls: it goes with the panel, so
    // that a control's signal while the window is taken down (the tempo field losing the
    // focus as the window hides) never reaches a panel that is gone.
    QObject mConnections;
    SettingsStore& mSettings;
    SongControl& mSongs;
    DlgBridge& mBridge;
    MidiOutput& mOutput;
    MidiDeviceManager& mDevices;
    NoticeSink& mNotices;

    int mTempo = 100;
    bool mRecorderFullShown = false;
    std::unique_ptr<RecordingStore> mRecordings;
    std::function<bool(const QString&)> mConfirm;

    QComboBox* mSongList = nullptr;
    QPushButton* mStart = nullptr;
    QPushButton* mPause = nullptr;
    QPushButton* mRecord = nullptr;
    QPushButton* mRecordingsButton = nullptr;
    QMenu* mRecordingMenu = nullptr;
    QAction* mExportAction = nullptr;
    QAction* mImportAction = nullptr;
    QAction* mDeleteAction = nullptr;
    QLineEdit* mTempoEdit = nullptr;
    QSlider* mTempoSlider = nullptr;
    QTimer* mSongTimer = nullptr;
};
