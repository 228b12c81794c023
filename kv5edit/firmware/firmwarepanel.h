#pragma once
// The setup page's firmware list with the device settings stored in the chosen image: the
// receive channel, the start-up program, the note limits, the polyphony, the modulation
// wheel's start value and the default tempo. Choosing a firmware reads these and the
// controller map out of its image; the update sends them patched into its stream.
#include "firmware/devicesettings.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwareentry.h"
#include "settings/persistentint.h"

#include <array>
#include <functional>
#include <string>

class ControllerMap;
class DialogUnits;
class NoticeSink;
class QComboBox;
class QLineEdit;
class QWidget;
class SettingsStore;

// The controls are the page's children, and the page is the context of their connections:
// they live and go with the page, as the page's own controls do.
class FirmwarePanel
{
public:
    // Control ids of template 101; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdFirmware = 1006,
        kIdMidiChannel = 1007,
        kIdStartupProgram = 1116,
        kIdNoteLimitLow = 1013,
        kIdNoteLimitHigh = 1014,
        kIdVoiceCount = 1012,
        kIdVoiceIndex = 1016,
        kIdModulationStart = 1015,
        kIdDefaultTempo = 1011,
    };

    // speedMode: the page's speed list, which the stream is built for.
    FirmwarePanel(QWidget& page, SettingsStore& settings, NoticeSink& notices, ControllerMap& map,
                  const PersistentInt& speedMode);
    FirmwarePanel(const FirmwarePanel&) = delete;
    FirmwarePanel& operator=(const FirmwarePanel&) = delete;

    // The list sits in the firmware row, the fields below it; the page puts its update
    // controls between them, in the order the focus goes through the page.
    void createFirmwareList(const DialogUnits& units);
    void createDeviceFields(const DialogUnits& units);
    // The number fields, over which dragged files are the page's, not text.
    [[nodiscard]] std::array<QLineEdit*, 4> numberFields() const;

    void setMapReloaded(std::function<void()> call) { mMapReloaded = std::move(call); }
    void setFirmwareChanged(std::function<void()> call) { mFirmwareChanged = std::move(call); }

    // Fills the tempo list and, from the catalogue, the firmware list, and selects the stored
    // position; the user's real images are looked for in firmwareFolder.
    void loadFirmwareList(const std::string& firmwareFolder);
    // Starts from the default settings with the polyphony lists filled, selects the firmware
    // and shows its fields.
    void selectStoredFirmware();
    void selectFirmware();

    [[nodiscard]] const FirmwareEntry* currentEntry() const { return mCurrent; }
    [[nodiscard]] const FirmwareEntry* shownEntry() const;
    [[nodiscard]] int firmwareType() const { return mCurrent != nullptr ? mCurrent->type : -1; }
    [[nodiscard]] const DeviceSettings& deviceSettings() const { return mSettings; }
    [[nodiscard]] const std::string& firmwareFolder() const { return mFirmwareFolder; }
    // A dropped file the user agreed to flash; the list keeps showing its selection.
    void makeCurrent(FirmwareEntry& entry) { mCurrent = &entry; }
    // Patches the settings and the map into the current entry's working copy and builds its
    // stream for the page's speed mode.
    void buildCurrentStream();

private:
    void connectControls();
    void fillFirmwareList();
    void updateControls();
    void showPolyphony();
    void showDeviceFields();
    void onChannelChosen(int position);
    void onStartupProgramEdited();
    void onNoteLimitLowEdited();
    void onNoteLimitHighEdited();
    void onModulationEdited();
    void onTempoChosen(int position);
    void onVoiceCountChosen(int position);
    void onVoiceIndexChosen(int position);
    // The catalogue entry at a position of the firmware list; none outside it.
    FirmwareEntry* entryAt(int position) const;
    // Another firmware was chosen after the user entered settings: what it has of them stays
    // as entered instead of the image's own, and the notice line says so.
    void keepEnteredSettings(const DeviceSettings& entered);

    // The settings the user entered since the start, which a change of firmware keeps.
    enum EnteredSetting : unsigned
    {
        kEnteredChannel = 1u << 0,
        kEnteredProgram = 1u << 1,
        kEnteredNoteLimits = 1u << 2,
        kEnteredModulation = 1u << 3,
        kEnteredTempo = 1u << 4,
        kEnteredPolyphony = 1u << 5,
    };
    unsigned mEntered = 0;
    // Their values as entered (a firmware without them in between does not change them).
    DeviceSettings mEnteredValues;

    QWidget& mPage;
    NoticeSink& mNotices;
    ControllerMap& mMap;
    const PersistentInt& mSpeedMode;
    PersistentInt mLastSel;

    FirmwareCatalogue mCatalogue;
    std::string mFirmwareFolder;
    FirmwareEntry* mCurrent = nullptr;
    DeviceSettings mSettings;
    std::function<void()> mMapReloaded;
    std::function<void()> mFirmwareChanged;

    QComboBox* mFirmware = nullptr;
    QComboBox* mMidiChannel = nullptr;
    QLineEdit* mStartupProgram = nullptr;
    QLineEdit* mNoteLimitLow = nullptr;
    QLineEdit* mNoteLimitHigh = nullptr;
    QComboBox* mVoiceCount = nullptr;
    QComboBox* mVoiceIndex = nullptr;
    QLineEdit* mModulationStart = nullptr;
    QComboBox* mDefaultTempo = nullptr;
};
