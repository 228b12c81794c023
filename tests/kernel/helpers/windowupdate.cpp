// The editor's window, offscreen, over the ALSA sequencer: starts a firmware update from the
// setup page as a user's click does and prints the update button's caption each time it
// changes, as "<CLOCK_MONOTONIC seconds> CAPTION <text>". Ends half a second after the
// update's result shows, or after the given seconds.
//
// Usage: kv5rig_windowupdate OUTPUT1_NAME SPEED_MODE SECONDS
#include "firmware/tabsettings.h"
#include "midi/midiplatformfactory.h"
#include "settings/memorysettingsstore.h"
#include "ui/kv5editdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT1_NAME SPEED_MODE SECONDS\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    MemorySettingsStore store;
    store.putInt("FIRMWARE", "LAST_SEL", 3);
    store.putInt("FIRMWARE", "SPEED_MODE", std::atoi(argv[2]));
    store.putString("LAST_OUT_DEVICE", "NAME", argv[1]);
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    MidiPlatformChoice choice = createMidiPlatform("alsa");
    if (choice.api != "alsa") {
        std::fprintf(stderr, "no ALSA sequencer: %s\n", choice.notice.c_str());
        return 1;
    }
    CKV5EditDlg window(store, choice.platform.get());
    // The built-in images are stand-ins: the question whether to send one anyway says yes.
    window.setupPage().setQuestion([](const QString&, const QString&, TabSettings::Answer) { return true; });
    bool settled = false;
    window.deviceManager().afterScheduled([&settled] { settled = true; });
    QElapsedTimer clock;
    clock.start();
    while (!settled && clock.elapsed() < 20000)
        app.processEvents(QEventLoop::AllEvents, 20);

    auto* button = window.findChild<QPushButton*>(QStringLiteral("ctl1113"));
    if (button == nullptr) {
        std::fprintf(stderr, "no update button\n");
        return 1;
    }
    QString last;
    auto report = [&] {
        if (button->text() != last) {
            last = button->text();
            std::printf("%.6f CAPTION %s\n", monotonicSeconds(), qPrintable(last));
            std::fflush(stdout);
        }
    };
    report();
    button->click();
    const qint64 limit = static_cast<qint64>(std::atoi(argv[3])) * 1000;
    qint64 endedAt = -1;
    clock.restart();
    while (clock.elapsed() < limit && (endedAt < 0 || clock.elapsed() - endedAt < 500)) {
        app.processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        report();
        if (endedAt < 0 && (last.contains(QStringLiteral("Success")) || last.contains(QStringLiteral("Failed"))))
            endedAt = clock.elapsed();
    }
    std::printf("%.6f END\n", monotonicSeconds());
    return 0;
}
