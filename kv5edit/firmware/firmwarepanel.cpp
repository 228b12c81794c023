/*
 * Runs the firmware list of the setup page and the fields for the settings held in the chosen
 * image. The two create methods must come first, as the control pointers are null until then;
 * after them loadFirmwareList fills the list and selectStoredFirmware makes its selection current.
 * From there selectFirmware carries the data: image to mSettings, entered values put back over it,
 * then controls, then stream. The edit handlers change mSettings and note the same value in
 * mEnteredValues with a bit in mEntered, but build no stream, so buildCurrentStream has to run
 * before edited settings can be in it.
 */
#include "firmware/firmwarepanel.h"

#include "common/noticesink.h"
#include "common/typednumber.h"
#include "firmware/firmwarepatch.h"
#include "mapping/controllermap.h"
#include "ovcore/debug.h"
#include "settings/settingskeys.h"
#include "widgets/dialogunits.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <initializer_list>

namespace {

// Follows the sixteen channels at positions 0 to 15; it must match the order in which
// createDeviceFields adds the items.
constexpr int kChannelOmniPosition = 16;

void showNumber(QLineEdit& field, int value)
{
    // setText does not emit editingFinished, so a handler can write its corrected number back
    // without being called again.
    field.setText(QString::number(value));
}

// The position of a receive channel in list 1007: channels 1..16, then "omni". A byte that
// is neither (16..254 in an image) has no entry: the list shows none, so that it never shows
// a channel other than the byte the update sends.
int channelPosition(int midiChannel)
{
    // Byte 9 gives position 9, shown as "10"; 255 gives position 16; 200 gives -1, which clears
    // the selection.
    if (midiChannel == kMidiChannelOmni)
        return kChannelOmniPosition;
    return midiChannel >= 0 && midiChannel <= 15 ? midiChannel : -1;
}

} // namespace

// The panel keeps references to the page, the notices, the map and the speed mode, so these must
// outlive it. No control exists yet when the constructor returns.
FirmwarePanel::FirmwarePanel(QWidget& page, SettingsStore& settings, NoticeSink& notices,
                             ControllerMap& map, const PersistentInt& speedMode)
    : mPage(page), mNotices(notices), mMap(map), mSpeedMode(speedMode),
      mLastSel(settings, SettingsKeys::kFirmware, SettingsKeys::kLastSel, 2)
{
}

void FirmwarePanel::createFirmwareList(const DialogUnits& units)
{
    mFirmware = units.create<QComboBox>(&mPage, kIdFirmware, QRect(67, 57, 84, 298));
    // activated comes from the user's choice and not from setCurrentIndex, so selectFirmware can
    // move the selection itself without being entered again. The page is the connection's context
    // but the lambda holds the panel, so the panel must still exist whenever the page can deliver
    // the signal.
    QObject::connect(mFirmware, &QComboBox::activated, &mPage, [this](int) { selectFirmware(); });
}

void FirmwarePanel::createDeviceFields(const DialogUnits& units)
{
    mMidiChannel = units.create<QComboBox>(&mPage, kIdMidiChannel, QRect(53, 87, 38, 298));
    // The order makes an item's position equal to the channel byte of the image: "1" is position 0
    // and byte 0.
    for (int channel = 1; channel <= 16; ++channel) {
        mMidiChannel->addItem(QString::number(channel));
    }
    mMidiChannel->addItem(QStringLiteral("omni"));
    mStartupProgram = units.create<QLineEdit>(&mPage, kIdStartupProgram, QRect(161, 85, 29, 14));
    mNoteLimitLow = units.create<QLineEdit>(&mPage, kIdNoteLimitLow, QRect(61, 104, 29, 14));
    mNoteLimitHigh = units.create<QLineEdit>(&mPage, kIdNoteLimitHigh, QRect(161, 104, 29, 14));
    mVoiceCount = units.create<QComboBox>(&mPage, kIdVoiceCount, QRect(292, 85, 38, 298));
    mVoiceIndex = units.create<QComboBox>(&mPage, kIdVoiceIndex, QRect(333, 85, 38, 298));
    mModulationStart = units.create<QLineEdit>(&mPage, kIdModulationStart, QRect(161, 123, 29, 14));
    mDefaultTempo = units.create<QComboBox>(&mPage, kIdDefaultTempo, QRect(92, 138, 147, 298));
    // Comes last because connecting needs all the controls created above.
    connectControls();
}

std::array<QLineEdit*, 4> FirmwarePanel::numberFields() const
{
    return {mStartupProgram, mNoteLimitLow, mNoteLimitHigh, mModulationStart};
}

