/*
 * Parses the command line first, answers errors, help and version without a QApplication, and
 * otherwise hands the options to CKV5EditApp, whose run() result becomes the exit code.
 */
#include "app/appoptions.h"
#include "app/kv5editapp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Reading the command line needs no window system: --help works on a bare console.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    AppOptions options = parseCommandLine(arguments, qEnvironmentVariable("KV5EDIT_MIDI_API"));
    // An error goes before help and version: --help beside an unknown option prints the error and
    // returns 2.
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kv5edit: %s\nTry 'kv5edit --help'.\n", qPrintable(options.error));
        return 2;
    }
    if (options.showHelp) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("Ornvek KV5 Editor %s\n", CKV5EditApp::kVersion);
        return 0;
    }

    QApplication application(argc, argv);
    CKV5EditApp app(application, options);
    return app.run();
}
