/*
 * Runs the song row of the main window: the song list, Start, Pause and Record, the tempo and the
 * recordings menu. Buttons and the timer hand their work to SongControl, and showSongControls()
 * then copies its captions, enabled states, items and selection back to the widgets and starts or
 * stops the timer. createControls() must run before any method that touches the widgets.
 * Recordings are listed by SongControl and kept on disk by RecordingStore; those found at the
 * start are read when first needed. Failures of reading and writing files are told through
 * NoticeSink.
 */
#include "ui/songpanel.h"

#include "common/noticesink.h"
#include "midi/dlgbridge.h"
#include "midi/mididevicemanager.h"
#include "midi/midioutput.h"
#include "player/midifile.h"
#include "player/recordingstore.h"
#include "player/songcontrol.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "ui/readlowbyte.h"
#include "widgets/accessibility.h"
#include "widgets/dialogunits.h"
#include "widgets/fittitle.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ocstatic.h"
#include "widgets/recentfiles.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>

#include <initializer_list>
#include <utility>

using namespace SettingsKeys;

// Just stores what it is given; the widgets do not exist until createControls() has run.
SongPanel::SongPanel(QDialog& window, SettingsStore& settings, SongControl& songs,
                     DlgBridge& bridge, MidiOutput& output, MidiDeviceManager& devices,
                     NoticeSink& notices)
    : mWindow(window), mSettings(settings), mSongs(songs), mBridge(bridge), mOutput(output),
      mDevices(devices), mNotices(notices)
{
}

SongPanel::~SongPanel() = default;