// The number fields report editingFinished rather than each keystroke, since the handlers clamp
// and rewrite the text: while "100" is typed as the high limit, the first "1" would otherwise
// already drag the low limit down to 1. The lists report activated, so the positions set by
// updateControls and showPolyphony do not count as entered by the user.
void FirmwarePanel::connectControls()
{
    QObject::connect(mMidiChannel, &QComboBox::activated, &mPage,
                     [this](int position) { onChannelChosen(position); });
    QObject::connect(mStartupProgram, &QLineEdit::editingFinished, &mPage,
                     [this] { onStartupProgramEdited(); });
    QObject::connect(mNoteLimitLow, &QLineEdit::editingFinished, &mPage,
                     [this] { onNoteLimitLowEdited(); });
    QObject::connect(mNoteLimitHigh, &QLineEdit::editingFinished, &mPage,
                     [this] { onNoteLimitHighEdited(); });
    QObject::connect(mModulationStart, &QLineEdit::editingFinished, &mPage,
                     [this] { onModulationEdited(); });
    QObject::connect(mDefaultTempo, &QComboBox::activated, &mPage,
                     [this](int position) { onTempoChosen(position); });
    QObject::connect(mVoiceCount, &QComboBox::activated, &mPage,
                     [this](int position) { onVoiceCountChosen(position); });
    QObject::connect(mVoiceIndex, &QComboBox::activated, &mPage,
                     [this](int position) { onVoiceIndexChosen(position); });
}

