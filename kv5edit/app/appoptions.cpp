#include "app/appoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

AppOptions parseCommandLine(const QStringList& arguments, const QString& midiApiFromEnvironment)
{
    AppOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Editor for the Ornvek KV5 synthesizer: sound programs, firmware, controller map, "
        "speech and test songs over MIDI."));
    QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    QCommandLineOption midiApiOption(
        QStringLiteral("midi-api"),
        QStringLiteral("MIDI system to use: alsa, jack, winmm or core (default: ALSA when the "
                       "sequencer exists, else JACK when a server runs). Also read from the "
                       "environment variable KV5EDIT_MIDI_API."),
        QStringLiteral("api"));
    QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the initialised window to a PNG file and exit."),
        QStringLiteral("file.png"));
    QCommandLineOption tabOption(
        QStringLiteral("tab"),
        QStringLiteral("With --screenshot: the tab to show, 0 KV5, 1 Settings, 2 Mapping, 3 Speech."),
        QStringLiteral("n"));
    parser.addOptions({helpOption, versionOption, midiApiOption, screenshotOption, tabOption});
    options.helpText = parser.helpText();

    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return options;
    }
    options.showHelp = parser.isSet(helpOption);
    options.showVersion = parser.isSet(versionOption);

    options.midiApi = parser.isSet(midiApiOption) ? parser.value(midiApiOption)
                                                  : midiApiFromEnvironment;
    options.midiApi = options.midiApi.trimmed().toLower();
    static const QStringList kApis{QStringLiteral("alsa"), QStringLiteral("jack"),
                                   QStringLiteral("winmm"), QStringLiteral("core")};
    if (!options.midiApi.isEmpty() && !kApis.contains(options.midiApi)) {
        options.error = QStringLiteral("Unknown MIDI system \"%1\": use alsa, jack, winmm or core.")
                            .arg(options.midiApi);
        return options;
    }

    options.screenshotPath = parser.value(screenshotOption);
    if (parser.isSet(tabOption)) {
        bool ok = false;
        options.screenshotTab = parser.value(tabOption).toInt(&ok);
        if (!ok || options.screenshotTab < 0 ||
            options.screenshotTab >= AppOptions::kScreenshotTabCount) {
            options.error = QStringLiteral("--tab needs a tab number from 0 to %1, not \"%2\".")
                                .arg(AppOptions::kScreenshotTabCount - 1)
                                .arg(parser.value(tabOption));
            return options;
        }
    }
    return options;
}
