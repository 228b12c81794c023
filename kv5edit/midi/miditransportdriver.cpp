#include "midi/miditransportdriver.h"

#include "midi/midiclock.h"
#include "midi/mididevicemanager.h"
#include "midi/midiplatform.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

MidiTransportDriver::MidiTransportDriver(MidiDeviceManager& manager, MidiPlatform& platform,
                                         const MidiClock& clock, QObject* parent)
    : QObject(parent)
    , mManager(manager)
    , mPlatform(platform)
    , mClock(clock)
    , mPumpTimer(new QTimer(this))
{
    mPumpTimer->setTimerType(Qt::PreciseTimer);
    mPumpTimer->setInterval(kPumpIntervalMs);
    connect(mPumpTimer, &QTimer::timeout, this, &MidiTransportDriver::pumpNow);
    // The timer runs only while something waits for a time; input wakes the UI thread on
    // its own. An idle editor so costs next to nothing.
    mManager.setTimedWorkHook([this] {
        if (!mPumpTimer->isActive()) {
            mPumpTimer->start();
        }
    });
    if (mManager.hasTimedWork()) {
        mPumpTimer->start();
    }

    // Input from a backend thread is routed on the UI thread as soon as it can run.
    mManager.eventQueue().setWake([this] {
        QMetaObject::invokeMethod(this, &MidiTransportDriver::pumpNow, Qt::QueuedConnection);
    });

    if (mPlatform.pollDescriptor() >= 0) {
        mNotifier = new QSocketNotifier(mPlatform.pollDescriptor(), QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &MidiTransportDriver::onReadable);
    }
    if (mPlatform.needsDevicePolling()) {
        mDevicePollTimer = new QTimer(this);
        mDevicePollTimer->setInterval(kDevicePollIntervalMs);
        connect(mDevicePollTimer, &QTimer::timeout, this, &MidiTransportDriver::onDevicePoll);
        mDevicePollTimer->start();
    }
    // Whatever arrived while the window was being set up is taken now.
    QMetaObject::invokeMethod(this, &MidiTransportDriver::pumpNow, Qt::QueuedConnection);
}

MidiTransportDriver::~MidiTransportDriver()
{
    // After this no backend thread can post to the driver any more.
    mManager.eventQueue().setWake(nullptr);
    mManager.setTimedWorkHook(nullptr);
}

void MidiTransportDriver::pumpNow()
{
    mManager.pump(mClock.nowMicroseconds());
    if (mManager.hasTimedWork()) {
        if (!mPumpTimer->isActive()) {
            mPumpTimer->start();
        }
    } else {
        mPumpTimer->stop();
    }
}

void MidiTransportDriver::onReadable()
{
    mPlatform.readPending();
    pumpNow();
}

void MidiTransportDriver::onDevicePoll()
{
    mManager.checkDeviceSet();
}
