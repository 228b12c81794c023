#pragma once
// The "Settings" page: the MIDI devices and channels of the two inputs and two outputs, MIDI
// reset and all notes off, the controller bypass, the firmware for the instrument with the
// device settings stored in it, the paced firmware update and dropped firmware files.
#include "firmware/devicesettings.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwareentry.h"
#include "midi/mididevicemanager.h"
#include "midi/midireceivers.h"
#include "settings/persistentint.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>

class ComboChannelSelector;
class ComboDeviceSelector;
class ControllerMap;
class DlgBridge;
class FirmwareUpload;
class MidiClock;
class NoticeSink;
class OCheckBox;
class OCStatic;
class ActivityLight;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QUrl;
class SettingsStore;
class SoundPageLink;

class TabSettings : public QWidget, public ControllerBypass
{
    Q_OBJECT
public:
    // Control ids of template 101; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdInput1Device = 1003,
        kIdInput1Channel = 1002,
        kIdOutput1Device = 1005,
        kIdOutput1Channel = 1004,
        kIdInput2Device = 1047,
        kIdInput2Channel = 1061,
        kIdOutput2Device = 1008,
        kIdOutput2Channel = 1009,
        kIdSendReset = 1117,
        kIdAllNotesOff = 1118,
        kIdBypass = 1120,
        kIdFirmware = 1006,
        kIdUpdate = 1113,
        kIdNoReset = 1119,
        kIdSpeed = 1010,
        kIdMidiChannel = 1007,
        kIdStartupProgram = 1116,
        kIdNoteLimitLow = 1013,
        kIdNoteLimitHigh = 1014,
        kIdVoiceCount = 1012,
        kIdVoiceIndex = 1016,
        kIdModulationStart = 1015,
        kIdDefaultTempo = 1011,
        // The activity lights beside the device lists (not in the template).
        kIdInput1Light = 1150,
        kIdOutput1Light = 1151,
        kIdInput2Light = 1152,
        kIdOutput2Light = 1153,
        // Controls the template does not have.
        kIdUploadProgress = 1220,
        kIdFlashFile = 1221,
    };

    enum class Answer
    {
        Yes,
        No
    };
    // Asks a Yes/No question whose default button (Enter) gives defaultAnswer; true for Yes.
    using Question =
        std::function<bool(const QString& caption, const QString& text, Answer defaultAnswer)>;
    // The desktop's message box with the question icon; Escape answers No.
    [[nodiscard]] static Question desktopQuestion(QWidget* parent);
    // The window's start of an update: stops songs and recording, silences the instrument,
    // then calls startUpload. Without one the page calls startUpload itself.
    using StartFirmwareUpload =
        std::function<void(std::span<const uint8_t> stream, bool noReset, int speedMode)>;

    TabSettings(SettingsStore& settings, DlgBridge& bridge, NoticeSink& notices, ControllerMap& map,
                QWidget* parent = nullptr);
    ~TabSettings() override;

    // The eight device and channel lists, for the device manager's constructor.
    [[nodiscard]] MidiSelectors selectors() const;
    // After the device manager exists; clock is the one the window pumps it with.
    void attach(MidiDeviceManager& manager, const MidiClock& clock);
    // Before the device manager goes: the page no longer reaches it. The window destroys the
    // manager before the page, whose lists the manager shows its devices in.
    void detach();
    // The activity lights go on and off with their ports' traffic.
    void refreshActivityLights();
    [[nodiscard]] ActivityLight* activityLight(int port) const;
    // The sound page, whose program is selected again after an update.
    void setSoundPage(SoundPageLink* soundPage);
    void setQuestion(Question question) { mQuestion = std::move(question); }
    void setStartFirmwareUpload(StartFirmwareUpload start)
    {
        mStartFirmwareUpload = std::move(start);
    }
    // Run after the controller map was read from a newly selected firmware (the mapping
    // page's refreshList), and after the page's controls show it (the sound page's
    // onFirmwareChanged).
    void setMapReloaded(std::function<void()> call) { mMapReloaded = std::move(call); }
    void setFirmwareChanged(std::function<void()> call) { mFirmwareChanged = std::move(call); }

    // Fills the lists, opens the stored devices and selects the stored firmware; the user's
    // real images are looked for in firmwareFolder.
    void initPage(const std::string& firmwareFolder);
    // The page is shown again.
    void activatePage();

    // Starts the paced upload of a stream (copied); false when it cannot start.
    bool startUpload(std::span<const uint8_t> stream, bool noReset, int speedMode);
    [[nodiscard]] FirmwareUpload* upload() { return mUpload.get(); }

    [[nodiscard]] bool bypassMidiControllers() const override;
    // The entry whose stream the update sends: the one selected in the list, or a dropped file
    // that the user agreed to flash.
    [[nodiscard]] const FirmwareEntry* currentEntry() const { return mCurrent; }
    // The entry the firmware list shows; a dropped file does not change it. The mapping page
    // follows it.
    [[nodiscard]] const FirmwareEntry* shownEntry() const;
    // The catalogue row of the current firmware; -1 when none is selected.
    [[nodiscard]] int firmwareType() const { return mCurrent != nullptr ? mCurrent->type : -1; }
    [[nodiscard]] const DeviceSettings& deviceSettings() const { return mSettings; }
    [[nodiscard]] int speedMode() const { return mSpeedMode.get(); }

    // A firmware file chosen in a file dialog that opens where the last one was; it is offered
    // for flashing as a dropped file is. chooser answers in tests.
    void flashFile();
    void setFirmwareFileChooser(std::function<QString()> chooser)
    {
        mChooseFirmwareFile = std::move(chooser);
    }

    // What was dropped on the page: one local file is offered for flashing (dropFile).
    void dropUrls(const QList<QUrl>& urls);
    void dropFile(const QString& path);

    // Handlers, public for the window's keyboard and for tests.
    void selectFirmware();
    void updateFirmware();
    void sendMidiReset();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Files dragged over the number fields are the page's, not text for the field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectControls();
    void fillFirmwareList();
    void updateControls();
    void showPolyphony();
    void showDeviceFields();
    void onBypassClicked(bool checked);
    void onNoResetClicked(bool checked);
    void onSpeedChosen(int position);
    void onChannelChosen(int position);
    void onStartupProgramEdited();
    void onNoteLimitLowEdited();
    void onNoteLimitHighEdited();
    void onModulationEdited();
    void onTempoChosen(int position);
    void onVoiceCountChosen(int position);
    void onVoiceIndexChosen(int position);
    void onUploadTimer();
    void showUpdateCaption(const QString& caption);
    void showUploadProgress();
    void setToolTips();
    // The stand-in question when the entry is a stand-in; true when the update may go on.
    bool confirmStandIn(bool isStandIn);
    void launchUpload(const FirmwareEntry& entry);
    // The catalogue entry at a position of the firmware list; none outside it.
    FirmwareEntry* entryAt(int position) const;

    SettingsStore& mStore;
    DlgBridge& mBridge;
    NoticeSink& mNotices;
    ControllerMap& mMap;
    MidiDeviceManager* mManager = nullptr;
    const MidiClock* mClock = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    std::unique_ptr<FirmwareUpload> mUpload;
    QTimer mUploadTimer;

    PersistentInt mNoReset;
    PersistentInt mSpeedMode;
    PersistentInt mLastSel;
    PersistentInt mBypass;

    FirmwareCatalogue mCatalogue;
    std::string mFirmwareFolder;
    std::unique_ptr<FirmwareEntry> mDropEntry;
    bool mDropIsStandIn = false;
    FirmwareEntry* mCurrent = nullptr;
    DeviceSettings mSettings;

    Question mQuestion;
    StartFirmwareUpload mStartFirmwareUpload;
    std::function<void()> mMapReloaded;
    std::function<void()> mFirmwareChanged;

    QComboBox* mInput1Device = nullptr;
    QComboBox* mInput1Channel = nullptr;
    QComboBox* mOutput1Device = nullptr;
    QComboBox* mOutput1Channel = nullptr;
    QComboBox* mInput2Device = nullptr;
    QComboBox* mInput2Channel = nullptr;
    QComboBox* mOutput2Device = nullptr;
    QComboBox* mOutput2Channel = nullptr;
    QPushButton* mSendReset = nullptr;
    QPushButton* mAllNotesOff = nullptr;
    OCheckBox* mBypassBox = nullptr;
    QComboBox* mFirmware = nullptr;
    QPushButton* mUpdate = nullptr;
    OCheckBox* mNoResetBox = nullptr;
    QComboBox* mSpeed = nullptr;
    QComboBox* mMidiChannel = nullptr;
    QLineEdit* mStartupProgram = nullptr;
    QLineEdit* mNoteLimitLow = nullptr;
    QLineEdit* mNoteLimitHigh = nullptr;
    QComboBox* mVoiceCount = nullptr;
    QComboBox* mVoiceIndex = nullptr;
    QLineEdit* mModulationStart = nullptr;
    QComboBox* mDefaultTempo = nullptr;
    QProgressBar* mProgress = nullptr;
    std::function<QString()> mChooseFirmwareFile;
    std::vector<OCStatic*> mColouredLabels;
    std::array<ActivityLight*, 4> mLights{};

    std::unique_ptr<ComboDeviceSelector> mInput1Selector;
    std::unique_ptr<ComboDeviceSelector> mInput2Selector;
    std::unique_ptr<ComboDeviceSelector> mOutput1Selector;
    std::unique_ptr<ComboDeviceSelector> mOutput2Selector;
    std::unique_ptr<ComboChannelSelector> mInput1ChannelSelector;
    std::unique_ptr<ComboChannelSelector> mInput2ChannelSelector;
    std::unique_ptr<ComboChannelSelector> mOutput1ChannelSelector;
    std::unique_ptr<ComboChannelSelector> mOutput2ChannelSelector;
};
