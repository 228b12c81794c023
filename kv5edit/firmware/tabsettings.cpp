/*
 * Builds the settings page for MIDI ports, firmware and device options, and starts and follows a
 * firmware upload from it. The page exists before the MIDI device manager does: attach brings in
 * the manager and clock and creates the upload, detach takes them away, and slots that need the
 * manager do nothing in between. Both the update button and a dropped file end in launchUpload,
 * which hands the stream to a callback or to startUpload. From there a timer drives the upload,
 * and its captions come back to the button, the progress bar and the channel check.
 */
#include "firmware/tabsettings.h"

#include "widgets/activitylight.h"

#include "common/noticesink.h"
#include "firmware/firmwareupload.h"
#include "midi/midiclock.h"
#include "midi/midiselectorcombo.h"
#include "settings/settingskeys.h"
#include "widgets/dialogunits.h"
#include "midi/dlgbridge.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocstatic.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// In dialog units, like each rectangle here; DialogUnits turns them into pixels from the page's
// font.
const QSize kPageSize(642, 195);

// One row of the label table. ownerDrawn decides the widget class: true makes an OCStatic that
// initPage colours later, false a plain QLabel that it leaves alone.
struct LabelSpec
{
    int id;
    const char* text;
    QRect rect;
    bool ownerDrawn;
};

const LabelSpec kLabels[] = {
    {1078, "MIDI In 1: ", QRect(8, 1, 40, 16), true},
    {1079, "Ch:", QRect(184, 1, 11, 16), true},
    {1080, "MIDI Out 1: ", QRect(0, 17, 46, 16), true},
    {1081, "Ch:", QRect(184, 17, 11, 16), true},
    {1104, "MIDI In 2: ", QRect(247, 0, 40, 16), true},
    {1083, "Ch:", QRect(427, 0, 11, 16), true},
    {1088, "MIDI Out 2: ", QRect(239, 17, 47, 16), false},
    {1089, "Ch:", QRect(426, 17, 11, 16), false},
    {1082, "Firmware / Mode:", QRect(4, 55, 62, 16), true},
    {1090, "speed:", QRect(418, 59, 32, 12), false},
    {1084, "MIDI Channel:", QRect(0, 85, 50, 16), true},
    {1085, "Startup Program:", QRect(100, 85, 59, 14), true},
    {1086, "Note Limit Low:", QRect(0, 103, 57, 14), true},
    {1087, "Note Limit High:", QRect(100, 103, 55, 16), true},
    {1093, "Polyphony:", QRect(239, 83, 50, 16), false},
    {1091, "Modulation wheel startup value:", QRect(31, 122, 125, 14), false},
    {1092, "Default bpm speed:", QRect(1, 136, 87, 14), false},
};

// The first caption stands from construction until activatePage puts the second in its place; an
// upload then overwrites either with its progress and result.
const char* const kUpdateCaptionAtStart = "Update Firmware (MIDI Out #1 only)";
const char* const kUpdateCaptionShown = "Update Firmware(MIDI Out 1 only)";
// The silence kept after a reset sent by hand. An upload uses its own waits from FirmwareUpload.
constexpr int kResetGapMilliseconds = 500;

} // namespace

// mFirmware takes mSpeedMode, and mDrops takes mFirmware and a callback into launchUpload. C++
// builds members in the order the class declares them, so the declarations must keep each one
// ahead of those that take it.
TabSettings::TabSettings(SettingsStore& settings, DlgBridge& bridge, NoticeSink& notices,
                         ControllerMap& map, QWidget* parent)
    : QWidget(parent), mBridge(bridge), mNotices(notices),
      mNoReset(settings, SettingsKeys::kFirmware, SettingsKeys::kNoResetBeforeUpdate, 0),
      mSpeedMode(settings, SettingsKeys::kFirmware, SettingsKeys::kSpeedMode, 1),
      mFirmware(*this, settings, notices, map, mSpeedMode),
      mBypass(settings, SettingsKeys::kSettings, SettingsKeys::kBypassMidiController, 0),
      mDrops(*this, settings, notices, mFirmware,
             [this](const FirmwareEntry& entry) { launchUpload(entry); })
{
    // A stored mode outside the list is taken as the list takes a position (negative as
    // "fast", above as "safe"): the mode shown is the one the stream and its pauses follow.
    mSpeedMode.set(std::clamp(mSpeedMode.get(), 0, 2));
    // The controls come first because connectControls uses their pointers.
    createControls();
    connectControls();
    setAcceptDrops(true);
    mUploadTimer.setInterval(FirmwareUpload::kTimerPeriodMilliseconds);
    connect(&mUploadTimer, &QTimer::timeout, this, &TabSettings::onUploadTimer);
}

