/*
 * Turns the argument list into an AppOptions without needing a QApplication, and neither prints
 * nor exits. The parser first yields the help text, then reads the arguments, and the values are
 * checked in turn. The first problem found ends the work with a message in options.error, and
 * fields not yet reached keep their defaults, so main() looks at error before it uses the rest.
 */
#include "app/appoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The MIDI systems this build talks through.
const QStringList kMidiApis{QStringLiteral("alsa"), QStringLiteral("jack")};

} // namespace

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
        QStringLiteral("MIDI system to use: %1 (default: ALSA when the sequencer exists, else "
                       "JACK when a server runs). Also read from the environment variable "
                       "KV5EDIT_MIDI_API.")
            .arg(kMidiApis.join(QStringLiteral(" or "))),
        QStringLiteral("api"));
    QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the initialised window to a PNG file and exit."),
        QStringLiteral("file.png"));
    QCommandLineOption tabOption(
        QStringLiteral("tab"),
        QStringLiteral("With --screenshot: the tab to show, 0 KV5, 1 Settings, 2 Mapping, 3 Speech, "
                       "4 Library."),
        QStringLiteral("n"));
    parser.addOptions({helpOption, versionOption, midiApiOption, screenshotOption, tabOption});
    // The help is made before the application exists, when Qt cannot name the program: the
    // usage line names it by the file it was started from.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("kv5edit") : QFileInfo(arguments.first()).fileName();
    // Taken before parse(), so helpText is filled even when the arguments turn out to be bad.
    options.helpText = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype nameEnd = options.helpText.indexOf(QStringLiteral(" [options]"));
    // Only the text between "Usage: " and " [options]" gives way to the program name; if Qt words
    // the line differently, the help stays as it is.
    if (options.helpText.startsWith(usage) && nameEnd > usage.size())
        options.helpText.replace(usage.size(), nameEnd - usage.size(), program);

    // parse() only reports a failure, where process() would print it and end the program itself.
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

    // The option wins over the environment whenever it is given, and both go through the same
    // check: " JACK " becomes "jack" and passes, while an empty value skips the check and leaves
    // the choice to the platform's default.
    options.midiApi = parser.isSet(midiApiOption) ? parser.value(midiApiOption)
                                                  : midiApiFromEnvironment;
    options.midiApi = options.midiApi.trimmed().toLower();
    if (!options.midiApi.isEmpty() && !kMidiApis.contains(options.midiApi)) {
        options.error = QStringLiteral("Unknown MIDI system \"%1\": use %2.")
                            .arg(options.midiApi, kMidiApis.join(QStringLiteral(" or ")));
        return options;
    }

    options.screenshotPath = parser.value(screenshotOption);
    if (parser.isSet(tabOption)) {
        bool ok = false;
        // toInt() gives 0 on failure, which is also a valid tab, so ok has to tell the two apart:
        // "x" and "5" are refused, "0" to "4" pass.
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