void SongPanel::createControls(const DialogUnits& du)
{
    auto* testLabel =
        du.create<OCStatic>(&mWindow, kIdTestLabel, {16, 335, 28, 16}, QStringLiteral("Test : "));
    mSongList = du.create<QComboBox>(&mWindow, kIdSongList, {44, 337, 114, 298});
    mStart =
        du.create<QPushButton>(&mWindow, kIdStart, {164, 336, 50, 14}, QStringLiteral("Start"));
    mPause =
        du.create<QPushButton>(&mWindow, kIdPause, {217, 336, 50, 14}, QStringLiteral("PAUSE"));
    mRecord =
        du.create<QPushButton>(&mWindow, kIdRecord, {270, 336, 50, 14}, QStringLiteral("RECORD"));
    auto* tempoLabel =
        du.create<OCStatic>(&mWindow, kIdTempoLabel, {370, 336, 36, 13}, QStringLiteral("Tempo: "));
    mTempoEdit = du.create<QLineEdit>(&mWindow, kIdTempoEdit, {408, 336, 29, 14});
    // The song tempo is a percentage of the songs' own, not beats per minute like the MIDI
    // clock's: the box says so beside its number.
    auto* percent = new QLabel(QStringLiteral("%"), mTempoEdit);
    percent->setObjectName(QStringLiteral("tempoPercent"));
    // A click on the percent sign goes through to the edit box beneath and puts the text cursor
    // there.
    percent->setAttribute(Qt::WA_TransparentForMouseEvents);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // If the sign is 10 pixels wide, the label gets 14; in a box of 60 it starts at 60 - 14 - 3 =
    // 43. The text margin of the same 14 keeps typed digits from running under it.
    const int percentWidth = mTempoEdit->fontMetrics().horizontalAdvance(QLatin1Char('%')) + 4;
    percent->setGeometry(mTempoEdit->width() - percentWidth - 3, 0, percentWidth,
                         mTempoEdit->height());
    mTempoEdit->setTextMargins(0, 0, percentWidth, 0);
    mTempoSlider = du.create<OCSliderCtrl>(&mWindow, kIdTempoSlider, {440, 335, 100, 15});
    // The songs' tempo is a share of their own: 100 plays them as written.
    Accessibility::setValueUnit(*mTempoSlider, QStringLiteral("%"));

    for (OCStatic* label : std::initializer_list<OCStatic*>{testLabel, tempoLabel}) {
        applyDialogColours(*label);
    }
    // The cast holds because the slider was created as an OCSliderCtrl above.
    static_cast<OCSliderCtrl*>(mTempoSlider)->setBackgroundColour(kDialogBackgroundColour);

    // Tooltips for what the captions leave unsaid.
    mSongList->setToolTip(QStringLiteral(
        "Test song to play, or one of your recordings. Right-click for exporting a recording "
        "as a MIDI file, importing one, or deleting it (Delete)."));
    mTempoEdit->setToolTip(QStringLiteral("Tempo of the test songs, 15 to 200 percent."));
    mTempoSlider->setToolTip(mTempoEdit->toolTip());
    mStart->setToolTip(
        QStringLiteral("Play the chosen song or recording; stop it; stop recording."));
    mPause->setToolTip(QStringLiteral("Pause and resume playing or recording."));
    mRecord->setToolTip(
        QStringLiteral("Record what is played, from any source, MIDI in included."));

    // Enter belongs to the window, which does nothing with it: no button takes it over. A
    // click leaves the focus where it is (the computer keyboard goes on playing); Tab still
    // reaches the buttons.
    for (QPushButton* button : {mStart, mPause, mRecord}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }

    // Recordings: a button beside RECORD opens their menu, which the song list also offers on
    // a right click; Delete on a recording deletes it.
    mRecordingsButton = du.create<QPushButton>(&mWindow, kIdRecordings, {322, 336, 47, 14},
                                               QStringLiteral("Recordings"));
    // Like the song buttons: no Enter of its own, and a click leaves the focus where it was.
    mRecordingsButton->setAutoDefault(false);
    mRecordingsButton->setDefault(false);
    mRecordingsButton->setFocusPolicy(Qt::TabFocus);
    mRecordingsButton->setToolTip(QStringLiteral(
        "Export the chosen recording as a MIDI file, import a MIDI file as a recording, or "
        "delete the chosen recording."));
    mRecordingMenu = new QMenu(mRecordingsButton);
    mExportAction = mRecordingMenu->addAction(QStringLiteral("Export as MIDI File..."));
    mImportAction = mRecordingMenu->addAction(QStringLiteral("Import MIDI File..."));
    mDeleteAction = mRecordingMenu->addAction(QStringLiteral("Delete Recording"));
    // The entries are set each time the menu opens, since the selection may have changed. Import
    // stays enabled because it needs no chosen recording. mConnections is the context of the
    // connections here: the lambdas hold this, and they are cut when it is destroyed, even if the
    // window's widgets live on.
    QObject::connect(mRecordingMenu, &QMenu::aboutToShow, &mConnections, [this] {
        const bool recording = mSongs.isRecordingItem(mSongList->currentIndex());
        mExportAction->setEnabled(recording);
        mDeleteAction->setEnabled(recording);
    });
    QObject::connect(mExportAction, &QAction::triggered, &mConnections,
                     [this] { chooseAndExchange(true); });
    QObject::connect(mImportAction, &QAction::triggered, &mConnections,
                     [this] { chooseAndExchange(false); });
    QObject::connect(mDeleteAction, &QAction::triggered, &mConnections,
                     [this] { (void)deleteRecording(mSongList->currentIndex()); });
    // The menu opens under the button, as a drop-down's list does.
    QObject::connect(mRecordingsButton, &QPushButton::clicked, &mConnections, [this] {
        mRecordingMenu->exec(
            mRecordingsButton->mapToGlobal(QPoint(0, mRecordingsButton->height())));
    });
    mSongList->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(mSongList, &QWidget::customContextMenuRequested, &mConnections,
                     [this](const QPoint& at) { mRecordingMenu->exec(mSongList->mapToGlobal(at)); });
    // The window does the filtering; songListKeyPressed() takes the same watched object and event
    // and answers whether the key is used up.
    mSongList->installEventFilter(&mWindow);

    mSongTimer = new QTimer(&mWindow);
    // Qt's default coarse timer may fire a few percent off its interval, too uneven for notes that
    // are played on the tick.
    mSongTimer->setTimerType(Qt::PreciseTimer);
    mSongTimer->setInterval(SongControl::kSongTimerMilliseconds);
    QObject::connect(mSongTimer, &QTimer::timeout, &mConnections, [this] { onSongTimer(); });

    connectControls();
}

