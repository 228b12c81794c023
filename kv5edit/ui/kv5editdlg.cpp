#include "ui/kv5editdlg.h"

#include "mapping/tabmapping.h"
#include "midi/midioutput.h"
#include "midi/midirouter.h"
#include "midi/miditransportdriver.h"
#include "midi/virtualmidiplatform.h"
#include "sound/kv5controllers.h"
#include "sound/presetbrowser.h"
#include "sound/tabkv5.h"
#include "speech/tabtalk.h"
#include "ovcore/debug.h"
#include "firmware/firmwareentry.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwareupload.h"
#include "firmware/tabsettings.h"
#include "ui/aboutdlg.h"
#include "widgets/accessibility.h"
#include "widgets/dialogunits.h"
#include "widgets/noticeline.h"
#include "widgets/ocheckbox.h"
#include "widgets/octabctrl.h"
#include "ui/pckeyboardfilter.h"
#include "ui/pianokeyboardview.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QShortcut>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

using namespace SettingsKeys;

// The window's template is 661 x 359 dialog units.
constexpr int kTemplateWidth = 661;
constexpr int kTemplateHeight = 359;
constexpr int kNoticeMilliseconds = 6000;
// How often the activity lights are looked at while one is lit, and how often a real-time
// lane's writes are counted while none is.
constexpr int kLitLightsMilliseconds = 40;
constexpr int kLaneWatchMilliseconds = 250;
// The smallest window: the tab row, a little of a page and the scroll bars.
constexpr QSize kMinimumWindowSize(320, 200);
// An Escape this soon after a list or menu closed was meant for it.
constexpr qint64 kPopupEscapeMilliseconds = 300;
// A cancelled update's end sequence takes about 2.3 s; the window goes after this at most.
constexpr qint64 kCancelledUpdateWaitMilliseconds = 10000;
// How often a signal's close tries to dismiss an open question before it goes on anyway.
constexpr int kSignalTries = 20;

bool isUndoOrRedoKey(const QKeyEvent& key)
{
    const QKeySequence pressed(key.keyCombination());
    const auto& undo = TabKV5::undoKeys();
    const auto& redo = TabKV5::redoKeys();
    return std::find(undo.begin(), undo.end(), pressed) != undo.end() ||
           std::find(redo.begin(), redo.end(), pressed) != redo.end();
}

} // namespace

// Watches the keys, wheels and popups of the whole application for the window: when a list
// or menu closed last (an Escape meant for it must not close the window); Ctrl+Z and the redo
// keys in a text box of the window that has nothing of its own to undo (they are the
// window's); and a wheel turned over a list box or slider that does not have the focus, which
// scrolls the window instead of changing a value on the way.
class CKV5EditDlg::KeyWatch : public QObject
{
public:
    KeyWatch(QWidget& window, QScrollArea& scroll) : mWindow(window), mScroll(scroll) {}
    [[nodiscard]] bool popupClosedJustNow() const
    {
        return mPopupClosed.isValid() && mPopupClosed.elapsed() < kPopupEscapeMilliseconds;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->isWindow() && widget->windowType() == Qt::Popup)
                mPopupClosed.start();
        } else if (event->type() == QEvent::ShortcutOverride) {
            const auto* box = qobject_cast<QLineEdit*>(watched);
            if (box != nullptr && box->window() == &mWindow && !box->isModified() &&
                isUndoOrRedoKey(*static_cast<QKeyEvent*>(event)))
                return true;
        } else if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            const bool valueControl = qobject_cast<QComboBox*>(watched) != nullptr ||
                                      qobject_cast<QAbstractSlider*>(watched) != nullptr;
            if (valueControl && !widget->hasFocus() && mScroll.isAncestorOf(widget) &&
                !qobject_cast<QScrollBar*>(watched)) {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                const bool across = std::abs(wheel->angleDelta().x()) >
                                        std::abs(wheel->angleDelta().y()) ||
                                    (wheel->modifiers() & Qt::AltModifier) != 0;
                QScrollBar* bar = across ? mScroll.horizontalScrollBar()
                                         : mScroll.verticalScrollBar();
                QCoreApplication::sendEvent(bar, event);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& mWindow;
    QScrollArea& mScroll;
    QElapsedTimer mPopupClosed;
};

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
    Accessibility::installFactory();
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
    mKeyWatch.reset();
    disconnect(mFocusFollow);
    delete mKeyboardView;
    mKeyboardView = nullptr;
    // Every control, however deep it sits (the pages' controls are inside the scrolled area).
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // No MIDI may arrive while the pages go; the device manager stores its devices (once)
    // and closes the ports.
    mDevices->activity().setOnPassed(nullptr);
    mActivityTimer->stop();
    mStrip->setOutputActivity(nullptr);
    mDriver.reset();
    mRouter.reset();
    mSetupPage->detach();
    mDevices.reset();
}

