#pragma once
// The sound page's clock panel: the "MIDI Clock" box, the tempo's text box and slider and the
// line that names the current clock, over the MIDI clock they drive. The editor's clock runs
// on a timer of this panel; incoming clocks and the lane's reports reach it through the page.
#include "settings/persistentint.h"
#include "sound/midiclockgenerator.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class HighResClock;
class MidiOutput;
class OCheckBox;
class OCSliderCtrl;
class QLabel;
class QLineEdit;
class SettingsStore;

class ClockPanel : public QObject
{
    Q_OBJECT
public:
    // The panel's controls; the page lays them out with the rest of its template.
    struct Controls
    {
        OCheckBox* midiClock;
        QLineEdit* tempo;
        OCSliderCtrl* tempoSlider;
        QLabel* currentClock;
    };
    using UploadQuery = std::function<bool()>;

    // time is the page's steady clock, in whose microseconds the MIDI clock counts;
    // uploadRunning tells whether a firmware upload runs, during which the clock's source
    // stays as it is. Reads "MIDI_CLOCK" now and writes it back at destruction when it changed.
    ClockPanel(MidiOutput& output, SettingsStore& settings, HighResClock& time,
               UploadQuery uploadRunning);
    ~ClockPanel() override;

    // Takes the controls over and follows the user's changes of them.
    void attach(const Controls& controls);

    // At start: the stored tempo, limited to 30..300, shown in the box and the slider.
    void readTempo();
    // At start, after the page's controls are set up: the clock runs from the source the
    // setting names.
    void start();
    // When the window closes: the timer stops for good and the tempo is stored.
    void close();

    void setSource(ClockSource s);
    void onClockIn(int portNumber);
    void onLaneSource(ClockSource s, uint32_t sequence);

    [[nodiscard]] const MidiClockGenerator& generator() const { return mMidiClock; }

private:
    void commitTempoBox();
    void onTempoSlider(int position);
    void showTempo();
    void onSourceChanged(ClockSource s);
    void scheduleClock();
    void onClockTimer();
    [[nodiscard]] uint64_t now();
    [[nodiscard]] bool uploadRunning() const;

    MidiOutput& mOutput;
    SettingsStore& mSettings;
    HighResClock& mTime;
    UploadQuery mUploadRunning;
    bool mClosed = false;

    MidiClockGenerator mMidiClock;
    QTimer mClockTimer;
    PersistentInt mMidiClockSetting;

    OCheckBox* mMidiClockBox = nullptr;
    QLineEdit* mTempoBox = nullptr;
    OCSliderCtrl* mTempoSlider = nullptr;
    QLabel* mCurrentClock = nullptr;
};