void SongPanel::connectControls()
{
    QObject::connect(mStart, &QPushButton::clicked, &mConnections, [this] { onStart(); });
    QObject::connect(mPause, &QPushButton::clicked, &mConnections, [this] { onPause(); });
    QObject::connect(mRecord, &QPushButton::clicked, &mConnections, [this] { onRecord(); });
    // This signal also comes when code changes the index, not just the user, which is why
    // showSongControls() blocks it while it rebuilds the list.
    QObject::connect(mSongList, &QComboBox::currentIndexChanged, &mConnections,
                     [this](int index) { mSongs.select(index); });
    // Taken on Enter or when the focus leaves, not at each keystroke: the "1" of a half-typed
    // "120" would be refused and overwritten.
    QObject::connect(mTempoEdit, &QLineEdit::editingFinished, &mConnections,
                     [this] { takeTempoFromEdit(); });
    QObject::connect(mTempoSlider, &QSlider::valueChanged, &mConnections,
                     [this] { takeTempoFromSlider(); });
}

const QWidget& SongPanel::tempoEdit() const
{
    return *mTempoEdit;
}

void SongPanel::readSettings()
{
    mTempo = mSettings.getInt(kLastSettings, kSongTempo, 100);
    showSongControls();

    // A stored tempo outside the range is replaced, not clamped: 250 becomes 100, not 200.
    if (mTempo < 15 || mTempo > 200)
        mTempo = 100;
    {
        // Setting the range can move the slider: one standing at 0 would jump to 15, and
        // takeTempoFromSlider() would then replace the tempo just read with 15.
        const QSignalBlocker blockTempo(mTempoSlider);
        mTempoSlider->setRange(15, 200);
    }
    showTempo();
}

void SongPanel::writeSettings()
{
    mSettings.putInt(kLastSettings, kSongTempo, mTempo);
}

// Brings the widgets in line with SongControl; call it after anything that may change the song
// state, the items or the selection.
void SongPanel::showSongControls()
{
    mStart->setText(QString::fromStdString(mSongs.startCaption()));
    mPause->setText(QString::fromStdString(mSongs.pauseCaption()));
    // A button that goes grey with the focus would hand it on to the next control, the tempo
    // box, where the computer keyboard types instead of playing: Start takes it instead.
    const bool focusOnButton = mPause->hasFocus() || mRecord->hasFocus();
    // Disabling a button takes the focus from it at once, so the focus had to be looked up before
    // these two lines.
    mPause->setEnabled(mSongs.isPauseEnabled());
    mRecord->setEnabled(mSongs.isRecordEnabled());
    if (focusOnButton && !mPause->hasFocus() && !mRecord->hasFocus())
        mStart->setFocus(Qt::OtherFocusReason);
    {
        // Without the blocker, removing rows or setting the index would call mSongs.select() with
        // a passing index and change the selection that is being shown.
        const QSignalBlocker block(mSongList);
        // Rows are reused rather than cleared. If the item at index 3 of 5 was deleted, the last
        // row goes and row 3 takes the text of the item that moved up.
        while (mSongList->count() > mSongs.itemCount())
            mSongList->removeItem(mSongList->count() - 1);
        for (int i = 0; i < mSongs.itemCount(); ++i) {
            const QString text = QString::fromStdString(mSongs.itemText(i));
            if (i < mSongList->count())
                mSongList->setItemText(i, text);
            else
                mSongList->addItem(text);
        }
        mSongList->setCurrentIndex(mSongs.selection());
    }
    // Starting a QTimer that already runs restarts its interval and would delay the next tick, so
    // a running one is left alone.
    if (mSongs.isTimerRunning() && !mSongTimer->isActive())
        mSongTimer->start();
    else if (!mSongs.isTimerRunning())
        mSongTimer->stop();
}