void CKV5EditDlg::createControls()
{
    setFont(DialogUnits::templateFont());
    const DialogUnits du(font());

    // The controls in the order the focus goes through the window: the tabs, the strip's
    // row, the song row; the pages, the keyboard and its octave after them.
    mTabs = du.create<OCTabCtrl>(this, kIdTabs, {7, 7, 647, 211});
    mActivateKeyboard = du.create<OCheckBox>(this, kIdActivateKeyboard, {7, 223, 106, 10},
                                             QStringLiteral("Activate PC keyboard  input"));
    mStrip = std::make_unique<PerformanceStrip>(*this, mSettings, *this, mOutputLink, mKeys,
                                                *mDevices);
    mStrip->createControls(du);
    mSongPanel = std::make_unique<SongPanel>(*this, mSettings, mSongs, *this, mOutputLink,
                                             *mDevices, *this);
    mSongPanel->createControls(du);

    for (OvBaseControl* control : std::initializer_list<OvBaseControl*>{mTabs, mActivateKeyboard})
        applyDialogColours(*control);
    mTabs->setOwnerDrawnTabs(true);

    // Tooltips for what the captions leave unsaid.
    mActivateKeyboard->setToolTip(QStringLiteral(
        "Play the keyboard with the computer's keys: Z to M and Q to P, with the keys above "
        "them as the black keys."));
    mTabs->setToolTip(QStringLiteral("The pages of the editor."));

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
    mKeyboardView->layoutKeysFromControls(*mActivateKeyboard, *mTabs, mSongPanel->tempoEdit());
    mKeyboardView->setLabelSource(mActivateKeyboard);
    mKeyboardFilter = std::make_unique<PcKeyboardFilter>(mKeys, mActivateKeyboard);
    mKeyboardFilter->setHomeWindow(this);
    connect(mKeyboardView, &PianoKeyboardView::octaveStepRequested, this, &CKV5EditDlg::shiftOctave);

    mStrip->createOctaveButtons(du, [this](int octaves) { shiftOctave(octaves); });

    mNotice = new NoticeLine(this);
    mNotice->setObjectName(QStringLiteral("notice"));
    // In the tab row, right of the tabs: seen from every page, covering nothing.
    mNotice->setGeometry(du.toPixels(QRect(250, 7, 400, 12)));
    mNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    mNotice->raise();
    mNoticeTimer = new QTimer(this);
    mNoticeTimer->setSingleShot(true);
    connect(mNoticeTimer, &QTimer::timeout, this, &CKV5EditDlg::noticeTimeUp);

    mStrip->createOutputLight(du);
    // The lights are looked at a few dozen times a second while one is lit (a light goes dark
    // on its own). What the window sends lights them at once; what a real-time lane writes by
    // itself (the timing clock, pass-through) is seen by counting its writes, which is looked
    // at a few times a second while an output is open. Without a lane an idle editor is not
    // woken for the lights at all.
    mActivityTimer = new QTimer(this);
    mActivityTimer->setInterval(kLitLightsMilliseconds);
    connect(mActivityTimer, &QTimer::timeout, this, [this] {
        if (!mDevices)
            return;
        mDevices->noteLaneActivity();
        mStrip->refreshOutputLight();
        mSetupPage->refreshActivityLights();
        if (mDevices->activity().anyLit())
            return;
        if (mDevices->lane() != nullptr && mDevices->anyOutputOpen()) {
            if (mActivityTimer->interval() != kLaneWatchMilliseconds)
                mActivityTimer->setInterval(kLaneWatchMilliseconds);
        } else {
            mActivityTimer->stop();
        }
    });

    connect(mActivateKeyboard, &QCheckBox::clicked, this, [this](bool checked) {
        mSettings.putInt(kLastSettings, kActivateKeyboard, checked ? 1 : 0);
        repaint();
    });
    // The page follows the highlighted tab, whether the mouse or the keyboard moved it.
    connect(mTabs, &QTabWidget::currentChanged, this, &CKV5EditDlg::switchPage);
    mTabs->tabBar()->installEventFilter(this);

    createWindowKeys();
    placeInScrollArea(du.toPixels(QSize(kTemplateWidth, kTemplateHeight)));
    // Last: moving the controls into the scrolled area rebuilt the Tab chain.
    makeAccessible();
}

