#include "app/kv5editapp.h"

#include "app/signalcloser.h"
#include "common/fileio.h"
#include "midi/midiplatformfactory.h"
#include "midi/previewmidiplatform.h"
#include "ovcore/debug.h"
#include "ovcore/ovcore.h"
#include "settings/qtsettingsstore.h"
#include "settings/settingsoverlay.h"
#include "speech/tabtalk.h"
#include "ui/kv5editdlg.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace {
// Rules files are at most 4 MiB and read in well under a second; a stuck disk must not keep the
// screenshot from being taken.
constexpr int kScreenshotRulesWaitMilliseconds = 30'000;
} // namespace

CKV5EditApp::CKV5EditApp(QApplication& application, AppOptions options)
    : mApplication(application), mOptions(std::move(options))
{
}

int CKV5EditApp::run()
{
    OvCore::init("KV5EditApp");

    // The store lives in the user's config folder under the company and program names.
    QCoreApplication::setOrganizationName(QString::fromLatin1(QtSettingsStore::kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(QtSettingsStore::kApplication));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QtSettingsStore store;
    if (!store.readProblem().empty())
        std::fprintf(stderr, "kv5edit: %s\n", store.readProblem().c_str());
    MidiPlatformChoice midi = createMidiPlatform(mOptions.midiApi.toStdString());
    if (!midi.notice.empty())
        Debug::output((midi.notice + "\n").c_str(), true);
    // A screenshot shows the window as the user has it, and changes nothing: the devices are
    // listed but none is opened, and the settings are read but not written.
    const bool screenshot = !mOptions.screenshotPath.isEmpty();
    SettingsOverlay readOnly(store);
    PreviewMidiPlatform preview(*midi.platform);
    SettingsStore& settings = screenshot ? static_cast<SettingsStore&>(readOnly) : store;
    MidiPlatform& platform = screenshot ? static_cast<MidiPlatform&>(preview) : *midi.platform;

    int exitCode = 0;
    bool endedBySignal = false;
    {
        std::unique_ptr<CKV5EditDlg> dialog;
        try {
            dialog = std::make_unique<CKV5EditDlg>(settings, &platform);
        } catch (const std::exception& e) {
            Debug::print("CKV5EditDlg: %s\n", e.what());
        }
        if (!dialog && screenshot) {
            std::fprintf(stderr, "kv5edit: the window could not be made, so there is no screenshot\n");
            exitCode = 1;
        }

        int result = -1;
        if (dialog && !midi.notice.empty())
            dialog->showNotice(midi.notice);
        if (dialog && !store.readProblem().empty())
            dialog->showNotice(store.readProblem());
        // Settings written while the window is open and cannot be saved are said there.
        if (dialog && !screenshot)
            store.setWriteFailureHandler(
                [window = dialog.get()](const std::string& why) { window->showNotice(why); });
        if (dialog) {
            if (!mOptions.screenshotPath.isEmpty()) {
                result = runScreenshot(*dialog);
                exitCode = result == 0 ? 0 : 1;
            } else {
                SignalCloser closer;
                QObject::connect(&closer, &SignalCloser::closeRequested, dialog.get(),
                                 [&endedBySignal, window = dialog.get()] {
                                     endedBySignal = true;
                                     window->closeForSignal();
                                 });
                result = dialog->exec();
            }
            store.setWriteFailureHandler({});
        }
        if (result == -1 && mOptions.screenshotPath.isEmpty()) {
            Debug::print("Warning: dialog creation failed, so application is terminating "
                         "unexpectedly.\n");
            Debug::print("Warning: the window system could not create the controls of the "
                         "editor's window.\n");
            exitCode = 1;
        }
        Core::term();
        // Leaving this block destroys the window with its pages, which write their
        // remaining settings while the store is still there.
    }
    if (!screenshot) {
        // The window is gone (closed, or ended by a signal): what could not be saved is said
        // where a terminal or the session's log shows it.
        // A user who closed the window is also told on the desktop; a signal is never kept
        // waiting for an answer.
        const FileResult saved = store.sync();
        if (!saved.ok) {
            std::fprintf(stderr, "kv5edit: %s\n", saved.error.c_str());
            if (!endedBySignal)
                QMessageBox::warning(nullptr, QString::fromLatin1(QtSettingsStore::kApplication),
                                     QString::fromStdString(saved.error));
        }
    }
    return exitCode;
}

int CKV5EditApp::runScreenshot(CKV5EditDlg& dialog)
{
    static_assert(AppOptions::kScreenshotTabCount == CKV5EditDlg::kTabCount);
    if (mOptions.screenshotTab >= 0)
        dialog.switchPage(mOptions.screenshotTab);
    dialog.show();
    // The picture shows the speech page with its languages, which are read in the background.
    TabTalk& speech = dialog.speechPage();
    if (speech.isLoadingRules()) {
        QEventLoop loop;
        QObject::connect(&speech, &TabTalk::rulesLoaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(kScreenshotRulesWaitMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QApplication::processEvents();
    QPixmap picture = dialog.grab();
    dialog.close();
    // Written as every file of the editor is: whole or not at all, and never over a device
    // or into a pipe.
    QByteArray png;
    QBuffer buffer(&png);
    // The command line's user is told on standard error, as for a bad option.
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        std::fprintf(stderr, "kv5edit: the screenshot could not be made\n");
        return 1;
    }
    const FileResult written = writeFileAtomically(
        QFile::encodeName(mOptions.screenshotPath).toStdString(),
        std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())));
    if (!written.ok) {
        std::fprintf(stderr, "kv5edit: cannot write %s: %s\n",
                     qPrintable(mOptions.screenshotPath), written.error.c_str());
        return 1;
    }
    return 0;
}