void SongPanel::onStart()
{
    pressStartAndTell();
    showSongControls();
}

void SongPanel::pressStartAndTell()
{
    // The state before the press is kept for comparison: a recorder that is gone afterwards while
    // the item count stayed the same means that the take ended without becoming an item.
    const bool recording = mSongs.recorder() != nullptr;
    const int items = mSongs.itemCount();
    mSongs.pressStart(mBridge);
    // A take without a single event is dropped; the user is told, not left to wonder.
    if (recording && mSongs.recorder() == nullptr && mSongs.itemCount() == items)
        mNotices.showNotice("Nothing was recorded: no note was played while recording.");
}

void SongPanel::onPause()
{
    mSongs.pressPause();
    showSongControls();
}

void SongPanel::onRecord()
{
    // Lets recorderFull() give its notice again for the new take.
    mRecorderFullShown = false;
    mSongs.pressRecord();
    showSongControls();
}

void SongPanel::onSongTimer()
{
    // Where the notes are written at their time, the songs run on the clock the instrument
    // hears by, and each note is due a fixed lead after the moment it is played here, so
    // that a late timer does not make it late on the wire.
    const uint64_t lead = mOutput.timedLeadMicroseconds();
    // A lead of 0 means that notes are not written ahead for a set time; the clock is then not
    // asked and 0 is passed on.
    const uint64_t now = lead != 0 ? mOutput.timedNowMicroseconds() : 0;
    if (mSongs.onSongTimer(mBridge, mTempo, now, lead))
        mBridge.repaint();
    // A song that has come to its end stops the timer in SongControl; this refresh stops the Qt
    // timer too and brings the captions up to date.
    if (!mSongs.isTimerRunning())
        showSongControls();
}

void SongPanel::stopPlayingAndRecording()
{
    // A take under way is ended through the same path as a press of Start, so that an empty one is
    // reported here as well. What may still be playing is stopped after it.
    if (mSongs.recorder() != nullptr)
        pressStartAndTell();
    mSongs.stopPlayingAndRecording(mBridge);
    showSongControls();
}

void SongPanel::recorderFull()
{
    // Repeated calls during one take give one notice; onRecord() clears the flag.
    if (!mRecorderFullShown) {
        mRecorderFullShown = true;
        mNotices.showNotice("The recorder is full: the recording keeps what was played so far.");
    }
}

void SongPanel::takeTempoFromEdit()
{
    int value = 0;
    // The low byte is checked, not the typed number: 300 becomes 44 and is taken, 266 becomes 10
    // and is refused, as is text that is no number. After a refusal showTempo() puts the old tempo
    // back in the box.
    if (readLowByte(mTempoEdit->text(), value) && value >= 15 && value <= 200 && value != mTempo)
        mTempo = value;
    showTempo();
}

void SongPanel::takeTempoFromSlider()
{
    const int p = mTempoSlider->value();
    // The slider gets its range in readSettings(); this check keeps mTempo within 15 to 200
    // whatever range the slider has.
    if (p >= 15 && p <= 200 && p != mTempo)
        mTempo = p;
    showTempo();
}

void SongPanel::showTempo()
{
    mTempoEdit->setText(QString::number(mTempo));
    // Blocked because valueChanged would call takeTempoFromSlider(), which calls this method
    // again. The edit box needs no blocker: setText() does not emit editingFinished.
    const QSignalBlocker block(mTempoSlider);
    mTempoSlider->setValue(mTempo);
}

bool SongPanel::songListKeyPressed(const QObject* watched, const QEvent* event)
{
    if (watched != mSongList || event->type() != QEvent::KeyPress ||
        static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Delete)
        return false;
    (void)deleteRecording(mSongList->currentIndex());
    // Delete on the list is used up even if the item is no recording or the user answers no;
    // deleteRecording() then changes nothing.
    return true;
}

