#include "firmware/tabsettings.h"

#include "widgets/activitylight.h"

#include "firmware/firmwaredrop.h"
#include "firmware/firmwarepatch.h"
#include "firmware/firmwareupload.h"
#include "mapping/controllermap.h"
#include "midi/midiclock.h"
#include "midi/midiselectorcombo.h"
#include "ovcore/debug.h"
#include "settings/settingskeys.h"
#include "widgets/dialogunits.h"
#include "midi/dlgbridge.h"
#include "common/noticesink.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocstatic.h"
#include "widgets/recentfiles.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const QSize kPageSize(642, 195);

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

const char* const kUpdateCaptionAtStart = "Update Firmware (MIDI Out #1 only)";
const char* const kUpdateCaptionShown = "Update Firmware(MIDI Out 1 only)";
const char* const kQuestionCaption = "KV5 Editor";
constexpr int kChannelOmniPosition = 16;
constexpr int kResetGapMilliseconds = 500;

// The decimal integer at the start of the text; text that is no number reads as 0.
int readInteger(const QString& text)
{
    const std::string digits = text.trimmed().toStdString();
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void showNumber(QLineEdit& field, int value)
{
    field.setText(QString::number(value));
}

// The position of a receive channel in list 1007: channels 1..16, then "omni". A byte that
// is neither (16..254 in an image) has no entry: the list shows none, so that it never shows
// a channel other than the byte the update sends.
int channelPosition(int midiChannel)
{
    if (midiChannel == kMidiChannelOmni)
        return kChannelOmniPosition;
    return midiChannel >= 0 && midiChannel <= 15 ? midiChannel : -1;
}

} // namespace

TabSettings::TabSettings(SettingsStore& settings, DlgBridge& bridge, NoticeSink& notices,
                         ControllerMap& map, QWidget* parent)
    : QWidget(parent), mStore(settings), mBridge(bridge), mNotices(notices), mMap(map),
      mNoReset(settings, SettingsKeys::kFirmware, SettingsKeys::kNoResetBeforeUpdate, 0),
      mSpeedMode(settings, SettingsKeys::kFirmware, SettingsKeys::kSpeedMode, 1),
      mLastSel(settings, SettingsKeys::kFirmware, SettingsKeys::kLastSel, 2),
      mBypass(settings, SettingsKeys::kSettings, SettingsKeys::kBypassMidiController, 0)
{
    createControls();
    connectControls();
    setAcceptDrops(true);
    mUploadTimer.setInterval(FirmwareUpload::kTimerPeriodMilliseconds);
    connect(&mUploadTimer, &QTimer::timeout, this, &TabSettings::onUploadTimer);
    mQuestion = desktopQuestion(this);
}

TabSettings::~TabSettings() = default;

TabSettings::Question TabSettings::desktopQuestion(QWidget* parent)
{
    return [parent](const QString& caption, const QString& text, Answer defaultAnswer) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
}

