#include "ui/kv5editdlg.h"

#include "mapping/tabmapping.h"
#include "midi/midioutput.h"
#include "midi/midirouter.h"
#include "midi/miditransportdriver.h"
#include "midi/virtualmidiplatform.h"
#include "player/midifile.h"
#include "player/recordingstore.h"
#include "sound/kv5controllers.h"
#include "sound/presetbrowser.h"
#include "sound/tabkv5.h"
#include "widgets/recentfiles.h"
#include "speech/tabtalk.h"
#include "ovcore/debug.h"
#include "firmware/firmwareentry.h"
#include "firmware/tabsettings.h"
#include "ui/aboutdlg.h"
#include "widgets/activitylight.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ocstatic.h"
#include "widgets/octabctrl.h"
#include "ui/pckeyboardfilter.h"
#include "ui/pianokeyboardview.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QToolButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using namespace SettingsKeys;

// The window's template is 661 x 359 dialog units.
constexpr int kTemplateWidth = 661;
constexpr int kTemplateHeight = 359;
constexpr int kNoticeMilliseconds = 6000;

// Reads a typed number the way the edit boxes take it: a decimal integer of which only the
// low 8 bits count (300 gives 44, -1 gives 255). Text that is no number is not taken.
bool readLowByte(const QString& text, int& value)
{
    bool ok = false;
    qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    value = static_cast<int>(static_cast<unsigned long long>(n) & 0xFF);
    return true;
}

void colour(OvBaseControl& control)
{
    control.setBackgroundColour(kDialogBackgroundColour);
    control.setTextColour(kDialogTextColour);
}

} // namespace

namespace {
std::unique_ptr<MidiPlatform> platformUnlessGiven(MidiPlatform* given)
{
    if (given != nullptr)
        return nullptr;
    return std::make_unique<VirtualMidiPlatform>();
}
} // namespace

CKV5EditDlg::CKV5EditDlg(SettingsStore& settings, MidiPlatform* platform, QWidget* parent)
    : QDialog(parent), mSettings(settings), mOwnedPlatform(platformUnlessGiven(platform)),
      mPlatform(platform != nullptr ? *platform : *mOwnedPlatform)
{
    createTransport();
    createControls();
    mProgram.initialize(this);
    setStartValues(mProgram);
    initialise();
}

void CKV5EditDlg::createTransport()
{
    mSetupPage = new TabSettings(mSettings, *this, *this, mControllerMap);
    mDevices = std::make_unique<MidiDeviceManager>(mPlatform, mSettings, mClock,
                                                   mSetupPage->selectors());
    mSetupPage->attach(*mDevices, mClock);
    mOutput = mDevices.get();
    mRouter = std::make_unique<MidiRouter>(*mDevices);
    mNoticeBox = std::make_unique<MidiNoticeBox>(this, this);
    mDevices->setDlgBridge(this);
    mDevices->setVelocityOverride(this);
    mDevices->setNotice(mNoticeBox.get());
    mDevices->setIncomingHandler(mRouter.get());
    mRouter->setDlgBridge(this);
    mRouter->setVelocityOverride(this);
    mRouter->setModulationWheel(this);
    mRouter->setControllerBypass(mSetupPage);
    mSetupPage->setStartFirmwareUpload(
        [this](std::span<const uint8_t> stream, bool noReset, int speedMode) {
            stopForFirmwareUpload();
            mSetupPage->startUpload(stream, noReset, speedMode);
        });
}

QString CKV5EditDlg::firmwareFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/firmware");
}

CKV5EditDlg::~CKV5EditDlg()
{
    // Hiding the window moves the focus, and an edit box that loses it would take its value:
    // nothing may reach the window's handlers while it is being taken apart. The keyboard's
    // view and filter go first, while the keys they play are still there.
    mKeyboardFilter.reset();
    delete mKeyboardView;
    mKeyboardView = nullptr;
    for (QObject* child : children())
        child->disconnect(this);
    // No MIDI may arrive while the pages go; the device manager stores its devices (once)
    // and closes the ports.
    mActivityTimer->stop();
    mOutput1Light->setActivity(nullptr);
    mDriver.reset();
    mRouter.reset();
    mSetupPage->detach();
    mDevices.reset();
}