// Builds the path and creates nothing. Qt derives the base from the application's name and
// organisation, so these must be set before the first call for the same folder to be found at each
// start.
QString SongPanel::recordingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recordings");
}

// Needs the controls, as it ends by showing the list. A null song marks a recording that is listed
// but not in memory.
void SongPanel::loadRecordings()
{
    mRecordings =
        std::make_unique<RecordingStore>(QFile::encodeName(recordingsFolder()).toStdString());
    // Listed by name; each is read when it is played or exported, so that the start neither
    // waits for nor holds the recordings of earlier runs.
    for (const int number : mRecordings->list())
        mSongs.addRecording(number, nullptr, mRecordings->nameOf(number));
    // Both callbacks hold this, so SongControl must not call them once the panel is gone.
    mSongs.setRecordingReader([this](int number, Song& into) { return readKept(number, into); });
    mSongs.setRecordingFinished([this](int item) { keepRecording(item); });
    showSongControls();
}

// Fills the song from the kept file; on false a notice has been shown, so callers need not tell
// the user again.
bool SongPanel::readKept(int number, Song& into)
{
    std::vector<SongEvent> events;
    const FileResult read =
        mRecordings ? mRecordings->load(number, events) : FileResult{false, "it is not kept"};
    if (read.ok && into.setRecordedEvents(events))
        return true;
    // If the load itself went well here, it was setRecordedEvents() that refused the events, hence
    // the two reasons.
    mNotices.showNotice(recordingItemText(number) + " cannot be read: " +
                        (read.ok ? std::string("there is no memory for it") : read.error) + ".");
    return false;
}

// Writes a take that is in memory to the store. If that fails, the take stays in the list and can
// still be played in this run.
void SongPanel::keepRecording(int item)
{
    const Song* song = mSongs.recordingAt(item);
    // No song in memory means there are no events to write; without a store there is nowhere to
    // put them.
    if (song == nullptr || !mRecordings)
        return;
    const FileResult written = mRecordings->save(mSongs.recordingNumber(item), song->events(),
                                                 mDevices.output1().channel());
    if (!written.ok)
        mNotices.showNotice(mSongs.itemText(item) + " is kept for this run only: " + written.error);
}

bool SongPanel::exportRecording(int item, const QString& path)
{
    if (!mSongs.isRecordingItem(item))
        return false;
    const Song* song = mSongs.recordingAt(item);
    // Declared outside the if because song may point to it until the bytes are made. The recording
    // read for an export is dropped on return and does not stay in the list's memory.
    Song kept;
    if (song == nullptr) {
        if (!readKept(mSongs.recordingNumber(item), kept))
            return false;
        song = &kept;
    }
    // The channel is that of output 1 at the time of the export, as keepRecording() uses it at the
    // time of saving.
    const std::vector<uint8_t> bytes =
        recordingToMidiFile(song->events(), mDevices.output1().channel(), mSongs.itemText(item));
    const FileResult written = writeFileAtomically(QFile::encodeName(path).toStdString(), bytes);
    if (!written.ok) {
        mNotices.showNotice("Cannot write " + QFileInfo(path).fileName().toStdString() + ": " +
                            written.error);
        return false;
    }
    return true;
}