void CKV5EditDlg::placeInScrollArea(const QSize& natural)
{
    // The template's layout keeps its natural size; a window smaller than it (a small screen,
    // a large scale) scrolls it, a larger one shows it in the middle.
    mContent = new QWidget;
    mContent->setObjectName(QStringLiteral("content"));
    mContent->setFixedSize(natural);
    // A copy: each move takes the child out of the list.
    const QObjectList ownChildren = children();
    for (QObject* child : ownChildren) {
        auto* widget = qobject_cast<QWidget*>(child);
        // The notice line stays the window's own, always in sight.
        if (widget == nullptr || widget->isWindow() || widget == mNotice)
            continue;
        // A control hidden on purpose stays hidden; the others show with the area.
        const bool hidden =
            widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
        widget->setParent(mContent);
        if (hidden)
            widget->hide();
    }
    mScroll = new QScrollArea(this);
    mScroll->setObjectName(QStringLiteral("scroll"));
    mScroll->setFrameShape(QFrame::NoFrame);
    mScroll->setFocusPolicy(Qt::NoFocus);
    mScroll->setAlignment(Qt::AlignCenter);
    mScroll->setWidget(mContent);
    applyDialogBackground(*mContent);
    applyDialogBackground(*mScroll->viewport());
    mNoticeRect = mNotice->geometry();
    mNotice->raise();
    mKeyWatch = std::make_unique<KeyWatch>(*this, *mScroll);
    qApp->installEventFilter(mKeyWatch.get());
    // The control that gets the focus comes into view; a whole page does not move the view.
    mFocusFollow = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const QSize room = mScroll->viewport()->size();
        if (now != nullptr && mContent->isAncestorOf(now) && now->width() <= room.width() &&
            now->height() <= room.height())
            mScroll->ensureWidgetVisible(now, 8, 8);
    });

    setMinimumSize(kMinimumWindowSize.boundedTo(natural));
    QSize size = natural;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Room for the window's frame and title bar.
        const QSize room = screen->availableSize() - QSize(16, 48);
        size = size.boundedTo(room.expandedTo(minimumSize()));
    }
    resize(size);
    placeNotice();
}

void CKV5EditDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (mScroll != nullptr)
        placeNotice();
}

void CKV5EditDlg::placeNotice()
{
    // Where the whole template shows, the notice line lies in the tab row, right of the tabs;
    // in a smaller window it gets a row of its own above the scrolled area, so that it covers
    // nothing and is always in sight.
    const QSize natural = mContent->size();
    const bool fits = width() >= natural.width() && height() >= natural.height();
    const int row = mNoticeRect.height() + mNoticeRect.top();
    const QRect area = fits ? rect() : rect().adjusted(0, row, 0, 0);
    if (mScroll->geometry() != area)
        mScroll->setGeometry(area);
    if (fits) {
        mNotice->setGeometry(mNoticeRect.translated(mContent->mapTo(this, QPoint(0, 0))));
    } else {
        mNotice->setGeometry(QRect(0, mNoticeRect.top() / 2, width() - mNoticeRect.top(),
                                   mNoticeRect.height()));
    }
}

