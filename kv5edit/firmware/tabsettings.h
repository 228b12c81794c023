#pragma once
// The "Settings" page: the MIDI devices and channels of the two inputs and two outputs, MIDI
// reset and all notes off, the controller bypass, the firmware for the instrument with the
// device settings stored in it, the paced firmware update and dropped firmware files. The
// page keeps the devices, the update and its progress; the firmware list with the device
// settings is a FirmwarePanel, dropped and chosen files a FirmwareDropHandler.
#include "firmware/devicesettings.h"
#include "firmware/firmwaredrophandler.h"
#include "firmware/firmwareentry.h"
#include "firmware/firmwarepanel.h"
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
#include <vector>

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
        kIdFirmware = FirmwarePanel::kIdFirmware,
        kIdUpdate = 1113,
        kIdNoReset = 1119,
        kIdSpeed = 1010,
        kIdMidiChannel = FirmwarePanel::kIdMidiChannel,
        kIdStartupProgram = FirmwarePanel::kIdStartupProgram,
        kIdNoteLimitLow = FirmwarePanel::kIdNoteLimitLow,
        kIdNoteLimitHigh = FirmwarePanel::kIdNoteLimitHigh,
        kIdVoiceCount = FirmwarePanel::kIdVoiceCount,
        kIdVoiceIndex = FirmwarePanel::kIdVoiceIndex,
        kIdModulationStart = FirmwarePanel::kIdModulationStart,
        kIdDefaultTempo = FirmwarePanel::kIdDefaultTempo,
        // The activity lights beside the device lists (not in the template).
        kIdInput1Light = 1150,
        kIdOutput1Light = 1151,
        kIdInput2Light = 1152,
        kIdOutput2Light = 1153,
        // Controls the template does not have.
        kIdUploadProgress = 1220,
        kIdFlashFile = FirmwareDropHandler::kIdFlashFile,
    };

    using Answer = FirmwareDropHandler::Answer;
    // Asks a Yes/No question whose default button (Enter) gives defaultAnswer; true for Yes.
    using Question = FirmwareDropHandler::Question;
    // The desktop's message box with the question icon; Escape answers No.
    [[nodiscard]] static Question desktopQuestion(QWidget* parent)
    {
        return FirmwareDropHandler::desktopQuestion(parent);
    }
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
    // The sound page, whose program is selected again after an update.
    void setSoundPage(SoundPageLink* soundPage);
    void setQuestion(Question question) { mDrops.setQuestion(std::move(question)); }
    void setStartFirmwareUpload(StartFirmwareUpload start)
    {
        mStartFirmwareUpload = std::move(start);
    }
    // Run after the controller map was read from a newly selected firmware (the mapping
    // page's refreshList), and after the page's controls show it (the sound page's
    // onFirmwareChanged).
    void setMapReloaded(std::function<void()> call) { mFirmware.setMapReloaded(std::move(call)); }
    void setFirmwareChanged(std::function<void()> call)
    {
        mFirmware.setFirmwareChanged(std::move(call));
    }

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
    [[nodiscard]] const FirmwareEntry* currentEntry() const { return mFirmware.currentEntry(); }
    // The entry the firmware list shows; a dropped file does not change it. The mapping page
    // follows it.
    [[nodiscard]] const FirmwareEntry* shownEntry() const { return mFirmware.shownEntry(); }
    // The catalogue row of the current firmware; -1 when none is selected.
    [[nodiscard]] int firmwareType() const { return mFirmware.firmwareType(); }
    [[nodiscard]] const DeviceSettings& deviceSettings() const
    {
        return mFirmware.deviceSettings();
    }
    [[nodiscard]] int speedMode() const { return mSpeedMode.get(); }

    // A firmware file chosen in a file dialog that opens where the last one was; it is offered
    // for flashing as a dropped file is. chooser answers in tests.
    void flashFile() { mDrops.flashFile(); }
    void setFirmwareFileChooser(std::function<QString()> chooser)
    {
        mDrops.setFirmwareFileChooser(std::move(chooser));
    }

    // What was dropped on the page: one local file is offered for flashing (dropFile).
    void dropUrls(const QList<QUrl>& urls) { mDrops.dropUrls(urls); }
    void dropFile(const QString& path) { mDrops.dropFile(path); }

    // Handlers, public for the window's keyboard and for tests.
    void selectFirmware() { mFirmware.selectFirmware(); }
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
    void nameForScreenReaders();
    void onBypassClicked(bool checked);
    void onNoResetClicked(bool checked);
    void onSpeedChosen(int position);
    void onUploadTimer();
    void showUpdateCaption(const QString& caption);
    void showUploadProgress();
    void setToolTips();
    void launchUpload(const FirmwareEntry& entry);

    // After a successful update: a hint when output 1 does not send on the receive channel
    // the instrument was just given.
    void checkFlashedChannel();

    DlgBridge& mBridge;
    NoticeSink& mNotices;
    // The receive channel (0..15) in the stream being flashed; -1 when it is omni or unknown.
    int mFlashedChannel = -1;
    MidiDeviceManager* mManager = nullptr;
    const MidiClock* mClock = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    std::unique_ptr<FirmwareUpload> mUpload;
    QTimer mUploadTimer;

    // Read in this order when the page is made and written back in the reverse when it goes;
    // the firmware list's own position ("LAST_SEL") comes between the speed and the bypass.
    PersistentInt mNoReset;
    PersistentInt mSpeedMode;
    FirmwarePanel mFirmware;
    PersistentInt mBypass;
    FirmwareDropHandler mDrops;

    StartFirmwareUpload mStartFirmwareUpload;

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
    QPushButton* mUpdate = nullptr;
    OCheckBox* mNoResetBox = nullptr;
    QComboBox* mSpeed = nullptr;
    QProgressBar* mProgress = nullptr;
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