void CKV5EditDlg::createControls()
{
    setFont(DialogUnits::templateFont());
    const DialogUnits du(font());
    setFixedSize(du.toPixels(QSize(kTemplateWidth, kTemplateHeight)));

    mTabs = du.create<OCTabCtrl>(this, kIdTabs, {7, 7, 647, 211});
    mActivateKeyboard = du.create<OCheckBox>(this, kIdActivateKeyboard, {7, 223, 106, 10},
                                             QStringLiteral("Activate PC keyboard  input"));
    mAllNotesOff = du.create<QPushButton>(this, kIdAllNotesOff, {117, 220, 50, 14},
                                          QStringLiteral("All Notes Off"));
    auto* velocityLabel =
        du.create<OCStatic>(this, kIdVelocityLabel, {180, 219, 35, 16}, QStringLiteral("Velocity: "));
    mVelocityEdit = du.create<QLineEdit>(this, kIdVelocityEdit, {216, 219, 29, 14});
    mVelocitySlider = du.create<OCSliderCtrl>(this, kIdVelocitySlider, {246, 218, 103, 15});
    mUseForMidiIn = du.create<OCheckBox>(this, kIdUseForMidiIn, {350, 222, 74, 10},
                                         QStringLiteral("use for MIDI in"));
    auto* modulationLabel = du.create<OCStatic>(this, kIdModulationLabel, {451, 219, 66, 16},
                                                QStringLiteral("Modulation Wheel: "));
    mModulationEdit = du.create<QLineEdit>(this, kIdModulationEdit, {517, 219, 29, 14});
    mModulationSlider = du.create<OCSliderCtrl>(this, kIdModulationSlider, {547, 218, 103, 15});
    auto* testLabel =
        du.create<OCStatic>(this, kIdTestLabel, {16, 335, 28, 16}, QStringLiteral("Test : "));
    mSongList = du.create<QComboBox>(this, kIdSongList, {44, 337, 114, 298});
    mStart = du.create<QPushButton>(this, kIdStart, {164, 336, 50, 14}, QStringLiteral("Start"));
    mPause = du.create<QPushButton>(this, kIdPause, {217, 336, 50, 14}, QStringLiteral("PAUSE"));
    mRecord = du.create<QPushButton>(this, kIdRecord, {270, 336, 50, 14}, QStringLiteral("RECORD"));
    auto* tempoLabel =
        du.create<OCStatic>(this, kIdTempoLabel, {370, 336, 36, 13}, QStringLiteral("Tempo: "));
    mTempoEdit = du.create<QLineEdit>(this, kIdTempoEdit, {408, 336, 29, 14});
    mTempoSlider = du.create<OCSliderCtrl>(this, kIdTempoSlider, {440, 335, 100, 15});

    for (OvBaseControl* control : std::initializer_list<OvBaseControl*>{
             mTabs, mActivateKeyboard, mUseForMidiIn, velocityLabel, modulationLabel, testLabel,
             tempoLabel})
        colour(*control);
    for (QSlider* slider : {mVelocitySlider, mModulationSlider, mTempoSlider})
        static_cast<OCSliderCtrl*>(slider)->setBackgroundColour(kDialogBackgroundColour);
    mTabs->setOwnerDrawnTabs(true);

    // Tooltips for what the captions leave unsaid.
    mActivateKeyboard->setToolTip(QStringLiteral(
        "Play the keyboard with the computer's keys: Z to M and Q to P, with the keys above "
        "them as the black keys."));
    mUseForMidiIn->setToolTip(
        QStringLiteral("Play incoming MIDI notes with this velocity instead of their own."));
    mAllNotesOff->setToolTip(QStringLiteral("Silence the instrument."));
    mSongList->setToolTip(QStringLiteral(
        "Test song to play, or one of your recordings. Right-click for exporting a recording "
        "as a MIDI file, importing one, or deleting it (Delete)."));
    mTempoEdit->setToolTip(QStringLiteral("Tempo of the test songs, 15 to 200 percent."));
    mTempoSlider->setToolTip(mTempoEdit->toolTip());
    mVelocityEdit->setToolTip(QStringLiteral(
        "Velocity of the notes played with the mouse and the computer keys, 0 to 127."));
    mVelocitySlider->setToolTip(mVelocityEdit->toolTip());
    mModulationEdit->setToolTip(
        QStringLiteral("The modulation wheel, 0 to 127: sends controller 1."));
    mModulationSlider->setToolTip(mModulationEdit->toolTip());
    mStart->setToolTip(QStringLiteral("Play the chosen song or recording; stop it; stop recording."));
    mPause->setToolTip(QStringLiteral("Pause and resume playing or recording."));
    mRecord->setToolTip(QStringLiteral("Record what is played, from any source, MIDI in included."));
    mTabs->setToolTip(QStringLiteral("The pages of the editor."));

    // Enter belongs to the window, which does nothing with it: no button takes it over.
    for (QPushButton* button : {mAllNotesOff, mStart, mPause, mRecord}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // The pages share the tab control's display area.
    const char* pageNames[kTabCount] = {"pageKV5", "pageSettings", "pageMapping", "pageSpeech",
                                        "pageLibrary"};
    const char* captions[kTabCount] = {"KV5", "Settings", "Mapping", "Speech", "Library"};
    {
        const QSignalBlocker block(mTabs);
        mMappingPage = new TabMapping(
            mControllerMap, [this] { return selectedFirmwareEntry(); }, *this);
        mSpeechPage = new TabTalk(mSettings, mOutputLink, *this, TabTalk::defaultRulesFolder());
        mSoundPage = new TabKV5(mProgram, mOutputLink, *this, mSettings, *this,
                                [this] { return firmwareType(); });
        mLibraryPage = new PresetBrowser(*mSoundPage, mSettings);
        for (int i = 0; i < kTabCount; ++i) {
            QWidget* page = i == kMappingPage   ? static_cast<QWidget*>(mMappingPage)
                            : i == kSpeechPage  ? static_cast<QWidget*>(mSpeechPage)
                            : i == kSoundPage   ? static_cast<QWidget*>(mSoundPage)
                            : i == kLibraryPage ? static_cast<QWidget*>(mLibraryPage)
                                                : static_cast<QWidget*>(mSetupPage);
            page->setObjectName(QString::fromLatin1(pageNames[i]));
            applyDialogBackground(*page);
            mTabs->addTab(page, QString::fromLatin1(captions[i]));
            mPages[i] = page;
        }
    }

    // The on-screen keyboard lies between the performance strip's two rows.
    mKeyboardView = new PianoKeyboardView(mKeys, this);
    mKeyboardView->layoutKeysFromControls(*mActivateKeyboard, *mTabs, *mTempoEdit);
    mKeyboardView->setLabelSource(mActivateKeyboard);
    mKeyboardFilter = std::make_unique<PcKeyboardFilter>(mKeys, mActivateKeyboard);
    connect(mKeyboardView, &PianoKeyboardView::octaveStepRequested, this, &CKV5EditDlg::shiftOctave);

    // The keyboard's octave, in the free room at the end of the bottom row.
    mOctaveDown = du.create<QToolButton>(this, kIdOctaveDown, {560, 336, 14, 14});
    mOctaveDown->setArrowType(Qt::LeftArrow);
    mOctaveLabel = du.create<QLabel>(this, kIdOctaveLabel, {576, 338, 50, 12});
    mOctaveUp = du.create<QToolButton>(this, kIdOctaveUp, {628, 336, 14, 14});
    mOctaveUp->setArrowType(Qt::RightArrow);
    mOctaveDown->setToolTip(QStringLiteral("Move the keyboard an octave down (Page Down while the "
                                           "keyboard has the focus)."));
    mOctaveUp->setToolTip(QStringLiteral("Move the keyboard an octave up (Page Up while the "
                                         "keyboard has the focus)."));
    mOctaveLabel->setToolTip(QStringLiteral("The lowest C of the keyboard; middle C (note 60) is C4."));
    connect(mOctaveDown, &QToolButton::clicked, this, [this] { shiftOctave(-1); });
    connect(mOctaveUp, &QToolButton::clicked, this, [this] { shiftOctave(1); });

    // Recordings: a menu on the song list, and Delete on a recording.
    mSongList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mSongList, &QWidget::customContextMenuRequested, this, &CKV5EditDlg::showRecordingMenu);
    mSongList->installEventFilter(this);

    mNotice = new QLabel(this);
    mNotice->setObjectName(QStringLiteral("notice"));
    // In the tab row, right of the tabs: seen from every page, covering nothing.
    mNotice->setGeometry(du.toPixels(QRect(250, 7, 400, 12)));
    mNotice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    mNotice->raise();
    mNoticeTimer = new QTimer(this);
    mNoticeTimer->setSingleShot(true);
    connect(mNoticeTimer, &QTimer::timeout, this, &CKV5EditDlg::noticeTimeUp);

    mOutput1Light = new ActivityLight(MidiActivity::output1, this);
    mOutput1Light->setObjectName(QStringLiteral("ctl%1").arg(kIdOutput1Light));
    mOutput1Light->setGeometry(du.toPixels(QRect(169, 223, 8, 8)));
    mOutput1Light->setToolTip(QStringLiteral("Lights up when a message goes to the KV5."));
    // The lights are looked at a few dozen times a second; a light goes dark on its own.
    mActivityTimer = new QTimer(this);
    mActivityTimer->setInterval(40);
    connect(mActivityTimer, &QTimer::timeout, this, [this] {
        mOutput1Light->refresh();
        mSetupPage->refreshActivityLights();
    });

    mSongTimer = new QTimer(this);
    mSongTimer->setTimerType(Qt::PreciseTimer);
    mSongTimer->setInterval(SongControl::kSongTimerMilliseconds);
    connect(mSongTimer, &QTimer::timeout, this, &CKV5EditDlg::onSongTimer);

    connect(mActivateKeyboard, &QCheckBox::clicked, this, [this](bool checked) {
        mSettings.putInt(kLastSettings, kActivateKeyboard, checked ? 1 : 0);
        repaint();
    });
    connect(mUseForMidiIn, &QCheckBox::clicked, this, [this](bool checked) {
        mOverwriteVelocity = checked;
        mDevices->publishRules();
    });
    connect(mAllNotesOff, &QPushButton::clicked, this, &CKV5EditDlg::allNotesOff);
    connect(mStart, &QPushButton::clicked, this, &CKV5EditDlg::onStart);
    connect(mPause, &QPushButton::clicked, this, &CKV5EditDlg::onPause);
    connect(mRecord, &QPushButton::clicked, this, &CKV5EditDlg::onRecord);
    connect(mSongList, &QComboBox::currentIndexChanged, this,
            [this](int index) { mSongs.select(index); });
    connect(mVelocityEdit, &QLineEdit::editingFinished, this, [this] {
        takeEditValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
        mKeys.setVelocity(mVelocity);
        mDevices->publishRules();
    });
    connect(mModulationEdit, &QLineEdit::editingFinished, this, [this] {
        takeEditValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
    connect(mTempoEdit, &QLineEdit::editingFinished, this, &CKV5EditDlg::takeTempoFromEdit);
    connect(mVelocitySlider, &QSlider::valueChanged, this, [this] {
        takeSliderValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
        mKeys.setVelocity(mVelocity);
        mDevices->publishRules();
    });
    connect(mModulationSlider, &QSlider::valueChanged, this, [this] {
        takeSliderValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
    connect(mTempoSlider, &QSlider::valueChanged, this, &CKV5EditDlg::takeTempoFromSlider);
    // The page follows the highlighted tab, whether the mouse or the keyboard moved it.
    connect(mTabs, &QTabWidget::currentChanged, this, &CKV5EditDlg::switchPage);
    mTabs->tabBar()->installEventFilter(this);
}

void CKV5EditDlg::initialise()
{
    applyDialogBackground(*this);
    showTitle();
    setWindowIcon(kv5EditIcon());

    mOverwriteVelocity = mSettings.getInt(kLastSettings, kOverwriteVelocity, 0) != 0;
    const int storedModulation = mSettings.getInt(kLastSettings, kModulation, 64);
    mUseForMidiIn->setChecked(mOverwriteVelocity);
    mTempo = mSettings.getInt(kLastSettings, kSongTempo, 100);
    showSongControls();

    if (mTempo < 15 || mTempo > 200)
        mTempo = 100;
    {
        const QSignalBlocker blockVelocity(mVelocitySlider);
        const QSignalBlocker blockModulation(mModulationSlider);
        const QSignalBlocker blockTempo(mTempoSlider);
        mVelocitySlider->setRange(0, 127);
        mModulationSlider->setRange(0, 127);
        mTempoSlider->setRange(15, 200);
    }
    showTempo();

    const int velocity = mVelocity;
    mVelocity = 255;
    setBoundedValue(mVelocitySlider, mVelocityEdit, mVelocity, velocity, kNoController, 0, 127);
    mKeys.setVelocity(mVelocity);
    setBoundedValue(mModulationSlider, mModulationEdit, mModulation, storedModulation, 1, 0, 127);

    mSetupPage->setSoundPage(mSoundPage);
    mSetupPage->setMapReloaded([this] { mMappingPage->onMapReloaded(); });
    mMappingPage->rememberFolders(mSettings);
    mSetupPage->setFirmwareChanged([this] { mSoundPage->onFirmwareChanged(); });
    mDevices->enumerateDevices();
    mSetupPage->initPage(firmwareFolder().toStdString());
    mSoundPage->setOutputState([this] { return mDevices->anyOutputOpen(); },
                               [this] { return mDevices->isUpdateActive(); });
    mRouter->setSoundPage(mSoundPage);
    mDevices->setSoundPage(mSoundPage);
    mRouter->setControllerLearner(mMappingPage);
    mSoundPage->initPage();
    mSpeechPage->initPage();
    mMappingPage->initPage();
    mDriver = std::make_unique<MidiTransportDriver>(*mDevices, mPlatform, mClock);
    mOutput1Light->setActivity(&mDevices->activity());
    mActivityTimer->start();
    mLibraryPage->initPage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/presets"));
    connect(mLibraryPage, &PresetBrowser::editRequested, this, [this] { switchPage(kSoundPage); });
    connect(mSoundPage, &TabKV5::editStateChanged, this, &CKV5EditDlg::showTitle);
    mKeys.setOctaveShift(mSettings.getInt(kKeyboard, kOctaveShift, 0));
    showOctave();
    loadRecordings();

    mActivateKeyboard->setChecked(mSettings.getInt(kLastSettings, kActivateKeyboard, 0) != 0);
    if (!mKeyboardFilter->install())
        Debug::print("CKV5EditDlg: the computer keyboard cannot be played\n");
    mInitialised = true;

    int tab = mSettings.getInt(kLastSettings, kLastTab, 0);
    tab = std::clamp(tab, 0, kTabCount - 1);
    {
        const QSignalBlocker block(mTabs);
        mTabs->setCurrentIndex(tab);
    }
    switchPage(tab);
}

void CKV5EditDlg::send(int status, int data1, int data2)
{
    mOutputLink.sendToOutputs(status, data1, data2);
}

void CKV5EditDlg::noteOn(int note, int velocity, bool& changed)
{
    playNote(true, note, velocity, 0, 0, true, changed);
}

void CKV5EditDlg::noteOff(int note, int velocity, bool& changed)
{
    playNote(false, note, velocity, 0, 0, true, changed);
}

void CKV5EditDlg::noteOnAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed)
{
    playNote(true, note, velocity, dueMicroseconds, 0, true, changed);
}

void CKV5EditDlg::noteOffAt(int note, int velocity, uint64_t dueMicroseconds, bool& changed)
{
    playNote(false, note, velocity, dueMicroseconds, 0, true, changed);
}

void CKV5EditDlg::notePlayed(bool on, int note, int velocity, uint64_t microseconds,
                             bool& changed)
{
    // Recorded when it arrived: the window may have got to it a little later.
    const uint64_t now = mClock.nowMicroseconds();
    const uint64_t earlier = microseconds != 0 && microseconds < now ? now - microseconds : 0;
    playNote(on, note, velocity, 0, earlier, false, changed);
}

void CKV5EditDlg::playNote(bool on, int note, int velocity, uint64_t due, uint64_t earlier,
                           bool sendIt, bool& changed)
{
    changed = false;
    if (note < 0 || note > 127)
        return;
    if (on) {
        if (velocity == 0 || (mHeldNotes[note] != 0 && sendIt))
            return;
        mHeldNotes[note] = velocity;
        changed = mKeys.setPressed(mKeys.keyOfNote(note), true);
        if (Song* recorder = mSongs.recorder())
            recordEvent(recorder->recordNoteOn(note, velocity, earlier));
        if (sendIt)
            mOutputLink.sendNoteToOutputs(0x90, note, velocity, due);
        return;
    }
    mHeldNotes[note] = 0;
    changed = mKeys.setPressed(mKeys.keyOfNote(note), false);
    velocity &= 0x7F;
    if (Song* recorder = mSongs.recorder())
        recordEvent(recorder->recordNoteOff(note, velocity, earlier));
    if (sendIt)
        mOutputLink.sendNoteToOutputs(0x80, note, velocity, due);
}

void CKV5EditDlg::allNotesOff()
{
    send(0xB0, 120, 0);
    send(0xB0, 123, 0);
    releaseAllNotes();
    mOutputLink.releaseHeldNotes();
}

void CKV5EditDlg::releaseAllNotes()
{
    mKeys.releaseAll();
    // The instrument has just been silenced: a note whose note-off never came may be played
    // again.
    mHeldNotes.fill(0);
    repaint();
}

void CKV5EditDlg::cancelTimedNotes()
{
    mOutputLink.cancelSongNotes();
}

void CKV5EditDlg::repaint()
{
    update();
    if (mKeyboardView != nullptr)
        mKeyboardView->update();
}

void CKV5EditDlg::recordEvent(bool taken)
{
    // A full recorder keeps what it has; the user learns it once, not at every note.
    if (!taken && !mRecorderFullShown) {
        mRecorderFullShown = true;
        showNotice("The recorder is full: the recording keeps what was played so far.");
    }
}

void CKV5EditDlg::showNotice(const std::string& text)
{
    if (mNotices.push(text))
        showCurrentNotice();
}

void CKV5EditDlg::noticeTimeUp()
{
    if (mNotices.next())
        showCurrentNotice();
    else
        mNotice->clear();
}

void CKV5EditDlg::showCurrentNotice()
{
    mNotice->setText(QString::fromStdString(mNotices.current()));
    mNoticeTimer->start(kNoticeMilliseconds);
}

QString CKV5EditDlg::noticeText() const
{
    return mNotice->text();
}

void CKV5EditDlg::switchPage(int index)
{
    if (index < 0 || index >= kTabCount || index == mCurrentPage)
        return;
    mCurrentPage = index;
    if (index == kSetupPage)
        mSetupPage->activatePage();
    if (mTabs->currentIndex() != index) {
        const QSignalBlocker block(mTabs);
        mTabs->setCurrentIndex(index);
    }
    // A page chosen from the keyboard leaves the focus on the tabs, so that the arrow keys go
    // on stepping through them; a click or a start shows the page ready to work in.
    const bool fromKeyboard = std::exchange(mTabKeyPressed, false) && mTabs->tabBar()->hasFocus();
    if (!fromKeyboard)
        mPages[index]->setFocus();
    update();
}

const FirmwareEntry* CKV5EditDlg::selectedFirmwareEntry() const
{
    // The firmware the setup page's list shows: a dropped file is flashed as it is and
    // changes neither the map nor its files.
    return mSetupPage->shownEntry();
}

int CKV5EditDlg::firmwareType() const
{
    return mSetupPage->firmwareType();
}

void CKV5EditDlg::onKnownChanged(const void* source, bool known)
{
    if (mSoundPage != nullptr)
        mSoundPage->onKnownChanged(source, known);
}

void CKV5EditDlg::onValueChanged(const ParamValue& source)
{
    if (mSoundPage != nullptr)
        mSoundPage->onValueChanged(source);
}

void CKV5EditDlg::setBoundedValue(int value)
{
    setBoundedValue(mModulationSlider, mModulationEdit, mModulation, value, 1, 0, 127);
}

void CKV5EditDlg::showSongControls()
{
    mStart->setText(QString::fromStdString(mSongs.startCaption()));
    mPause->setText(QString::fromStdString(mSongs.pauseCaption()));
    mPause->setEnabled(mSongs.isPauseEnabled());
    mRecord->setEnabled(mSongs.isRecordEnabled());
    {
        const QSignalBlocker block(mSongList);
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
    if (mSongs.isTimerRunning() && !mSongTimer->isActive())
        mSongTimer->start();
    else if (!mSongs.isTimerRunning())
        mSongTimer->stop();
}

void CKV5EditDlg::onStart()
{
    mSongs.pressStart(*this);
    showSongControls();
}

void CKV5EditDlg::onPause()
{
    mSongs.pressPause();
    showSongControls();
}

void CKV5EditDlg::onRecord()
{
    mRecorderFullShown = false;
    mSongs.pressRecord();
    showSongControls();
}

void CKV5EditDlg::onSongTimer()
{
    // Where the notes are written at their time, the songs run on the clock the instrument
    // hears by, and each note is due a fixed lead after the moment it is played here, so
    // that a late timer does not make it late on the wire.
    const uint64_t lead = mOutputLink.timedLeadMicroseconds();
    const uint64_t now = lead != 0 ? mOutputLink.timedNowMicroseconds() : 0;
    if (mSongs.onSongTimer(*this, mTempo, now, lead))
        repaint();
    if (!mSongs.isTimerRunning())
        showSongControls();
}

void CKV5EditDlg::stopForFirmwareUpload()
{
    mSongs.stopPlayingAndRecording(*this);
    showSongControls();
    allNotesOff();
}

void CKV5EditDlg::setBoundedValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int v, int c,
                                  int lo, int hi)
{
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
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
    if (c != kNoController)
        send(0xB0, c, field);
}

void CKV5EditDlg::takeEditValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo,
                                int hi)
{
    int value = 0;
    if (readLowByte(edit->text(), value) && value >= lo && value <= hi && value != field) {
        field = static_cast<uint8_t>(value);
        if (c != kNoController)
            send(0xB0, c, field);
    }
    edit->setText(QString::number(field));
    if (slider != nullptr) {
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
}

void CKV5EditDlg::takeSliderValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo,
                                  int hi)
{
    setBoundedValue(slider, edit, field, slider->value(), c, lo, hi);
}

void CKV5EditDlg::takeTempoFromEdit()
{
    int value = 0;
    if (readLowByte(mTempoEdit->text(), value) && value >= 15 && value <= 200 && value != mTempo)
        mTempo = value;
    showTempo();
}

void CKV5EditDlg::takeTempoFromSlider()
{
    const int p = mTempoSlider->value();
    if (p >= 15 && p <= 200 && p != mTempo)
        mTempo = p;
    showTempo();
}

void CKV5EditDlg::showTempo()
{
    mTempoEdit->setText(QString::number(mTempo));
    const QSignalBlocker block(mTempoSlider);
    mTempoSlider->setValue(mTempo);
}

void CKV5EditDlg::closeEvent(QCloseEvent* event)
{
    if (!mClosed) {
        mClosed = true;
        mSettings.putInt(kLastSettings, kOverwriteVelocity, mOverwriteVelocity ? 1 : 0);
        mSettings.putInt(kLastSettings, kModulation, mModulation);
        mSettings.putInt(kLastSettings, kSongTempo, mTempo);
        mSettings.putInt(kLastSettings, kLastTab, mTabs->currentIndex());
        mSettings.putInt(kKeyboard, kOctaveShift, mKeys.octaveShift());
        allNotesOff();
        mDevices->saveAndClose();
        mSoundPage->closePage();
    }
    QDialog::closeEvent(event);
}

void CKV5EditDlg::reject()
{
    // Escape ends the editor without its close steps; the instrument is still silenced, so
    // no note is left sounding after the editor is gone.
    if (!mClosed) {
        mClosed = true;
        send(0xB0, 120, 0);
        send(0xB0, 123, 0);
    }
    QDialog::reject();
}

void CKV5EditDlg::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

bool CKV5EditDlg::isBackground(const QWidget* widget) const
{
    if (widget == nullptr || widget == this)
        return true;
    // A page's own area, the frame around it and the static texts are background too, as
    // they are to the mouse on the desktop; every control keeps its right button: the keyboard
    // ends a press with it, a text box has its own menu.
    if (std::find(mPages.begin(), mPages.end(), widget) != mPages.end() ||
        qobject_cast<const QLabel*>(widget) != nullptr)
        return true;
    return widget == mTabs || (widget->parentWidget() == mTabs && widget != mTabs->tabBar());
}

void CKV5EditDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window system gives no menu of its own to add to: the about box is offered on the
    // window's background and with F1.
    if (!isBackground(childAt(event->pos()))) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About KV5Edit..."), this, &CKV5EditDlg::showAbout);
    menu.exec(event->globalPos());
}

bool CKV5EditDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mSongList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        (void)deleteRecording(mSongList->currentIndex());
        return true;
    }
    // Whether the tab bar's next change of tab comes from a key.
    if (watched == mTabs->tabBar()) {
        if (event->type() == QEvent::KeyPress)
            mTabKeyPressed = true;
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)
            mTabKeyPressed = false;
    }
    return QDialog::eventFilter(watched, event);
}