void CKV5EditDlg::createWindowKeys()
{
    // The pages' own keys would only work with the focus inside them: the window takes them.
    mSoundPage->leaveKeysToWindow();
    mMappingPage->leaveKeysToWindow();
    auto key = [this](const QKeySequence& keys, void (CKV5EditDlg::*action)()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    for (const QKeySequence& keys : TabKV5::undoKeys())
        key(keys, &CKV5EditDlg::undo);
    for (const QKeySequence& keys : TabKV5::redoKeys())
        key(keys, &CKV5EditDlg::redo);
    // The plain C only while the sound page shows: elsewhere lists find their items by it.
    mPlainCompareKey = key(TabKV5::compareKeys()[0], &CKV5EditDlg::toggleComparing);
    key(TabKV5::compareKeys()[1], &CKV5EditDlg::toggleComparing);

    mPendingCloseTimer = new QTimer(this);
    mPendingCloseTimer->setInterval(50);
    connect(mPendingCloseTimer, &QTimer::timeout, this, &CKV5EditDlg::checkPendingClose);
}

void CKV5EditDlg::undo()
{
    if (mCurrentPage == kMappingPage)
        mMappingPage->undo();
    else
        mSoundPage->undo();
}

void CKV5EditDlg::redo()
{
    if (mCurrentPage == kMappingPage)
        mMappingPage->redo();
    else
        mSoundPage->redo();
}

void CKV5EditDlg::toggleComparing()
{
    mSoundPage->toggleComparing();
}

void CKV5EditDlg::makeAccessible()
{
    // Each control is named by the label a sighted user reads beside it, and the Tab key
    // reads each page, and the strip below them, as the eye does.
    for (QWidget* page : mPages) {
        Accessibility::nameControlsByLabels(*page);
        Accessibility::orderByReading(*page);
    }
    Accessibility::nameControlsByLabels(*this);
    Accessibility::orderByReading(*this);
    mTabs->tabBar()->setAccessibleName(QStringLiteral("Pages"));
    mNotice->setAccessibleDescription(QStringLiteral("Notices"));
}

void CKV5EditDlg::initialise()
{
    applyDialogBackground(*this);
    showTitle();
    setWindowIcon(kv5EditIcon());

    // The strip's settings, then the song buttons'; the modulation stored is sent last.
    const int storedModulation = mStrip->readSettings();
    mSongPanel->readSettings();
    mStrip->showStartValues(storedModulation);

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
    mSpeechPage->setSpeechCheck([this]() -> std::string {
        const FirmwareEntry* entry = selectedFirmwareEntry();
        if (entry == nullptr || firmwareSpeaks(entry->type))
            return {};
        return "The firmware chosen on the Settings page, " +
               std::string(kFirmwareCatalogue[entry->type].displayName) +
               ", does not speak: the KV5 plays the codes as notes. Choose " +
               kFirmwareCatalogue[4].displayName + " there to make it speak.";
    });
    mSpeechPage->initPage();
    mMappingPage->initPage();
    mDriver = std::make_unique<MidiTransportDriver>(*mDevices, mPlatform, mClock);
    mStrip->setOutputActivity(&mDevices->activity());
    mDevices->activity().setOnPassed([this] {
        if (!mActivityTimer->isActive() || mActivityTimer->interval() != kLitLightsMilliseconds)
            mActivityTimer->start(kLitLightsMilliseconds);
    });
    mActivityTimer->start();
    mLibraryPage->initPage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/presets"));
    connect(mLibraryPage, &PresetBrowser::editRequested, this, [this] { switchPage(kSoundPage); });
    connect(mSoundPage, &TabKV5::editStateChanged, this, &CKV5EditDlg::showTitle);
    mKeys.setOctaveShift(mSettings.getInt(kKeyboard, kOctaveShift, 0));
    mStrip->showOctave();
    mSongPanel->loadRecordings();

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
    // Silence is now: a text still being spoken is not waited for, its rest is dropped.
    mOutputLink.cancelSpoken();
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
        mKeyboardView->keysChanged();
}

void CKV5EditDlg::recordEvent(bool taken)
{
    if (!taken)
        mSongPanel->recorderFull();
}

void CKV5EditDlg::showNotice(const std::string& text)
{
    if (mNotices.push(text))
        showCurrentNotice();
}

void CKV5EditDlg::showNoticeAbout(const std::string& subject, const std::string& text)
{
    if (mNotices.push(text, subject))
        showCurrentNotice();
}

void CKV5EditDlg::noticeTimeUp()
{
    if (mNotices.next())
        showCurrentNotice();
    else
        Accessibility::showAnnounced(*mNotice, QString());
}

void CKV5EditDlg::showCurrentNotice()
{
    // A screen reader speaks what the line now says.
    Accessibility::showAnnounced(*mNotice, QString::fromStdString(mNotices.current()));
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
    if (mPlainCompareKey != nullptr)
        mPlainCompareKey->setEnabled(index == kSoundPage);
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
    mStrip->setModulation(value);
}

void CKV5EditDlg::stopForFirmwareUpload()
{
    mSongPanel->stopPlayingAndRecording();
    allNotesOff();
}

void CKV5EditDlg::closeEvent(QCloseEvent* event)
{
    if (!mClosed && !mayClose(CloseWay::window)) {
        event->ignore();
        return;
    }
    if (!mClosed) {
        mClosed = true;
        mStrip->writeSettings();
        mSongPanel->writeSettings();
        mSettings.putInt(kLastSettings, kLastTab, mTabs->currentIndex());
        mSettings.putInt(kKeyboard, kOctaveShift, mKeys.octaveShift());
        allNotesOff();
        mDevices->saveAndClose();
        mSoundPage->closePage();
    }
    // The dialog's own close handling ends the modal run through reject.
    mInCloseEvent = true;
    QDialog::closeEvent(event);
    mInCloseEvent = false;
}

void CKV5EditDlg::reject()
{
    if (!mInCloseEvent && !mClosed) {
        if (escapeIsForAPopup() || !mayClose(CloseWay::escape))
            return;
    }
    // Escape ends the editor without its close steps; the instrument is still silenced, so
    // no note is left sounding after the editor is gone.
    if (!mClosed) {
        mClosed = true;
        send(0xB0, 120, 0);
        send(0xB0, 123, 0);
    }
    QDialog::reject();
}

bool CKV5EditDlg::escapeIsForAPopup() const
{
    if (QApplication::activePopupWidget() != nullptr || mKeyWatch->popupClosedJustNow())
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(QApplication::focusWidget());
    return combo != nullptr && combo->view() != nullptr && combo->view()->isVisible();
}

bool CKV5EditDlg::updateRunning() const
{
    const FirmwareUpload* upload = mSetupPage->upload();
    return upload != nullptr && upload->isActive();
}

bool CKV5EditDlg::mayClose(CloseWay way)
{
    if (mCloseAnswered)
        return true;
    if (mPendingClose != CloseWay::none) {
        showNotice(mPendingCancelled
                       ? "The editor closes once the cancelled firmware update has ended."
                       : "The editor closes once the firmware update has ended.");
        return false;
    }
    if (!askAboutUnsavedWork())
        return false;
    if (updateRunning()) {
        askAboutUpdate(way);
        return false;
    }
    return true;
}

bool CKV5EditDlg::askAboutUnsavedWork()
{
    const bool sound = mSoundPage->hasUnsavedEdits();
    const bool map = mMappingPage->hasUnsavedEdits();
    if (!sound && !map)
        return true;
    const QString what = sound && map ? QStringLiteral("The sound and the controller map have")
                         : sound      ? QStringLiteral("The sound has")
                                      : QStringLiteral("The controller map has");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ornvek KV5 Editor"),
                    what + QStringLiteral(" unsaved edits."), QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral(
        "Save them before the editor closes? Discarded edits cannot be brought back."));
    QPushButton* save = box.addButton(QStringLiteral("&Save..."), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    save->setToolTip(QStringLiteral("Save the edits to files, then close."));
    discard->setToolTip(QStringLiteral("Close and lose the edits."));
    cancel->setToolTip(QStringLiteral("Keep the editor open."));
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard)
        return true;
    if (box.clickedButton() != save)
        return false;
    // Each one saved in turn; the window stays while either is not saved.
    if (sound) {
        if (!mSoundPage->canSave()) {
            showNotice("The sound cannot be saved while some of its values are unknown (\"???\"): "
                       "the editor stays open.");
            return false;
        }
        if (!mSoundPage->save())
            return false;
    }
    if (map) {
        switchPage(kMappingPage);
        if (!mMappingPage->save())
            return false;
    }
    return true;
}

