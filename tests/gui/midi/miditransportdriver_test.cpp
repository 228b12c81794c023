// The Qt glue of the MIDI transport: input reported on a backend thread, or readable on a
// backend's descriptor, is routed on the UI thread by the event loop.
#include "midi/midirouter.h"
#include "midi/midiselectorcombo.h"
#include "midi/miditransportdriver.h"
#include "support/forwardingmidiplatform.h"
#include "unit/midi/midifixtures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <unistd.h>

namespace {

// A backend that reports through a file descriptor, as the ALSA sequencer does: bytes
// written to the pipe become one short message each time it is read.
class DescriptorPlatform final : public ForwardingMidiPlatform
{
public:
    // Wraps the virtual devices by reference, so they must outlive this object. If the pipe cannot
    // be made, both ends become -1 and a later write() fails its check.
    explicit DescriptorPlatform(VirtualMidiPlatform& devices)
        : ForwardingMidiPlatform(devices), mDevices(devices)
    {
        if (::pipe(mPipe) != 0) {
            mPipe[0] = mPipe[1] = -1;
        }
    }
    ~DescriptorPlatform() override
    {
        ::close(mPipe[0]);
        ::close(mPipe[1]);
    }
    void write(const Bytes& bytes)
    {
        QVERIFY(::write(mPipe[1], bytes.data(), bytes.size()) ==
                static_cast<ssize_t>(bytes.size()));
    }

    // The sink is kept here as well as passed on: readPending() reports to it directly, while
    // input injected into the virtual devices reaches it through them.
    void setSink(MidiPlatformSink* sink) override
    {
        mSink = sink;
        mDevices.setSink(sink);
    }
    std::string apiName() const override { return "descriptor"; }
    // Remembers the handle opened last, because bytes from the pipe carry no device of their own.
    // They are reported as coming from this input, so the input must be open before anything is
    // written.
    MidiHandle openInput(int device) override { return mInput = mDevices.openInput(device); }
    int pollDescriptor() const override { return mPipe[0]; }
    // Takes up to three bytes per call and reports them as one message, so tests write a complete
    // three-byte message at a time. The pipe blocks when it is empty, so this is meant to be
    // called once the descriptor is readable. Without a sink the bytes are consumed and dropped.
    void readPending() override
    {
        uint8_t bytes[3];
        const ssize_t length = ::read(mPipe[0], bytes, sizeof bytes);
        if (length > 0 && mSink != nullptr) {
            mSink->onShortMessage(mInput, bytes, static_cast<size_t>(length));
        }
    }

private:
    VirtualMidiPlatform& mDevices;
    MidiPlatformSink* mSink = nullptr;
    MidiHandle mInput = kNoMidiHandle;
    int mPipe[2] = {-1, -1};
};

} // namespace

class MidiTransportDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void inputFromABackendThreadIsRoutedByTheEventLoop()
    {
        MidiRig rig;
        rig.storeNames("Keys", "", "KV5", "");
        MidiDeviceManager& manager = rig.start();
        FakeDlgBridge bridge(&manager);
        MidiRouter router(manager);
        router.setDlgBridge(&bridge);
        manager.setIncomingHandler(&router);
        MidiTransportDriver driver(manager, rig.platform, rig.clock);
        // Drops whatever starting the devices has sent, so that the comparison at the end sees the
        // routed note alone.
        rig.platform.clearSent();

        std::thread backend([&rig] { rig.platform.inject("Keys", {0x90, 64, 90}); });
        // The backend thread has finished by this point, yet the bridge has seen no call. That
        // shows that the message was queued and not handled on the backend thread; processing
        // events on this thread then delivers it to both the bridge and the output.
        backend.join();
        QVERIFY(bridge.mCalls.empty());
        QCoreApplication::processEvents();
        QCOMPARE(bridge.mCalls, (std::vector<std::string>{"on 64 90"}));
        QCOMPARE(rig.platform.sentBytes("KV5"), (Bytes{0x90, 64, 90}));
    }

    void readableDescriptorIsReadOnTheUiThread()
    {
        MidiRig rig;
        rig.storeNames("Keys", "", "KV5", "");
        DescriptorPlatform platform(rig.platform);
        MidiSelectors selectors;
        MidiDeviceManager manager(platform, rig.settings, rig.clock, selectors);
        manager.enumerateDevices();
        manager.restoreDevices();
        FakeDlgBridge bridge(&manager);
        MidiRouter router(manager);
        router.setDlgBridge(&bridge);
        manager.setIncomingHandler(&router);
        // The driver gets the wrapping platform and not rig.platform, because the wrapper is the
        // one that offers the pipe's descriptor. The manager above uses the same wrapper, so the
        // sink it sets is the one readPending() reports to.
        MidiTransportDriver driver(manager, platform, rig.clock);

        platform.write({0x90, 65, 80});
        QCoreApplication::processEvents();
        QCOMPARE(bridge.mCalls, (std::vector<std::string>{"on 65 80"}));
    }

    void comboBoxesShowDevicesAndChannels()
    {
        MidiRig rig;
        rig.storeNames("Pads", "", "KV5", "");
        // Channels count from 0, so 16 lies just past the last real channel and shows as "detect".
        // The input lists are built with true and hold 18 entries, the output lists with false and
        // hold the 16 channels.
        rig.settings.mInts[{"LAST_SETTINGS", "CHANNEL_IN1"}] = 16;
        QComboBox in1, in2, out1, out2, in1Channel, in2Channel, out1Channel, out2Channel;
        ComboDeviceSelector in1Selector(in1), in2Selector(in2), out1Selector(out1),
            out2Selector(out2);
        ComboChannelSelector in1ChannelSelector(in1Channel, true),
            in2ChannelSelector(in2Channel, true), out1ChannelSelector(out1Channel, false),
            out2ChannelSelector(out2Channel, false);
        MidiSelectors selectors{&in1Selector,         &in2Selector,        &out1Selector,
                                &out2Selector,        &in1ChannelSelector, &in2ChannelSelector,
                                &out1ChannelSelector, &out2ChannelSelector};
        // QComboBox emits activated for a user's choice and not for setCurrentIndex. The count of
        // 0 below shows that filling the list and restoring the device do not look like a choice
        // made by the user.
        QSignalSpy userChoices(&out2, &QComboBox::activated);
        MidiDeviceManager manager(rig.platform, rig.settings, rig.clock, selectors);
        manager.enumerateDevices();
        manager.restoreDevices();

        QCOMPARE(in1.currentText(), QStringLiteral("Pads"));
        QCOMPARE(in1Channel.currentText(), QStringLiteral("detect"));
        QCOMPARE(in1Channel.count(), 18);
        QCOMPARE(out1.currentText(), QStringLiteral("KV5"));
        QCOMPARE(out1Channel.count(), 16);
        QCOMPARE(out2.currentText(), QStringLiteral("none"));
        QCOMPARE(out2.count(), 4);
        QCOMPARE(userChoices.count(), 0);

        // Setting the index from code does not emit activated, so the test opens the output
        // itself. Position 0 is "none", which puts the three devices at 1 to 3.
        out2.setCurrentIndex(3);
        manager.openOutput2(out2.currentIndex());
        QCOMPARE(QString::fromStdString(manager.output2().name()), QStringLiteral("Synth B"));
        // The detected channel counts from 0, so 4 appears in the list as "5".
        QVERIFY(manager.inputPort(0)->detectChannel(4));
        QCOMPARE(in1Channel.currentText(), QStringLiteral("5"));
    }
};

QTEST_MAIN(MidiTransportDriverTest)
#include "miditransportdriver_test.moc"