void CKV5EditDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showAbout();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKV5EditDlg::showTitle()
{
    // The loaded or saved preset's name, and a mark while the sound has unsaved edits.
    QString title = QStringLiteral("Ornvek KV5 Editor 1.6.3");
    if (mSoundPage != nullptr && !mSoundPage->presetName().isEmpty())
        title = mSoundPage->presetName() + QStringLiteral(" - ") + title;
    if (mSoundPage != nullptr && mSoundPage->hasUnsavedEdits())
        title.prepend(QLatin1Char('*'));
    setWindowTitle(title);
}

void CKV5EditDlg::shiftOctave(int octaves)
{
    if (!mKeys.setOctaveShift(mKeys.octaveShift() + octaves))
        return;
    // Notes still sounding (from MIDI in, a song) light their keys where they are now.
    for (int note = 0; note < 128; ++note) {
        if (mHeldNotes[static_cast<size_t>(note)] != 0)
            mKeys.setPressed(mKeys.keyOfNote(note), true);
    }
    showOctave();
    repaint();
}

void CKV5EditDlg::showOctave()
{
    mOctaveLabel->setText(QStringLiteral("Lowest: %1")
                              .arg(QString::fromStdString(PianoKeyboard::nameOfC(mKeys.firstNote()))));
    mOctaveDown->setEnabled(mKeys.octaveShift() > PianoKeyboard::kMinOctaveShift);
    mOctaveUp->setEnabled(mKeys.octaveShift() < PianoKeyboard::kMaxOctaveShift);
}

