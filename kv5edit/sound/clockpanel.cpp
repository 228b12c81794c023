/*
 * Connects the tempo controls, the clock box and incoming clock messages to one MIDI clock
 * generator. Requests go into the generator, and its source listener brings the result back to the
 * box, the text line, the setting and the timer. The timer is single-shot and armed anew for the
 * next event after each expiry. The controls must be attached before the source can change,
 * because the listener writes to them.
 */
#include "sound/clockpanel.h"

#include "common/typednumber.h"
#include "midi/midioutput.h"
#include "player/highresclock.h"
#include "settings/settingskeys.h"
#include "sound/quietcontrols.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>

ClockPanel::ClockPanel(MidiOutput& output, SettingsStore& settings, HighResClock& time,
                       UploadQuery uploadRunning)
    : mOutput(output), mSettings(settings), mTime(time), mUploadRunning(std::move(uploadRunning)),
      mMidiClock(output),
      mMidiClockSetting(settings, SettingsKeys::kLastSettings, SettingsKeys::kMidiClock, 1)
{
    mClockTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by about five percent of the interval, which would make
    // the ticks uneven.
    mClockTimer.setTimerType(Qt::PreciseTimer);
    connect(&mClockTimer, &QTimer::timeout, this, &ClockPanel::onClockTimer);
    mMidiClock.setSourceListener([this](ClockSource s) { onSourceChanged(s); });
}

ClockPanel::~ClockPanel()
{
    mClockTimer.stop();
    // The generator is declared before the timer and the setting and so is destroyed after them.
    // Without its listener it can no longer call back into members that are gone.
    mMidiClock.setSourceListener({});
}

void ClockPanel::attach(const Controls& controls)
{
    mMidiClockBox = controls.midiClock;
    mTempoBox = controls.tempo;
    mTempoSlider = controls.tempoSlider;
    mCurrentClock = controls.currentClock;
    connect(mMidiClockBox, &QCheckBox::clicked, this,
            [this](bool checked) { setSource(checked ? ClockSource::Editor : ClockSource::None); });
    connect(mTempoBox, &QLineEdit::editingFinished, this, &ClockPanel::commitTempoBox);
    // valueChanged also fires when code moves the slider, which is why showTempo blocks its
    // signals.
    connect(mTempoSlider, &QSlider::valueChanged, this, &ClockPanel::onTempoSlider);
}

// The result of setTempo is not needed, since showTempo displays whatever the generator holds. A
// stored 500 is clamped to 300 first.
void ClockPanel::readTempo()
{
    const int storedTempo =
        mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kMidiClockTempo,
                         MidiClockGenerator::kDefaultTempo);
    (void)mMidiClock.setTempo(
        std::clamp(storedTempo, MidiClockGenerator::kMinTempo, MidiClockGenerator::kMaxTempo));
    showTempo();
}

// The lane is handed over before the source is set, so the clock does not start without it.
void ClockPanel::start()
{
    // Where the MIDI backend has a real-time lane, the ticks are written there.
    mMidiClock.setLane(mOutput.lane());
    setSource(mMidiClockSetting.get() != 0 ? ClockSource::Editor : ClockSource::None);
}

void ClockPanel::close()
{
    // Set before the timer stops, so that a later source change cannot arm it again through
    // scheduleClock.
    mClosed = true;
    mClockTimer.stop();
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kMidiClockTempo,
                     mMidiClock.tempo());
}

uint64_t ClockPanel::now()
{
    return mTime.elapsedMicroseconds(false);
}

// An empty query means that no upload runs.
bool ClockPanel::uploadRunning() const
{
    return mUploadRunning && mUploadRunning();
}

// Leaves the display alone; the listener updates it once the generator reports the new source.
void ClockPanel::setSource(ClockSource s)
{
    if (uploadRunning()) {
        return;
    }
    mMidiClock.setSource(s, now());
}

void ClockPanel::onSourceChanged(ClockSource s)
{
    // An external port is stored as 0, like no clock, so the next start waits for incoming clocks
    // and does not start the editor's own.
    mMidiClockSetting.set(s == ClockSource::Editor ? 1 : 0);
    setCheckedQuietly(*mMidiClockBox, s == ClockSource::Editor);
    switch (s) {
    case ClockSource::None:
        mCurrentClock->setText(QStringLiteral("Current clock: none"));
        break;
    case ClockSource::Editor:
        mCurrentClock->setText(QStringLiteral("Current clock: KV5 Editor"));
        break;
    case ClockSource::Port1:
        mCurrentClock->setText(QStringLiteral("Current clock: Port #1"));
        break;
    case ClockSource::Port2:
        mCurrentClock->setText(QStringLiteral("Current clock: Port #2"));
        break;
    case ClockSource::Unset:
        mCurrentClock->setText(QStringLiteral("Current clock: unknown"));
        break;
    }
    // A new source has a different next event, so the old wait no longer holds.
    scheduleClock();
}

void ClockPanel::onClockIn(int portNumber)
{
    if (uploadRunning()) {
        return;
    }
    mMidiClock.clockIn(portNumber, now());
}

// The timer wakes the page only when a tick falls due or the watchdog of an external clock
// runs out, never for nothing; a late expiry is caught up by the clock itself.
void ClockPanel::scheduleClock()
{
    if (mClosed) {
        mClockTimer.stop();
        return;
    }
    // No value means nothing to wait for. Otherwise microseconds are rounded up to milliseconds: 1
    // gives 1, 20833 gives 21, and 0 gives 0, which expires on the next pass of the event loop.
    const std::optional<uint64_t> wait = mMidiClock.timeToNextEvent(now());
    if (!wait) {
        mClockTimer.stop();
        return;
    }
    // Rounded up: a Qt timer counts milliseconds, and an early expiry would only wake us twice.
    mClockTimer.start(static_cast<int>(std::min<uint64_t>((*wait + 999) / 1000, INT_MAX)));
}

void ClockPanel::onClockTimer()
{
    // The upload state is passed along instead of returning early, so the single-shot timer is
    // still armed again afterwards.
    mMidiClock.pump(now(), uploadRunning());
    scheduleClock();
}

void ClockPanel::onLaneSource(ClockSource s, uint32_t sequence)
{
    mMidiClock.onLaneSource(s, sequence);
}

void ClockPanel::commitTempoBox()
{
    (void)mMidiClock.setTempo(leadingNumber(mTempoBox->text().toStdString()));
    // Replaces the typed text with the tempo in force, whether or not the number was accepted.
    showTempo();
}

void ClockPanel::onTempoSlider(int position)
{
    (void)mMidiClock.setTempo(position);
    showTempo();
}

void ClockPanel::showTempo()
{
    const QSignalBlocker boxBlocker(mTempoBox);
    mTempoBox->setText(QString::number(mMidiClock.tempo()));
    // Without this, setValue would emit valueChanged and re-enter onTempoSlider.
    const QSignalBlocker sliderBlocker(mTempoSlider);
    mTempoSlider->setValue(mMidiClock.tempo());
}