// If the page is still attached, the upload dies with it and its destructor calls the manager. So
// either detach has run by now or the manager must still be alive.
TabSettings::~TabSettings() = default;

// Order matters here: the font before the units, the firmware panel's fields before the event
// filters and screen reader names that look them up, and the combo boxes before the selectors that
// wrap them.
void TabSettings::createControls()
{
    // Set before DialogUnits is built from font(); otherwise the page would be measured with one
    // font and drawn with another.
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    resize(units.toPixels(kPageSize));

    // Each label's box ends just before the control it names: its text stands against that
    // edge, so that the texts line up with their fields instead of starting at ragged places.
    for (const LabelSpec& label : kLabels) {
        const QString text = QString::fromLatin1(label.text);
        QLabel* created = nullptr;
        if (label.ownerDrawn) {
            auto* coloured = units.create<OCStatic>(this, label.id, label.rect, text);
            mColouredLabels.push_back(coloured);
            created = coloured;
        } else {
            created = units.create<QLabel>(this, label.id, label.rect, text);
        }
        created->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    mInput1Device = units.create<QComboBox>(this, kIdInput1Device, QRect(50, 1, 127, 298));
    mInput1Channel = units.create<QComboBox>(this, kIdInput1Channel, QRect(198, 1, 38, 298));
    mOutput1Device = units.create<QComboBox>(this, kIdOutput1Device, QRect(50, 19, 127, 298));
    mOutput1Channel = units.create<QComboBox>(this, kIdOutput1Channel, QRect(198, 19, 38, 298));
    mInput2Device = units.create<QComboBox>(this, kIdInput2Device, QRect(290, 1, 130, 298));
    mInput2Channel = units.create<QComboBox>(this, kIdInput2Channel, QRect(440, 1, 38, 298));
    mOutput2Device = units.create<QComboBox>(this, kIdOutput2Device, QRect(290, 19, 130, 298));
    mOutput2Channel = units.create<QComboBox>(this, kIdOutput2Channel, QRect(440, 19, 38, 298));
    mSendReset = units.create<QPushButton>(this, kIdSendReset, QRect(487, 19, 65, 14),
                                           QStringLiteral("send MIDI reset"));
    mAllNotesOff = units.create<QPushButton>(this, kIdAllNotesOff, QRect(559, 19, 65, 14),
                                             QStringLiteral("all notes off"));
    mBypassBox = units.create<OCheckBox>(this, kIdBypass, QRect(486, 2, 125, 10),
                                         QStringLiteral("bypass all MIDI controllers"));
    // Between each device list and its "Ch:" label, a light for the port's traffic: narrow
    // enough to leave a gap before the label, which it would otherwise seem to be part of
    // ("OCh:").
    const struct
    {
        int id;
        MidiActivity::Port port;
        // Example for MIDI In 1: the list ends at 50 + 127 = 177, the light covers 178 to 182 and
        // the "Ch:" label starts at 184, which leaves 2 units free. Widening a light eats into
        // that gap.
        QRect rect;
        const char* tip;
    } lights[] = {
        {kIdInput1Light, MidiActivity::input1, QRect(178, 4, 4, 7), "Lights up when a message arrives on MIDI In 1."},
        {kIdOutput1Light, MidiActivity::output1, QRect(178, 22, 4, 7), "Lights up when a message goes to the KV5 on MIDI Out 1."},
        {kIdInput2Light, MidiActivity::input2, QRect(421, 4, 4, 7), "Lights up when a message arrives on MIDI In 2."},
        {kIdOutput2Light, MidiActivity::output2, QRect(421, 22, 4, 7), "Lights up when a message goes out on MIDI Out 2."},
    };
    for (const auto& light : lights) {
        auto* widget = new ActivityLight(light.port, this);
        // These widgets do not go through units.create, so their object name and scaled geometry
        // are set by hand.
        widget->setObjectName(QStringLiteral("ctl%1").arg(light.id));
        widget->setGeometry(units.toPixels(light.rect));
        widget->setToolTip(QString::fromLatin1(light.tip));
        // Indexed by port, so the order of the table above is free. attach, detach and
        // refreshActivityLights use the entries without a null check, so each port needs its light
        // here.
        mLights[static_cast<size_t>(light.port)] = widget;
    }
    mFirmware.createFirmwareList(units);
    mUpdate = units.create<QPushButton>(this, kIdUpdate, QRect(155, 57, 149, 14),
                                        QString::fromLatin1(kUpdateCaptionAtStart));
    mNoResetBox = units.create<OCheckBox>(this, kIdNoReset, QRect(307, 60, 108, 10),
                                          QStringLiteral("no MIDI reset before update"));
    mSpeed = units.create<QComboBox>(this, kIdSpeed, QRect(453, 59, 61, 298));
    // The position in this list is the stored speed mode: 0 "fast", 1 "normal", 2 "safe".
    // Reordering the items would change what a saved setting means and which pause the upload
    // takes.
    mSpeed->addItems({QStringLiteral("fast"), QStringLiteral("normal"), QStringLiteral("safe")});
    mFirmware.createDeviceFields(units);
    // A line edit accepts text drops itself, so a file dragged over one of these fields would not
    // reach the page. The filter lets mDrops see the event first.
    for (QLineEdit* field : mFirmware.numberFields()) {
        field->installEventFilter(this);
    }
    // Under the update button, whose caption keeps counting the bytes.
    mProgress = units.create<QProgressBar>(this, kIdUploadProgress, QRect(155, 72, 149, 9));
    // Matches the whole percentages that showUploadProgress sets.
    mProgress->setRange(0, 100);
    mProgress->setAlignment(Qt::AlignCenter);
    mProgress->hide();
    mDrops.createFlashButton(units);
    setToolTips();
    nameForScreenReaders();

    // Each selector keeps to a combo box owned by the page as a child widget. Members are
    // destroyed before the QWidget base deletes its children, so the selectors go first.
    mInput1Selector = std::make_unique<ComboDeviceSelector>(*mInput1Device);
    mInput2Selector = std::make_unique<ComboDeviceSelector>(*mInput2Device);
    mOutput1Selector = std::make_unique<ComboDeviceSelector>(*mOutput1Device);
    mOutput2Selector = std::make_unique<ComboDeviceSelector>(*mOutput2Device);
    mInput1ChannelSelector = std::make_unique<ComboChannelSelector>(*mInput1Channel, true);
    mInput2ChannelSelector = std::make_unique<ComboChannelSelector>(*mInput2Channel, true);
    mOutput1ChannelSelector = std::make_unique<ComboChannelSelector>(*mOutput1Channel, false);
    mOutput2ChannelSelector = std::make_unique<ComboChannelSelector>(*mOutput2Channel, false);
}

void TabSettings::nameForScreenReaders()
{
    // The lists beside a "Ch:" or after the first polyphony list do not tell whose they are
    // by their label alone: a screen reader names them in full. The others take their
    // labels' names when the window is done.
    const std::pair<QWidget*, const char*> names[] = {
        {mInput1Channel, "MIDI In 1 channel"},
        {mOutput1Channel, "MIDI Out 1 channel"},
        {mInput2Channel, "MIDI In 2 channel"},
        {mOutput2Channel, "MIDI Out 2 channel"},
        {findChild<QWidget*>(DialogUnits::controlName(FirmwarePanel::kIdVoiceCount)),
         "Polyphony voices"},
        {findChild<QWidget*>(DialogUnits::controlName(FirmwarePanel::kIdVoiceIndex)),
         "Polyphony voice"},
        {mLights[static_cast<size_t>(MidiActivity::input1)], "MIDI In 1 activity"},
        {mLights[static_cast<size_t>(MidiActivity::output1)], "MIDI Out 1 activity"},
        {mLights[static_cast<size_t>(MidiActivity::input2)], "MIDI In 2 activity"},
        {mLights[static_cast<size_t>(MidiActivity::output2)], "MIDI Out 2 activity"},
    };
    for (const auto& [widget, name] : names) {
        // The two polyphony lists are found by name and may come back null; such an entry is
        // skipped.
        if (widget != nullptr)
            widget->setAccessibleName(QString::fromLatin1(name));
    }
}

// The slots read mManager when they run, not when they are connected, since attach comes after the
// constructor. Each therefore tests it for null.
void TabSettings::connectControls()
{
    // activated: only the user's choice counts; the device manager sets positions itself.
    connect(mInput1Device, &QComboBox::activated, this, [this](int) {
        // An input is opened by its index, 0 or 1, without the chosen position; the outputs below
        // are given the position.
        if (mManager != nullptr) {
            mManager->openInput(0);
        }
    });
    connect(mInput2Device, &QComboBox::activated, this, [this](int) {
        if (mManager != nullptr) {
            mManager->openInput(1);
        }
    });
    connect(mOutput1Device, &QComboBox::activated, this, [this](int position) {
        if (mManager != nullptr) {
            mManager->openOutput1(position);
        }
    });
    connect(mOutput2Device, &QComboBox::activated, this, [this](int position) {
        if (mManager != nullptr) {
            mManager->openOutput2(position);
        }
    });
    // The port is looked up when the choice is made: the manager comes after the page.
    const std::pair<QComboBox*, MidiPort& (*)(MidiDeviceManager&)> channelLists[] = {
        {mInput1Channel, [](MidiDeviceManager& m) -> MidiPort& { return m.input1(); }},
        {mInput2Channel, [](MidiDeviceManager& m) -> MidiPort& { return m.input2(); }},
        {mOutput1Channel, [](MidiDeviceManager& m) -> MidiPort& { return m.output1(); }},
        {mOutput2Channel, [](MidiDeviceManager& m) -> MidiPort& { return m.output2(); }},
    };
    for (const auto& [list, portOf] : channelLists) {
        // The function pointer is copied into the slot, because channelLists is gone by the time
        // the user picks a channel.
        connect(list, &QComboBox::activated, this, [this, portOf = portOf](int) {
            if (mManager != nullptr) {
                portOf(*mManager).channelSelectionChanged();
            }
        });
    }

    // clicked and activated are not emitted by setChecked and setCurrentIndex, so filling the
    // controls in initPage does not write the settings back.
    connect(mSendReset, &QPushButton::clicked, this, &TabSettings::sendMidiReset);
    connect(mAllNotesOff, &QPushButton::clicked, this, [this] { mBridge.allNotesOff(); });
    connect(mBypassBox, &QCheckBox::clicked, this, &TabSettings::onBypassClicked);
    connect(mUpdate, &QPushButton::clicked, this, &TabSettings::updateFirmware);
    connect(mNoResetBox, &QCheckBox::clicked, this, &TabSettings::onNoResetClicked);
    connect(mSpeed, &QComboBox::activated, this, &TabSettings::onSpeedChosen);
}

// Hands out plain pointers; the page keeps ownership, so they are valid only while it lives.
MidiSelectors TabSettings::selectors() const
{
    MidiSelectors selectors;
    selectors.input1 = mInput1Selector.get();
    selectors.input2 = mInput2Selector.get();
    selectors.output1 = mOutput1Selector.get();
    selectors.output2 = mOutput2Selector.get();
    selectors.input1Channel = mInput1ChannelSelector.get();
    selectors.input2Channel = mInput2ChannelSelector.get();
    selectors.output1Channel = mOutput1ChannelSelector.get();
    selectors.output2Channel = mOutput2ChannelSelector.get();
    return selectors;
}

// The manager and clock are kept by pointer and must outlive the attachment. Call detach before
// attaching again: the new upload registers as the manager's listener while the old one still
// exists, and the old one's destructor would then set the listener to null.
void TabSettings::attach(MidiDeviceManager& manager, const MidiClock& clock)
{
    mManager = &manager;
    mClock = &clock;
    mUpload = std::make_unique<FirmwareUpload>(manager);
    mUpload->setSoundPage(mSoundPage);
    mUpload->setCaptionSink(
        [this](const std::string& caption) {
            // The upload is already idle when it reports its result, so that caption also makes
            // showUploadProgress hide the bar.
            showUpdateCaption(QString::fromStdString(caption));
            showUploadProgress();
            // Success is recognised by the caption's text alone, so the comparison must use the
            // same function that made it. It arrives after the end sequence, when the output is
            // free again.
            if (caption == FirmwareUpload::resultCaption(true)) {
                checkFlashedChannel();
            }
        });
    for (ActivityLight* light : mLights) {
        light->setActivity(&manager.activity());
    }
}

void TabSettings::refreshActivityLights()
{
    for (ActivityLight* light : mLights) {
        light->refresh();
    }
}

// Must run while the manager still exists: the lights let go of its activity record, and the
// upload's destructor calls it to unregister and, in mid-stream, to open the gate.
void TabSettings::detach()
{
    for (ActivityLight* light : mLights) {
        light->setActivity(nullptr);
    }
    mUploadTimer.stop();
    mUpload.reset();
    mManager = nullptr;
    mClock = nullptr;
}

// May come before or after attach, which passes on the stored pointer. Set it to null before the
// sound page is destroyed, since the upload's end sequence asks it for the program.
void TabSettings::setSoundPage(SoundPageLink* soundPage)
{
    mSoundPage = soundPage;
    if (mUpload) {
        mUpload->setSoundPage(soundPage);
    }
}

// Attach the manager first if the stored devices are to be restored; without one that step is
// skipped. The firmware list has to be loaded before the stored entry can be selected in it.
void TabSettings::initPage(const std::string& firmwareFolder)
{
    applyDialogBackground(*this);
    for (OCStatic* label : mColouredLabels) {
        applyDialogColours(*label);
    }
    for (OCheckBox* box : {mBypassBox, mNoResetBox}) {
        applyDialogColours(*box);
    }

    mFirmware.loadFirmwareList(firmwareFolder);

    mBypassBox->setChecked(mBypass.get() == 1);

    if (mManager != nullptr) {
        mManager->restoreDevices();
    }

    mFirmware.selectStoredFirmware();

    mNoResetBox->setChecked(mNoReset.get() == 1);
    mSpeed->setCurrentIndex(std::clamp(mSpeedMode.get(), 0, 2));
}

// During an upload this text stands only until the next progress or result caption replaces it.
void TabSettings::activatePage()
{
    showUpdateCaption(QString::fromLatin1(kUpdateCaptionShown));
}

// Only a stored 1 counts as on, the same test that sets the check box.
bool TabSettings::bypassMidiControllers() const
{
    return mBypass.get() == 1;
}

void TabSettings::sendMidiReset()
{
    // Refused while an update runs; then there is no gap to keep either.
    if (mManager != nullptr && mManager->sendToOutputs(0xFF, 0xFD, 0xFD)) {
        // Queued behind the reset, so that messages sent next wait until the instrument has had
        // its 500 ms.
        mManager->pause(kResetGapMilliseconds);
    }
}

void TabSettings::onBypassClicked(bool checked)
{
    mBypass.set(checked ? 1 : 0);
    // The box is set from the stored value, not from the click, so it shows what the setting
    // really holds.
    mBypassBox->setChecked(mBypass.get() == 1);
}

void TabSettings::onNoResetClicked(bool checked)
{
    mNoReset.set(checked ? 1 : 0);
    mNoResetBox->setChecked(mNoReset.get() == 1);
}

void TabSettings::onSpeedChosen(int position)
{
    // A position of -1, no selection, becomes 0, "fast". mFirmware holds the same setting object
    // and so sees the change, while a running upload keeps the mode it was started with.
    mSpeedMode.set(std::clamp(position, 0, 2));
    mSpeed->setCurrentIndex(mSpeedMode.get());
}

void TabSettings::updateFirmware()
{
    const FirmwareEntry* current = mFirmware.currentEntry();
    if (current == nullptr) {
        return;
    }
    // Built on each click, because launchUpload only reads the entry's stream. current is fetched
    // before and used after, so the build must leave the entry where it is.
    mFirmware.buildCurrentStream();
    if (!mDrops.confirmUpdate(*current)) {
        return;
    }
    launchUpload(*current);
}

void TabSettings::launchUpload(const FirmwareEntry& entry)
{
    if (mManager != nullptr &&
        !mDrops.confirmOtherSenders(mManager->output1().name(), mManager->otherSendersOnOutput1())) {
        return;
    }
    // A dropped file's channel is not known; omni needs no hint.
    const int channel = mFirmware.deviceSettings().midiChannel;
    // Comparing addresses tells the shown entry from a dropped one. Channels count from 0, and -1
    // means that no check follows. It is set before the start, as the success caption reads it
    // later.
    mFlashedChannel = &entry == mFirmware.shownEntry() && entry.hasDeviceSettings &&
                              channel >= 0 && channel <= 15
                          ? channel
                          : -1;
    // A view into the entry, not a copy; FirmwareUpload::start makes its own. The clamp keeps the
    // length inside the buffer, and a negative length becomes an empty stream, which start
    // refuses.
    const std::span<const uint8_t> stream(
        entry.stream.data(),
        static_cast<size_t>(std::clamp(entry.streamLength, 0, FirmwareEntry::kStreamCapacity)));
    // A callback, if set, takes over the start completely: startUpload is not called here, and the
    // callback must use or copy the bytes while the entry lives.
    if (mStartFirmwareUpload) {
        mStartFirmwareUpload(stream, mNoReset.get() == 1, mSpeedMode.get());
    } else {
        startUpload(stream, mNoReset.get() == 1, mSpeedMode.get());
    }
}

// The timer runs only after an accepted start. With the reset on, the first piece leaves about a
// second later: 100 ms, then 500 ms after the reset, then 20 ticks of 20 ms.
bool TabSettings::startUpload(std::span<const uint8_t> stream, bool noReset, int speedMode)
{
    if (!mUpload || mClock == nullptr ||
        !mUpload->start(stream, noReset, speedMode, mClock->nowMicroseconds())) {
        return false;
    }
    mUploadTimer.start();
    return true;
}

void TabSettings::onUploadTimer()
{
    if (!mUpload || mClock == nullptr) {
        mUploadTimer.stop();
        return;
    }
    mUpload->uploadTick(mClock->nowMicroseconds());
    // The end sequence runs in the manager's schedule, so the ticks stop before the result caption
    // appears.
    if (!mUpload->needsTicks()) {
        mUploadTimer.stop();
    }
}

// Reminds the user once after a successful update if output 1 sends on another channel than the
// one flashed. Taking the value resets it to -1. Example: flashed 4 and output channel 0 read as
// "receives on MIDI channel 5" and "sends on channel 1".
void TabSettings::checkFlashedChannel()
{
    const int flashed = std::exchange(mFlashedChannel, -1);
    if (flashed < 0 || mManager == nullptr || !mManager->output1().isOpen() ||
        mManager->output1().channel() == flashed) {
        return;
    }
    mNotices.showNotice("The KV5 now receives on MIDI channel " + std::to_string(flashed + 1) +
                        ", but MIDI Out 1 sends on channel " +
                        std::to_string(mManager->output1().channel() + 1) + ": choose " +
                        std::to_string(flashed + 1) + " in its \"Ch:\" list.");
}

void TabSettings::showUploadProgress()
{
    // Testing the total also guards the division below.
    if (!mUpload || !mUpload->isActive() || mUpload->total() <= 0) {
        mProgress->hide();
        return;
    }
    const int percent = static_cast<int>(static_cast<int64_t>(mUpload->sent()) * 100 /
                                         mUpload->total());
    // Rounded up to whole seconds. With all bytes sent, 200 ms and three gaps of 700 ms remain:
    // 2,300,000 microseconds give 3, shown as "0:03". The mode comes from the upload, since the
    // list may have changed meanwhile.
    const uint64_t seconds =
        (FirmwareUpload::remainingMicroseconds(mUpload->sent(), mUpload->total(),
                                               mUpload->speedMode()) +
         999'999) /
        1'000'000;
    mProgress->setValue(percent);
    // arg fills only the numbered places; "%p" is left for the progress bar, which puts in its
    // percentage. Seconds are padded to two digits: at 21 percent with 65 seconds left the bar
    // reads "21% - 1:05 left".
    mProgress->setFormat(QStringLiteral("%p% - %1:%2 left")
                             .arg(seconds / 60)
                             .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    mProgress->show();
}

void TabSettings::showUpdateCaption(const QString& caption)
{
    mUpdate->setText(caption);
}

// Returning true keeps a drag event that mDrops has handled from the number field; everything else
// goes on to it as usual.
bool TabSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (mDrops.filterDragEvent(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Drags over the page itself take the same path as those over the fields. The result is not
// needed, because no other widget waits behind this handler.
void TabSettings::dragEnterEvent(QDragEnterEvent* event)
{
    (void)mDrops.filterDragEvent(event);
}

void TabSettings::dropEvent(QDropEvent* event)
{
    (void)mDrops.filterDragEvent(event);
}