QString CKV5EditDlg::recordingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recordings");
}

void CKV5EditDlg::loadRecordings()
{
    mRecordings = std::make_unique<RecordingStore>(QFile::encodeName(recordingsFolder()).toStdString());
    std::vector<std::string> problems;
    for (RecordingStore::Stored& stored : mRecordings->loadAll(problems)) {
        auto song = std::make_unique<Song>();
        if (song->setRecordedEvents(stored.events))
            mSongs.addRecording(stored.number, std::move(song));
    }
    for (const std::string& problem : problems)
        showNotice("A kept recording cannot be read: " + problem);
    mSongs.setRecordingFinished([this](int item) { keepRecording(item); });
    showSongControls();
}

void CKV5EditDlg::keepRecording(int item)
{
    const Song* song = mSongs.recordingAt(item);
    if (song == nullptr || !mRecordings)
        return;
    const FileResult written = mRecordings->save(mSongs.recordingNumber(item), song->events(),
                                                 mDevices->output1().channel());
    if (!written.ok)
        showNotice(mSongs.itemText(item) + " is kept for this run only: " + written.error);
}

bool CKV5EditDlg::exportRecording(int item, const QString& path)
{
    const Song* song = mSongs.recordingAt(item);
    if (song == nullptr)
        return false;
    const std::vector<uint8_t> bytes =
        recordingToMidiFile(song->events(), mDevices->output1().channel(), mSongs.itemText(item));
    const FileResult written = writeFileAtomically(QFile::encodeName(path).toStdString(), bytes);
    if (!written.ok) {
        showNotice("Cannot write " + QFileInfo(path).fileName().toStdString() + ": " + written.error);
        return false;
    }
    return true;
}

