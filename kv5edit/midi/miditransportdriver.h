#pragma once
// Drives the MIDI transport from the window's event loop: a timer runs the device manager's
// pump (the output schedule and long-piece reports), input reported on a backend thread
// wakes the UI thread at once, a backend's file descriptor is watched, and backends without
// device notices are polled for device changes about once a second.
#include <QObject>

class MidiClock;
class MidiDeviceManager;
class MidiPlatform;
class QSocketNotifier;
class QTimer;

class MidiTransportDriver final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPumpIntervalMs = 1;
    static constexpr int kDevicePollIntervalMs = 1000;

    // Starts driving at once. The manager and the platform must outlive the driver.
    MidiTransportDriver(MidiDeviceManager& manager, MidiPlatform& platform,
                        const MidiClock& clock, QObject* parent = nullptr);
    ~MidiTransportDriver() override;

    // Runs the manager's pump now (the timer does this every kPumpIntervalMs).
    void pumpNow();

private:
    void onReadable();
    void onDevicePoll();

    MidiDeviceManager& mManager;
    MidiPlatform& mPlatform;
    const MidiClock& mClock;
    QTimer* mPumpTimer;
    QTimer* mDevicePollTimer = nullptr;
    QSocketNotifier* mNotifier = nullptr;
};