// Reads and converts the whole file before touching the list, so a file that cannot be used leaves
// the songs as they were.
bool SongPanel::importRecording(const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    std::vector<uint8_t> bytes;
    const FileResult read = readMidiFile(QFile::encodeName(path).toStdString(), bytes);
    if (!read.ok) {
        mNotices.showNotice("Cannot read " + name + ": " + read.error);
        return false;
    }
    const MidiFileReadResult file = recordingFromMidiFile(bytes);
    // A file that is read correctly but yields no events is refused too, since it would give an
    // empty recording.
    if (!file.ok || file.events.empty()) {
        mNotices.showNotice(name + " is not imported: " +
                            (file.ok ? std::string("it holds no notes") : file.error) + ".");
        return false;
    }
    auto song = std::make_unique<Song>();
    if (!song->setRecordedEvents(file.events))
        return false;
    // The list shows the file's name, by which the user knows the piece.
    const int number = mSongs.nextRecordingNumber();
    // The list takes over the song here, so the pointer is empty afterwards and the item index is
    // used from now on.
    const int item = mSongs.addRecording(number, std::move(song),
                                         QFileInfo(path).completeBaseName().toStdString());
    mSongs.select(item);
    // Must follow addRecording(), because keepRecording() looks the song up by its item.
    keepRecording(item);
    // The name is kept beside the recording, so that the next start lists it so again.
    if (mRecordings) {
        // If just the name cannot be saved, the import still counts as done.
        const FileResult named = mRecordings->saveName(number, mSongs.itemText(item));
        if (!named.ok)
            mNotices.showNotice(mSongs.itemText(item) + " is listed by its number after a "
                                "restart: its name cannot be kept: " + named.error);
    }
    showSongControls();
    std::string notice = name + " is in the song list as " + mSongs.itemText(item);
    // Each part is added only where something was left out or merged. With 2 ignored tracks and 3
    // channels the notice ends "; 2 more track(s) with notes left out; notes of 3 channels play on
    // one."
    if (file.ignoredTracks > 0)
        notice += "; " + std::to_string(file.ignoredTracks) + " more track(s) with notes left out";
    if (file.ignoredMessages > 0)
        notice +=
            "; " + std::to_string(file.ignoredMessages) + " message(s) other than notes left out";
    if (file.channels > 1)
        notice += "; notes of " + std::to_string(file.channels) + " channels play on one";
    mNotices.showNotice(notice + ".");
    return true;
}

// Returns false if the item is no recording or the user says no, and true once the entry has left
// the list.
bool SongPanel::deleteRecording(int item)
{
    if (!mSongs.isRecordingItem(item))
        return false;
    // Text and number are fetched before the removal: afterwards the same index may stand for the
    // next item or for none.
    const QString text = QString::fromStdString(mSongs.itemText(item));
    if (!confirm(QStringLiteral("Delete %1? It cannot be brought back.").arg(text)))
        return false;
    const int number = mSongs.recordingNumber(item);
    if (mRecordings) {
        // A file that cannot be removed is reported, but the entry leaves the list all the same.
        const FileResult removed = mRecordings->remove(number);
        if (!removed.ok)
            mNotices.showNotice("The file of " + text.toStdString() +
                                " cannot be removed: " + removed.error);
    }
    (void)mSongs.removeRecording(item);
    showSongControls();
    return true;
}

bool SongPanel::confirm(const QString& question)
{
    // If mConfirm is set, it answers in place of the dialog and no window is opened.
    if (mConfirm)
        return mConfirm(question);
    return askYesNo(&mWindow, mWindow.windowTitle(), question);
}

void SongPanel::chooseAndExchange(bool exporting)
{
    // Read once, before the dialog, so that the suggested name and the recording exported belong
    // to the same item.
    const int item = mSongList->currentIndex();
    if (exporting && !mSongs.isRecordingItem(item))
        return;
    // An export suggests the item's text as file name without its "#", so "#3" becomes "3"; an
    // import suggests nothing.
    const QString path = chooseRecentFile(
        &mWindow, &mSettings, RecentFileKind::MidiFiles,
        exporting ? FileDialogMode::Save : FileDialogMode::Open,
        {QStringLiteral("Standard MIDI File (*.mid *.midi)")}, QStringLiteral("mid"),
        exporting ? QString::fromStdString(mSongs.itemText(item)).remove(QLatin1Char('#'))
                  : QString());
    // An empty path means that no file was chosen, and nothing happens.
    if (path.isEmpty())
        return;
    if (exporting)
        (void)exportRecording(item, path);
    else
        (void)importRecording(path);
}