bool CKV5EditDlg::importRecording(const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    std::vector<uint8_t> bytes;
    const FileResult read = readFileBytes(QFile::encodeName(path).toStdString(), kMidiFileMaxBytes, bytes);
    if (!read.ok) {
        showNotice("Cannot read " + name + ": " + read.error);
        return false;
    }
    const MidiFileReadResult file = recordingFromMidiFile(bytes);
    if (!file.ok || file.events.empty()) {
        showNotice(name + " is not imported: " + (file.ok ? std::string("it holds no notes") : file.error) + ".");
        return false;
    }
    auto song = std::make_unique<Song>();
    if (!song->setRecordedEvents(file.events))
        return false;
    const int number = mSongs.nextRecordingNumber();
    const int item = mSongs.addRecording(number, std::move(song));
    mSongs.select(item);
    keepRecording(item);
    showSongControls();
    std::string notice = name + " is " + mSongs.itemText(item);
    if (file.ignoredTracks > 0)
        notice += "; " + std::to_string(file.ignoredTracks) + " more track(s) with notes left out";
    if (file.ignoredMessages > 0)
        notice += "; " + std::to_string(file.ignoredMessages) + " message(s) other than notes left out";
    if (file.channels > 1)
        notice += "; notes of " + std::to_string(file.channels) + " channels play on one";
    showNotice(notice + ".");
    return true;
}