// Only positions the list; mCurrent is not touched, although the catalogue it points into is
// replaced. selectFirmware, normally through selectStoredFirmware, must therefore run before the
// current entry is used again.
void FirmwarePanel::loadFirmwareList(const std::string& firmwareFolder)
{
    {
        const QSignalBlocker blocker(mDefaultTempo);
        mDefaultTempo->clear();
        // An item's position is its index in kTempoTable, and that index is what
        // mSettings.defaultTempo holds.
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
    // A stored position past the end, such as 9 in a list of 7, selects nothing here;
    // selectFirmware then falls back to the first entry.
    mFirmware->setCurrentIndex(mLastSel.get() < mFirmware->count() ? mLastSel.get() : -1);
}

void FirmwarePanel::selectStoredFirmware()
{
    mSettings = DeviceSettings{};

    {
        // The voice counts have to be in their list before selectFirmware runs, as showPolyphony
        // only picks a position among them and does not add them.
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

    // updateControls has just emptied the fields that the firmware does not have. This fills them
    // from mSettings all the same, so after the start they show numbers even while disabled.
    showDeviceFields();
}

// Adds the items in the order of the catalogue's entries, since entryAt uses a list position
// directly as an index into them. Each entry's type also indexes kFirmwareCatalogue for the file
// name in the tip, so it must lie within that table.
void FirmwarePanel::fillFirmwareList()
{
    const QSignalBlocker blocker(mFirmware);
    mFirmware->clear();
    for (const auto& entry : mCatalogue.entries) {
        mFirmware->addItem(QString::fromUtf8(entry->displayName));
        const QString source =
            entry->source == FirmwareSource::UserFile
                ? QStringLiteral("Your image: %1").arg(QString::fromStdString(entry->sourcePath))
                : QStringLiteral(
                      "Stand-in image made by KV5 Editor, not the instrument's firmware. "
                      "Put the real image in %1 as %2.bin to use it.")
                      .arg(QDir::toNativeSeparators(QString::fromStdString(mFirmwareFolder)),
                           QString::fromLatin1(kFirmwareCatalogue[entry->type].resourceName));
        // The catalogue's names do not say which firmware speaks: the tip does.
        const QString tip =
            source + (firmwareSpeaks(entry->type)
                          ? QStringLiteral("\nSpeech firmware: the KV5 speaks what the Speech "
                                           "page sends.")
                          : QStringLiteral("\nSynthesizer firmware, without speech."));
        // Kept with the item, so that the open list shows it per row and selectFirmware can copy
        // it to the closed list.
        mFirmware->setItemData(mFirmware->count() - 1, tip, Qt::ToolTipRole);
    }
}

// Position -1, a list without a selection, gives nullptr, which the callers take as no firmware.
FirmwareEntry* FirmwarePanel::entryAt(int position) const
{
    return position >= 0 && position < static_cast<int>(mCatalogue.entries.size())
               ? mCatalogue.entries[static_cast<size_t>(position)].get()
               : nullptr;
}

// Follows the list and not mCurrent: after makeCurrent the two can differ, until selectFirmware
// sets mCurrent from the list again.
const FirmwareEntry* FirmwarePanel::shownEntry() const
{
    return entryAt(mFirmware->currentIndex());
}

// Makes the list's selection current. The order matters: reading the image overwrites mSettings,
// so the entered values go in after it, and the controls are refreshed from the merged result. The
// stream is built last because showPolyphony, reached through updateControls, may still normalize
// the polyphony byte. The mFirmwareChanged callback thus runs before the new stream exists.
void FirmwarePanel::selectFirmware()
{
    int position = mFirmware->currentIndex();
    // With no selection but a filled list the first entry is taken. An empty list leaves the
    // position at -1: nothing is stored, mCurrent becomes null and the controls are disabled.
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
        keepEnteredSettings(mEnteredValues);
        // Called only after readDeviceSettings has loaded the map from the new image, so a
        // listener sees the new contents.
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

// Copies a setting from entered into mSettings if its bit is set in mEntered and the current
// firmware stores it. A tempo entered with type 3 is passed over for type 4, but its bit and value
// remain, and type 6 takes it up again.
void FirmwarePanel::keepEnteredSettings(const DeviceSettings& entered)
{
    if (mEntered == 0 || mCurrent == nullptr) {
        return;
    }
    const int type = mCurrent->type;
    // One row per setting. The lambdas capture nothing, so they convert to plain function
    // pointers; a new EnteredSetting bit needs a row here, or its value is lost at the next change
    // of firmware.
    const struct
    {
        EnteredSetting setting;
        bool inImage;
        const char* name;
        void (*keep)(DeviceSettings& to, const DeviceSettings& from);
    } fields[] = {
        {kEnteredChannel, mCurrent->hasDeviceSettings, "MIDI Channel",
         [](DeviceSettings& to, const DeviceSettings& from) { to.midiChannel = from.midiChannel; }},
        {kEnteredProgram, mCurrent->hasDeviceSettings, "Startup Program",
         [](DeviceSettings& to, const DeviceSettings& from) {
             to.startupProgram = from.startupProgram;
         }},
        {kEnteredNoteLimits, mCurrent->hasDeviceSettings, "Note Limits",
         [](DeviceSettings& to, const DeviceSettings& from) {
             to.noteLimitLow = from.noteLimitLow;
             to.noteLimitHigh = from.noteLimitHigh;
         }},
        {kEnteredModulation, mCurrent->hasModulationStart, "Modulation wheel startup value",
         [](DeviceSettings& to, const DeviceSettings& from) {
             to.modulationStart = from.modulationStart;
         }},
        {kEnteredTempo, type == 2 || type == 3 || type == 6, "Default bpm speed",
         [](DeviceSettings& to, const DeviceSettings& from) { to.defaultTempo = from.defaultTempo; }},
        {kEnteredPolyphony, mCurrent->hasPolyphony, "Polyphony",
         [](DeviceSettings& to, const DeviceSettings& from) { to.polyphony = from.polyphony; }},
    };
    std::string kept;
    for (const auto& field : fields) {
        // A setting this firmware does not store stays entered for the next one that does.
        if ((mEntered & field.setting) == 0 || !field.inImage) {
            continue;
        }
        field.keep(mSettings, entered);
        // Puts a comma before each name but the first, as in "MIDI Channel, Polyphony".
        kept += (kept.empty() ? "" : ", ") + std::string(field.name);
    }
    if (!kept.empty()) {
        mNotices.showNotice(mFirmware->currentText().toStdString() +
                            " keeps the settings you entered: " + kept + ".");
    }
}

// Reads the speed mode at the time of the call, so a later change of speed needs another build.
void FirmwarePanel::buildCurrentStream()
{
    buildStream(mCurrent, mSpeedMode.get(), mSettings, mMap);
}

void FirmwarePanel::showDeviceFields()
{
    const QSignalBlocker blocker(mMidiChannel);
    mMidiChannel->setCurrentIndex(channelPosition(mSettings.midiChannel));
    // The image counts programs from 0 and the field from 1; onStartupProgramEdited takes the 1
    // off again.
    showNumber(*mStartupProgram, mSettings.startupProgram + 1);
    showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    showNumber(*mModulationStart, mSettings.modulationStart);
}

// Enables what the current firmware stores and shows it from mSettings; the rest is disabled and
// emptied. mSettings keeps the values of the emptied fields. Without a current entry everything is
// disabled.
void FirmwarePanel::updateControls()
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
    // The same types for which buildStream writes the tempo and keepEnteredSettings keeps it; the
    // three conditions must change together.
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

// Shows the polyphony byte in both lists, and also replaces mSettings.polyphony with its
// normalized form. The voice list is rebuilt each time because its length depends on the count.
void FirmwarePanel::showPolyphony()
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
        // The low four bits are the position in the voice list: a value of 2 there selects the
        // third item, "3".
        mVoiceIndex->setCurrentIndex(mSettings.polyphony & 0x0F);
    } else {
        mVoiceIndex->setCurrentIndex(-1);
    }
    Debug::print("miFWPolyMode will be:%02X\n", mSettings.polyphony);
}

// Turns the list position back into the channel byte: 0 to 15 stay as they are and 16 becomes 255,
// the reverse of channelPosition.
void FirmwarePanel::onChannelChosen(int position)
{
    mEntered |= kEnteredChannel;
    if (position < 0) {
        mSettings.midiChannel = 0;
    } else if (position > 15) {
        mSettings.midiChannel = kMidiChannelOmni;
    } else {
        mSettings.midiChannel = position;
    }
    // The second copy is needed because selectFirmware overwrites mSettings with the bytes of the
    // next image.
    mEnteredValues.midiChannel = mSettings.midiChannel;
}

void FirmwarePanel::onStartupProgramEdited()
{
    mEntered |= kEnteredProgram;
    // Typing 70 gives 69, is clamped to 63 and shown again as 64; typing 0 gives -1, is clamped to
    // 0 and shown as 1.
    mSettings.startupProgram =
        std::clamp(leadingNumber(mStartupProgram->text().toStdString()) - 1, 0, 63);
    showNumber(*mStartupProgram, mSettings.startupProgram + 1);
    mEnteredValues.startupProgram = mSettings.startupProgram;
}

void FirmwarePanel::onNoteLimitLowEdited()
{
    mEntered |= kEnteredNoteLimits;
    mSettings.noteLimitLow = std::clamp(leadingNumber(mNoteLimitLow->text().toStdString()), 0, 127);
    showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    // Keeps low <= high by moving the other limit: low 80 entered against high 60 makes both 80.
    // One bit stands for the pair, so both values are noted as entered.
    if (mSettings.noteLimitHigh < mSettings.noteLimitLow) {
        mSettings.noteLimitHigh = mSettings.noteLimitLow;
        showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    }
    mEnteredValues.noteLimitLow = mSettings.noteLimitLow;
    mEnteredValues.noteLimitHigh = mSettings.noteLimitHigh;
}

void FirmwarePanel::onNoteLimitHighEdited()
{
    mEntered |= kEnteredNoteLimits;
    mSettings.noteLimitHigh =
        std::clamp(leadingNumber(mNoteLimitHigh->text().toStdString()), 0, 127);
    showNumber(*mNoteLimitHigh, mSettings.noteLimitHigh);
    // The mirror case: high 40 entered against low 60 pulls the low limit down to 40.
    if (mSettings.noteLimitHigh < mSettings.noteLimitLow) {
        mSettings.noteLimitLow = mSettings.noteLimitHigh;
        showNumber(*mNoteLimitLow, mSettings.noteLimitLow);
    }
    mEnteredValues.noteLimitLow = mSettings.noteLimitLow;
    mEnteredValues.noteLimitHigh = mSettings.noteLimitHigh;
}

void FirmwarePanel::onModulationEdited()
{
    const int value = std::clamp(leadingNumber(mModulationStart->text().toStdString()), 0, 127);
    // Pressing Return ends an edit even when the number is the same; such an edit does not mark
    // the setting as entered, so the next image's own value can still replace it.
    if (value != mSettings.modulationStart) {
        mEntered |= kEnteredModulation;
        mSettings.modulationStart = value;
        showNumber(*mModulationStart, value);
    }
    mEnteredValues.modulationStart = mSettings.modulationStart;
}

void FirmwarePanel::onTempoChosen(int position)
{
    mEntered |= kEnteredTempo;
    // Holds the position in the tempo list; buildStream turns it into the image's byte with
    // tempoCode.
    mSettings.defaultTempo = position;
    mEnteredValues.defaultTempo = mSettings.defaultTempo;
}

void FirmwarePanel::onVoiceCountChosen(int position)
{
    mEntered |= kEnteredPolyphony;
    mSettings.polyphony = polyphonyWithCountPosition(mSettings.polyphony, position);
    // Must run before the value is noted below: it normalizes the byte and refills the voice list
    // for the new count.
    showPolyphony();
    mEnteredValues.polyphony = mSettings.polyphony;
}

void FirmwarePanel::onVoiceIndexChosen(int position)
{
    mEntered |= kEnteredPolyphony;
    mSettings.polyphony = polyphonyWithIndexPosition(mSettings.polyphony, position);
    showPolyphony();
    mEnteredValues.polyphony = mSettings.polyphony;
}