void CKV5EditDlg::askAboutUpdate(CloseWay way)
{
    const FirmwareUpload* upload = mSetupPage->upload();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ornvek KV5 Editor"),
                    QStringLiteral("A firmware update is running (%1 of %2 bytes sent).")
                        .arg(upload->sent())
                        .arg(upload->total()),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral(
        "Wait for it to end, and the editor closes then; or cancel it: the stream is ended "
        "cleanly, all notes are turned off and the instrument is reset before the editor "
        "closes. A cancelled update leaves the instrument without the new firmware."));
    QPushButton* wait = box.addButton(QStringLiteral("&Wait, Then Close"), QMessageBox::AcceptRole);
    QPushButton* cancelUpdate =
        box.addButton(QStringLiteral("&Cancel Update, Then Close"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QStringLiteral("&Keep Open"), QMessageBox::RejectRole);
    box.setDefaultButton(wait);
    box.setEscapeButton(keep);
    box.exec();
    // The update may have ended while the question was open.
    if (box.clickedButton() == wait)
        waitForUpdateThenClose(way, false);
    else if (box.clickedButton() == cancelUpdate)
        waitForUpdateThenClose(way, true);
}

void CKV5EditDlg::waitForUpdateThenClose(CloseWay way, bool cancelled)
{
    mPendingClose = way;
    mPendingCancelled = cancelled;
    mPendingSince.start();
    if (cancelled) {
        if (FirmwareUpload* upload = mSetupPage->upload())
            (void)upload->cancel(mClock.nowMicroseconds());
        showNotice("Firmware update cancelled: the stream is ended cleanly, all notes go off and "
                   "the instrument is reset; then the editor closes.");
    } else {
        showNotice("The editor closes once the firmware update has ended.");
    }
    mPendingCloseTimer->start();
    checkPendingClose();
}