bool CKV5EditDlg::deleteRecording(int item)
{
    if (!mSongs.isRecordingItem(item))
        return false;
    const QString text = QString::fromStdString(mSongs.itemText(item));
    if (!confirm(QStringLiteral("Delete %1? It cannot be brought back.").arg(text)))
        return false;
    const int number = mSongs.recordingNumber(item);
    if (mRecordings) {
        const FileResult removed = mRecordings->remove(number);
        if (!removed.ok)
            showNotice("The file of " + text.toStdString() + " cannot be removed: " + removed.error);
    }
    (void)mSongs.removeRecording(item);
    showSongControls();
    return true;
}

bool CKV5EditDlg::confirm(const QString& question)
{
    if (mConfirm)
        return mConfirm(question);
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void CKV5EditDlg::showRecordingMenu(const QPoint& at)
{
    const int item = mSongList->currentIndex();
    const bool recording = mSongs.isRecordingItem(item);
    QMenu menu(this);
    QAction* exportAction = menu.addAction(QStringLiteral("Export as MIDI File..."));
    exportAction->setEnabled(recording);
    QAction* importAction = menu.addAction(QStringLiteral("Import MIDI File..."));
    QAction* deleteAction = menu.addAction(QStringLiteral("Delete Recording"));
    deleteAction->setEnabled(recording);
    const QAction* chosen = menu.exec(mSongList->mapToGlobal(at));
    if (chosen == deleteAction) {
        (void)deleteRecording(item);
        return;
    }
    if (chosen != exportAction && chosen != importAction)
        return;
    const bool exporting = chosen == exportAction;
    QFileDialog dialog(this);
    dialog.setAcceptMode(exporting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(exporting ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Standard MIDI File (*.mid *.midi)"));
    dialog.setDefaultSuffix(QStringLiteral("mid"));
    prepareFileDialog(dialog, &mSettings, RecentFileKind::MidiFiles,
                      exporting ? QString::fromStdString(mSongs.itemText(item)).remove(QLatin1Char('#'))
                                : QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    rememberFile(&mSettings, RecentFileKind::MidiFiles, path);
    if (exporting)
        (void)exportRecording(item, path);
    else
        (void)importRecording(path);
}
