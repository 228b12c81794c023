#pragma once
// What the command line asks of the editor.
#include <QString>
#include <QStringList>

struct AppOptions
{
    // The window's tabs, 0 to 4, as --tab counts them.
    static constexpr int kScreenshotTabCount = 5;

    // "alsa", "jack", or empty for the platform's default.
    QString midiApi;
    // With a file name: render the initialised window to this PNG and exit.
    QString screenshotPath;
    int screenshotTab = -1;
    bool showHelp = false;
    bool showVersion = false;
    // Set when the command line cannot be used; the text says why.
    QString error;
    QString helpText;
};

// Reads the arguments (the program name first) and the environment variable KV5EDIT_MIDI_API,
// which the command line overrides.
AppOptions parseCommandLine(const QStringList& arguments, const QString& midiApiFromEnvironment);