void CKV5EditDlg::checkPendingClose()
{
    if (mPendingClose == CloseWay::none) {
        mPendingCloseTimer->stop();
        return;
    }
    // A cancelled update that never ends (its device gone quiet) does not keep the window.
    const bool givenUp =
        mPendingCancelled && mPendingSince.elapsed() > kCancelledUpdateWaitMilliseconds;
    if (updateRunning() && !givenUp)
        return;
    mPendingCloseTimer->stop();
    const CloseWay way = std::exchange(mPendingClose, CloseWay::none);
    mCloseAnswered = true;
    if (way == CloseWay::escape)
        reject();
    else
        close();
}

void CKV5EditDlg::closeForSignal()
{
    // A question or a file dialog open at the time goes first (as cancelled); the close
    // follows once its loop has ended. One that will not go is left after a few tries.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && modal != this && mSignalTries < kSignalTries) {
        ++mSignalTries;
        modal->close();
        QTimer::singleShot(0, this, &CKV5EditDlg::closeForSignal);
        return;
    }
    // A signal is not asked: the window goes, but a stream cut in the middle would leave the
    // instrument half-updated, so a running update is ended cleanly first.
    if (mPendingClose != CloseWay::none) {
        // Waiting for an update to end by itself takes too long now: it is cancelled.
        if (!mPendingCancelled)
            waitForUpdateThenClose(CloseWay::window, true);
        mPendingClose = CloseWay::window;
        return;
    }
    if (updateRunning()) {
        std::fputs("kv5edit: ending the running firmware update cleanly before closing\n", stderr);
        waitForUpdateThenClose(CloseWay::window, true);
        return;
    }
    mCloseAnswered = true;
    close();
}

void CKV5EditDlg::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

bool CKV5EditDlg::isBackground(const QWidget* widget) const
{
    if (widget == nullptr || widget == this || widget == mContent ||
        (mScroll != nullptr && (widget == mScroll || widget == mScroll->viewport())))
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
    if (mSongPanel->songListKeyPressed(watched, event))
        return true;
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
    mStrip->showOctave();
    repaint();
}