void TabSettings::createControls()
{
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    resize(units.toPixels(kPageSize));

    for (const LabelSpec& label : kLabels) {
        const QString text = QString::fromLatin1(label.text);
        if (label.ownerDrawn) {
            mColouredLabels.push_back(units.create<OCStatic>(this, label.id, label.rect, text));
        } else {
            units.create<QLabel>(this, label.id, label.rect, text);
        }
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
    // Between each device list and its "Ch:" label, a light for the port's traffic.
    const struct
    {
        int id;
        MidiActivity::Port port;
        QRect rect;
        const char* tip;
    } lights[] = {
        {kIdInput1Light, MidiActivity::input1, QRect(179, 4, 5, 7), "Lights up when a message arrives on MIDI In 1."},
        {kIdOutput1Light, MidiActivity::output1, QRect(179, 22, 5, 7), "Lights up when a message goes to the KV5 on MIDI Out 1."},
        {kIdInput2Light, MidiActivity::input2, QRect(421, 4, 5, 7), "Lights up when a message arrives on MIDI In 2."},
        {kIdOutput2Light, MidiActivity::output2, QRect(421, 22, 5, 7), "Lights up when a message goes out on MIDI Out 2."},
    };
    for (const auto& light : lights) {
        auto* widget = new ActivityLight(light.port, this);
        widget->setObjectName(QStringLiteral("ctl%1").arg(light.id));
        widget->setGeometry(units.toPixels(light.rect));
        widget->setToolTip(QString::fromLatin1(light.tip));
        mLights[static_cast<size_t>(light.port)] = widget;
    }
    mFirmware = units.create<QComboBox>(this, kIdFirmware, QRect(67, 57, 84, 298));
    mUpdate = units.create<QPushButton>(this, kIdUpdate, QRect(155, 57, 149, 14),
                                        QString::fromLatin1(kUpdateCaptionAtStart));
    mNoResetBox = units.create<OCheckBox>(this, kIdNoReset, QRect(307, 60, 108, 10),
                                          QStringLiteral("no MIDI reset before update"));
    mSpeed = units.create<QComboBox>(this, kIdSpeed, QRect(453, 59, 61, 298));
    mSpeed->addItems({QStringLiteral("fast"), QStringLiteral("normal"), QStringLiteral("safe")});
    mMidiChannel = units.create<QComboBox>(this, kIdMidiChannel, QRect(53, 87, 38, 298));
    for (int channel = 1; channel <= 16; ++channel) {
        mMidiChannel->addItem(QString::number(channel));
    }
    mMidiChannel->addItem(QStringLiteral("omni"));
    mStartupProgram = units.create<QLineEdit>(this, kIdStartupProgram, QRect(161, 85, 29, 14));
    mNoteLimitLow = units.create<QLineEdit>(this, kIdNoteLimitLow, QRect(61, 104, 29, 14));
    mNoteLimitHigh = units.create<QLineEdit>(this, kIdNoteLimitHigh, QRect(161, 104, 29, 14));
    mVoiceCount = units.create<QComboBox>(this, kIdVoiceCount, QRect(292, 85, 38, 298));
    mVoiceIndex = units.create<QComboBox>(this, kIdVoiceIndex, QRect(333, 85, 38, 298));
    mModulationStart = units.create<QLineEdit>(this, kIdModulationStart, QRect(161, 123, 29, 14));
    for (QLineEdit* field : {mStartupProgram, mNoteLimitLow, mNoteLimitHigh, mModulationStart}) {
        field->installEventFilter(this);
    }
    mDefaultTempo = units.create<QComboBox>(this, kIdDefaultTempo, QRect(92, 138, 147, 298));
    // Under the update button, whose caption keeps counting the bytes.
    mProgress = units.create<QProgressBar>(this, kIdUploadProgress, QRect(155, 72, 149, 9));
    mProgress->setRange(0, 100);
    mProgress->setAlignment(Qt::AlignCenter);
    mProgress->hide();
    auto* flash = units.create<QPushButton>(this, kIdFlashFile, QRect(518, 57, 70, 14),
                                            QStringLiteral("Flash a file..."));
    connect(flash, &QPushButton::clicked, this, &TabSettings::flashFile);
    setToolTips();

    mInput1Selector = std::make_unique<ComboDeviceSelector>(*mInput1Device);
    mInput2Selector = std::make_unique<ComboDeviceSelector>(*mInput2Device);
    mOutput1Selector = std::make_unique<ComboDeviceSelector>(*mOutput1Device);
    mOutput2Selector = std::make_unique<ComboDeviceSelector>(*mOutput2Device);
    mInput1ChannelSelector = std::make_unique<ComboChannelSelector>(*mInput1Channel, true);
    mInput2ChannelSelector = std::make_unique<ComboChannelSelector>(*mInput2Channel, true);
    mOutput1ChannelSelector = std::make_unique<ComboChannelSelector>(*mOutput1Channel, false);
    mOutput2ChannelSelector = std::make_unique<ComboChannelSelector>(*mOutput2Channel, false);
}

void TabSettings::connectControls()
{
    // activated: only the user's choice counts; the device manager sets positions itself.
    connect(mInput1Device, &QComboBox::activated, this, [this](int) {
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
        connect(list, &QComboBox::activated, this, [this, portOf = portOf](int) {
            if (mManager != nullptr) {
                portOf(*mManager).channelSelectionChanged();
            }
        });
    }

    connect(mSendReset, &QPushButton::clicked, this, &TabSettings::sendMidiReset);
    connect(mAllNotesOff, &QPushButton::clicked, this, [this] { mBridge.allNotesOff(); });
    connect(mBypassBox, &QCheckBox::clicked, this, &TabSettings::onBypassClicked);
    connect(mFirmware, &QComboBox::activated, this, [this](int) { selectFirmware(); });
    connect(mUpdate, &QPushButton::clicked, this, &TabSettings::updateFirmware);
    connect(mNoResetBox, &QCheckBox::clicked, this, &TabSettings::onNoResetClicked);
    connect(mSpeed, &QComboBox::activated, this, &TabSettings::onSpeedChosen);
    connect(mMidiChannel, &QComboBox::activated, this, &TabSettings::onChannelChosen);
    connect(mStartupProgram, &QLineEdit::editingFinished, this,
            &TabSettings::onStartupProgramEdited);
    connect(mNoteLimitLow, &QLineEdit::editingFinished, this, &TabSettings::onNoteLimitLowEdited);
    connect(mNoteLimitHigh, &QLineEdit::editingFinished, this, &TabSettings::onNoteLimitHighEdited);
    connect(mModulationStart, &QLineEdit::editingFinished, this, &TabSettings::onModulationEdited);
    connect(mDefaultTempo, &QComboBox::activated, this, &TabSettings::onTempoChosen);
    connect(mVoiceCount, &QComboBox::activated, this, &TabSettings::onVoiceCountChosen);
    connect(mVoiceIndex, &QComboBox::activated, this, &TabSettings::onVoiceIndexChosen);
}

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

void TabSettings::attach(MidiDeviceManager& manager, const MidiClock& clock)
{
    mManager = &manager;
    mClock = &clock;
    mUpload = std::make_unique<FirmwareUpload>(manager);
    mUpload->setSoundPage(mSoundPage);
    mUpload->setCaptionSink(
        [this](const std::string& caption) {
            showUpdateCaption(QString::fromStdString(caption));
            showUploadProgress();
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

ActivityLight* TabSettings::activityLight(int port) const
{
    return port >= 0 && port < 4 ? mLights[static_cast<size_t>(port)] : nullptr;
}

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

void TabSettings::setSoundPage(SoundPageLink* soundPage)
{
    mSoundPage = soundPage;
    if (mUpload) {
        mUpload->setSoundPage(soundPage);
    }
}

void TabSettings::initPage(const std::string& firmwareFolder)
{
    applyDialogBackground(*this);
    for (OCStatic* label : mColouredLabels) {
        label->setBackgroundColour(kDialogBackgroundColour);
        label->setTextColour(kDialogTextColour);
    }
    for (OCheckBox* box : {mBypassBox, mNoResetBox}) {
        box->setBackgroundColour(kDialogBackgroundColour);
        box->setTextColour(kDialogTextColour);
    }

    {
        const QSignalBlocker blocker(mDefaultTempo);
        mDefaultTempo->clear();
        for (const TempoChoice& tempo : kTempoTable) {
            mDefaultTempo->addItem(QString::fromLatin1(tempo.text));
        }
    }

    mFirmwareFolder = firmwareFolder;
    mCatalogue = loadCatalogue(firmwareFolder);
    fillFirmwareList();
    for (const std::string& note : mCatalogue.notes) {
        mNotices.showNotice(note);
    }
    mFirmware->setCurrentIndex(mLastSel.get() < mFirmware->count() ? mLastSel.get() : -1);

    mBypassBox->setChecked(mBypass.get() == 1);

    if (mManager != nullptr) {
        mManager->restoreDevices();
    }

    mSettings = DeviceSettings{};

    {
        const QSignalBlocker countBlocker(mVoiceCount);
        const QSignalBlocker indexBlocker(mVoiceIndex);
        mVoiceCount->clear();
        for (const PolyphonyChoice& choice : kPolyphonyTable) {
            mVoiceCount->addItem(QString::fromLatin1(choice.text));
        }
        mVoiceIndex->clear();
        mVoiceIndex->addItem(QStringLiteral("-"));
    }

    selectFirmware();

    showDeviceFields();

    mNoResetBox->setChecked(mNoReset.get() == 1);
    mSpeed->setCurrentIndex(std::clamp(mSpeedMode.get(), 0, 2));
}

void TabSettings::fillFirmwareList()
{
    const QSignalBlocker blocker(mFirmware);
    mFirmware->clear();
    for (const auto& entry : mCatalogue.entries) {
        mFirmware->addItem(QString::fromUtf8(entry->displayName));
        const QString tip =
            entry->source == FirmwareSource::UserFile
                ? QStringLiteral("Your image: %1").arg(QString::fromStdString(entry->sourcePath))
                : QStringLiteral(
                      "Stand-in image made by KV5 Editor, not the instrument's firmware. "
                      "Put the real image in %1 as %2.bin to use it.")
                      .arg(QDir::toNativeSeparators(QString::fromStdString(mFirmwareFolder)),
                           QString::fromLatin1(kFirmwareCatalogue[entry->type].resourceName));
        mFirmware->setItemData(mFirmware->count() - 1, tip, Qt::ToolTipRole);
    }
}

void TabSettings::activatePage()
{
    showUpdateCaption(QString::fromLatin1(kUpdateCaptionShown));
}

FirmwareEntry* TabSettings::entryAt(int position) const
{
    return position >= 0 && position < static_cast<int>(mCatalogue.entries.size())
               ? mCatalogue.entries[static_cast<size_t>(position)].get()
               : nullptr;
}

const FirmwareEntry* TabSettings::shownEntry() const
{
    return entryAt(mFirmware->currentIndex());
}

bool TabSettings::bypassMidiControllers() const
{
    return mBypass.get() == 1;
}

void TabSettings::selectFirmware()
{
    int position = mFirmware->currentIndex();
    if (position < 0 && mFirmware->count() > 0) {
        mFirmware->setCurrentIndex(0);
        position = mFirmware->currentIndex();
    }
    if (position >= 0) {
        mLastSel.set(position);
    }
    mCurrent = entryAt(position);
    if (mCurrent != nullptr) {
        readDeviceSettings(*mCurrent, mSettings, mMap);
        if (mMapReloaded) {
            mMapReloaded();
        }
        mFirmware->setToolTip(mFirmware->itemData(position, Qt::ToolTipRole).toString());
    }
    updateControls();
    if (mFirmwareChanged) {
        mFirmwareChanged();
    }
    buildStream(mCurrent, mSpeedMode.get(), mSettings, mMap);
}

void TabSettings::showDeviceFields()
{
    const QSignalBlocker blocker(mMidiChannel);
    mMidiChannel->setCurrentIndex(channelPosition(mSettings.midiChannel));
    showNumber(*mStartupProgram, mSettings.startupProgram + 1);
    showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    showNumber(*mModulationStart, mSettings.modulationStart);
}

void TabSettings::updateControls()
{
    const bool hasSettings = mCurrent != nullptr && mCurrent->hasDeviceSettings;
    for (QWidget* control : std::initializer_list<QWidget*>{mMidiChannel, mStartupProgram,
                                                            mNoteLimitLow, mNoteLimitHigh}) {
        control->setEnabled(hasSettings);
    }
    if (hasSettings) {
        const QSignalBlocker blocker(mMidiChannel);
        mMidiChannel->setCurrentIndex(channelPosition(mSettings.midiChannel));
        showNumber(*mStartupProgram, mSettings.startupProgram + 1);
        showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
        showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    } else {
        const QSignalBlocker blocker(mMidiChannel);
        mMidiChannel->setCurrentIndex(-1);
        mStartupProgram->clear();
        mNoteLimitLow->clear();
        mNoteLimitHigh->clear();
    }

    const bool hasModulation = mCurrent != nullptr && mCurrent->hasModulationStart;
    mModulationStart->setEnabled(hasModulation);
    if (hasModulation) {
        showNumber(*mModulationStart, mSettings.modulationStart);
    } else {
        mModulationStart->clear();
    }

    const int type = mCurrent != nullptr ? mCurrent->type : -1;
    const bool hasTempo = type == 2 || type == 3 || type == 6;
    mDefaultTempo->setEnabled(hasTempo);
    {
        const QSignalBlocker blocker(mDefaultTempo);
        mDefaultTempo->setCurrentIndex(hasTempo ? mSettings.defaultTempo : -1);
    }

    const bool hasPolyphony = mCurrent != nullptr && mCurrent->hasPolyphony;
    mVoiceCount->setEnabled(hasPolyphony);
    mVoiceIndex->setEnabled(hasPolyphony);
    if (hasPolyphony) {
        showPolyphony();
    } else {
        const QSignalBlocker countBlocker(mVoiceCount);
        const QSignalBlocker indexBlocker(mVoiceIndex);
        mVoiceCount->setCurrentIndex(0);
        mVoiceIndex->clear();
        mVoiceIndex->setCurrentIndex(-1);
    }
}

void TabSettings::showPolyphony()
{
    const QSignalBlocker countBlocker(mVoiceCount);
    const QSignalBlocker indexBlocker(mVoiceIndex);
    const int count = polyphonyVoiceCount(mSettings.polyphony);
    mVoiceCount->setCurrentIndex(polyphonyPosition(mSettings.polyphony));
    mVoiceIndex->clear();
    mSettings.polyphony = normalizedPolyphony(mSettings.polyphony);
    if (count > 0) {
        for (int voice = 1; voice <= count; ++voice) {
            mVoiceIndex->addItem(QString::number(voice));
        }
        mVoiceIndex->setCurrentIndex(mSettings.polyphony & 0x0F);
    } else {
        mVoiceIndex->setCurrentIndex(-1);
    }
    Debug::print("miFWPolyMode will be:%02X\n", mSettings.polyphony);
}

void TabSettings::sendMidiReset()
{
    // Refused while an update runs; then there is no gap to keep either.
    if (mManager != nullptr && mManager->sendToOutputs(0xFF, 0xFD, 0xFD)) {
        mManager->pause(kResetGapMilliseconds);
    }
}

void TabSettings::onBypassClicked(bool checked)
{
    mBypass.set(checked ? 1 : 0);
    mBypassBox->setChecked(mBypass.get() == 1);
}

void TabSettings::onNoResetClicked(bool checked)
{
    mNoReset.set(checked ? 1 : 0);
    mNoResetBox->setChecked(mNoReset.get() == 1);
}

void TabSettings::onSpeedChosen(int position)
{
    mSpeedMode.set(std::clamp(position, 0, 2));
    mSpeed->setCurrentIndex(mSpeedMode.get());
}

void TabSettings::onChannelChosen(int position)
{
    if (position < 0) {
        mSettings.midiChannel = 0;
    } else if (position > 15) {
        mSettings.midiChannel = kMidiChannelOmni;
    } else {
        mSettings.midiChannel = position;
    }
}

void TabSettings::onStartupProgramEdited()
{
    mSettings.startupProgram = std::clamp(readInteger(mStartupProgram->text()) - 1, 0, 63);
    showNumber(*mStartupProgram, mSettings.startupProgram + 1);
}

void TabSettings::onNoteLimitLowEdited()
{
    mSettings.noteLimitLow = std::clamp(readInteger(mNoteLimitLow->text()), 0, 127);
    showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    if (mSettings.noteLimitHigh < mSettings.noteLimitLow) {
        mSettings.noteLimitHigh = mSettings.noteLimitLow;
        showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    }
}

void TabSettings::onNoteLimitHighEdited()
{
    mSettings.noteLimitHigh = std::clamp(readInteger(mNoteLimitHigh->text()), 0, 127);
    showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    if (mSettings.noteLimitHigh < mSettings.noteLimitLow) {
        mSettings.noteLimitLow = mSettings.noteLimitHigh;
        showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    }
}

void TabSettings::onModulationEdited()
{
    const int value = std::clamp(readInteger(mModulationStart->text()), 0, 127);
    if (value != mSettings.modulationStart) {
        mSettings.modulationStart = value;
        showNumber(*mModulationStart, value);
    }
}

void TabSettings::onTempoChosen(int position)
{
    mSettings.defaultTempo = position;
}

void TabSettings::onVoiceCountChosen(int position)
{
    mSettings.polyphony = polyphonyWithCountPosition(mSettings.polyphony, position);
    showPolyphony();
}

void TabSettings::onVoiceIndexChosen(int position)
{
    mSettings.polyphony = polyphonyWithIndexPosition(mSettings.polyphony, position);
    showPolyphony();
}

bool TabSettings::confirmStandIn(bool isStandIn)
{
    if (!isStandIn) {
        return true;
    }
    // The image cannot work on the instrument: Enter must not flash it.
    return mQuestion(QString::fromLatin1(kQuestionCaption),
                     QStringLiteral("This is a stand-in image made by KV5 Editor, not the "
                                    "instrument's firmware: the instrument will not work with "
                                    "it.\r\nPut the real image in %1 to flash it.\r\n\r\n"
                                    "Send the stand-in anyway?")
                         .arg(QDir::toNativeSeparators(QString::fromStdString(mFirmwareFolder))),
                     Answer::No);
}

void TabSettings::updateFirmware()
{
    if (mCurrent == nullptr) {
        return;
    }
    buildStream(mCurrent, mSpeedMode.get(), mSettings, mMap);
    const bool isStandIn =
        mCurrent == mDropEntry.get() ? mDropIsStandIn : mCurrent->source == FirmwareSource::StandIn;
    if (!confirmStandIn(isStandIn)) {
        return;
    }
    launchUpload(*mCurrent);
}

void TabSettings::launchUpload(const FirmwareEntry& entry)
{
    const std::span<const uint8_t> stream(
        entry.stream.data(),
        static_cast<size_t>(std::clamp(entry.streamLength, 0, FirmwareEntry::kStreamCapacity)));
    if (mStartFirmwareUpload) {
        mStartFirmwareUpload(stream, mNoReset.get() == 1, mSpeedMode.get());
    } else {
        startUpload(stream, mNoReset.get() == 1, mSpeedMode.get());
    }
}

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
    if (!mUpload->needsTicks()) {
        mUploadTimer.stop();
    }
}

void TabSettings::showUploadProgress()
{
    if (!mUpload || !mUpload->isActive() || mUpload->total() <= 0) {
        mProgress->hide();
        return;
    }
    const int percent = static_cast<int>(static_cast<int64_t>(mUpload->sent()) * 100 /
                                         mUpload->total());
    const uint64_t seconds =
        (FirmwareUpload::remainingMicroseconds(mUpload->sent(), mUpload->total(),
                                               mUpload->speedMode()) +
         999'999) /
        1'000'000;
    mProgress->setValue(percent);
    mProgress->setFormat(QStringLiteral("%p% - %1:%2 left")
                             .arg(seconds / 60)
                             .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    mProgress->show();
}

void TabSettings::flashFile()
{
    QString path;
    if (mChooseFirmwareFile) {
        path = mChooseFirmwareFile();
    } else {
        QFileDialog dialog(window());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Firmware image or stream (*.bin *.syx)"),
                               QStringLiteral("Any file (*)")});
        prepareFileDialog(dialog, &mStore, RecentFileKind::Firmware, {});
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = dialog.selectedFiles().constFirst();
            rememberFile(&mStore, RecentFileKind::Firmware, path);
        }
    }
    if (!path.isEmpty()) {
        dropFile(path);
    }
}

void TabSettings::showUpdateCaption(const QString& caption)
{
    mUpdate->setText(caption);
}

bool TabSettings::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            drop->acceptProposedAction();
            dropUrls(drop->mimeData()->urls());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TabSettings::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TabSettings::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    dropUrls(urls);
}

void TabSettings::dropUrls(const QList<QUrl>& urls)
{
    if (urls.size() != 1) {
        mNotices.showNotice("Drop one firmware file at a time.");
        return;
    }
    if (!urls.front().isLocalFile()) {
        mNotices.showNotice("Only a file on this computer can be flashed.");
        return;
    }
    dropFile(urls.front().toLocalFile());
}

void TabSettings::dropFile(const QString& path)
{
    const std::string localPath = QFile::encodeName(path).toStdString();
    DroppedFirmware dropped = loadDroppedFile(localPath);
    if (!dropped.entry) {
        mNotices.showNotice(dropped.reason);
        return;
    }
    const QString question =
        QStringLiteral("Flash Firmware from:\r\n%1").arg(QDir::toNativeSeparators(path));
    if (!mQuestion(QString::fromLatin1(kQuestionCaption), question, Answer::Yes) ||
        !confirmStandIn(dropped.isStandIn)) {
        return;
    }
    mDropEntry = std::move(dropped.entry);
    mDropIsStandIn = dropped.isStandIn;
    mCurrent = mDropEntry.get();
    if (!dropped.isStream) {
        // Type 0 with no flags: the image goes out as it was dropped.
        buildStream(mCurrent, mSpeedMode.get(), mSettings, mMap);
        const FileResult written = writeDroppedStream(*mCurrent, localPath);
        if (!written.ok) {
            mNotices.showNotice("Cannot keep the stream beside the image: " + written.error);
        }
    }
    launchUpload(*mCurrent);
}
