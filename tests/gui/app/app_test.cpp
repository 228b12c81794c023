/*
 * Checks how the editor starts, keeps its settings and shuts down, at two levels. Some tests drive
 * the settings store, the command-line parser and the signal closer inside the test program;
 * others start the built editor as a child process and judge it by exit code, standard error and
 * the files left behind. Child runs get a configuration folder of their own through the
 * environment, while the first test uses the one set for the test program itself. Where a value
 * must persist, a second store reads it back, so a value held only in memory cannot pass.
 */
#include "app/appoptions.h"
#include "app/signalcloser.h"
#include "settings/qtsettingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// QtTest runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name then runs once for each of its rows.
class AppTest : public QObject
{
    Q_OBJECT
private slots:
    void settingsStoreLivesInTheUsersConfigFolder();
    void settingsKeepNegativeIntegersAndTexts();
    void settingsPathHoldingNoFile_data();
    void settingsPathHoldingNoFile();
    void settingsAreWrittenThroughALinkAndAFailedWriteIsSaid();
    void editorStartsOnDefaultsBesideASettingsPipe();
    void settingsThatCannotBeSavedAtATerminationSignalAreSaidOnStandardError();
    void commandLine_data();
    void commandLine();
    void helpNamesTheProgramAndTheSystemsOfThisBuild();
    void terminationSignalBecomesACloseRequest();
    void screenshotCommandLine_data();
    void screenshotCommandLine();
};

void AppTest::settingsStoreLivesInTheUsersConfigFolder()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Must stay ahead of the removal below: QDir takes an empty path as the current folder, which
    // would then be deleted with all it holds. The variable has to name a folder that may be lost.
    QVERIFY(!configHome.isEmpty());
    QDir(configHome).removeRecursively();
    {
        QtSettingsStore store;
        store.putInt("LAST_SETTINGS", "PROGAM", 17);
        QCOMPARE(QFileInfo(store.fileName()).absoluteFilePath(),
                 QDir(configHome).absoluteFilePath(QStringLiteral("Ornvek GmbH/KV5Edit.conf")));
        store.sync();
    }
    QVERIFY(QFileInfo::exists(configHome + QStringLiteral("/Ornvek GmbH/KV5Edit.conf")));
    // The first store is gone by now, so 17 can only come from the file; a lost value would show
    // as the default, 1.
    QtSettingsStore again;
    QCOMPARE(again.getInt("LAST_SETTINGS", "PROGAM", 1), 17);
}

void AppTest::settingsKeepNegativeIntegersAndTexts()
{
    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("kv5-settings-test.ini"));
    // The name in the shared temporary folder is fixed, so a file left by an interrupted run could
    // otherwise supply the values expected below.
    QFile::remove(path);
    {
        QtSettingsStore store(path);
        store.putInt("LAST_SETTINGS", "CHANNEL_IN1", -1);
        store.putInt("LAST_SETTINGS", "CHANNEL_IN2", 16);
        store.putString("LAST_IN_DEVICE1", "NAME", "Midi Through:Midi Through Port-0");
    }
    // Nothing called sync() above: the first store has to write its values by the time it goes out
    // of scope.
    QtSettingsStore store(path);
    QCOMPARE(store.getInt("LAST_SETTINGS", "CHANNEL_IN1", 0), -1);
    QCOMPARE(store.getInt("LAST_SETTINGS", "CHANNEL_IN2", 0), 16);
    // This key was never put, so the caller's default comes back; the same holds for
    // LAST_IN_DEVICE2 below.
    QCOMPARE(store.getInt("LAST_SETTINGS", "MODULATION", 64), 64);
    QCOMPARE(store.getString("LAST_IN_DEVICE1", "NAME", ""),
             std::string("Midi Through:Midi Through Port-0"));
    QCOMPARE(store.getString("LAST_IN_DEVICE2", "NAME", ""), std::string());
    QFile::remove(path);
}

void AppTest::settingsPathHoldingNoFile_data()
{
    // Picks the branch that builds the obstacle; any kind other than "pipe" and "folder" ends in
    // the device branch.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // part of the reason given
    QTest::newRow("named pipe") << "pipe"
                                << "named pipe";
    QTest::newRow("link to a device node") << "device"
                                           << "character device";
    QTest::newRow("folder") << "folder"
                            << "Is a directory";
}

// The editor must start, on its defaults and saying why, whatever stands where its settings
// belong; and it must leave that thing alone at the end (a pipe is never opened, a device node
// never replaced by a file).
void AppTest::settingsPathHoldingNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("KV5Edit.conf")));
    const QByteArray node = QFile::encodeName(folder.filePath(QStringLiteral("node")));
    if (kind == QStringLiteral("pipe")) {
        // Opening a pipe to read normally blocks until a writer appears, so a store that opened it
        // would hang here rather than fail a comparison.
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(path)));
    } else {
        // A node of our own where we may make one (as root), else the system's /dev/null.
        const QByteArray target =
            ::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : "/dev/null";
        // Whichever target was chosen, the settings path itself is a link that leads to a
        // character device.
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);
    }
    // The empty braces zero the variable and do not define a new type; the word struct is needed
    // because stat is also the name of a function.
    struct stat before
    {
    };
    // stat() follows links, so in the device row the node is recorded, not the link. A regular
    // file put in place of the link would then show up as a different mode and inode.
    QCOMPARE(::stat(path.constData(), &before), 0);
    {
        QtSettingsStore store{QString::fromLocal8Bit(path)};
        QCOMPARE(store.getInt("LAST_SETTINGS", "SONG_TEMPO", 100), 100);
        const QString problem = QString::fromStdString(store.readProblem());
        QVERIFY2(problem.contains(said) && problem.contains(QStringLiteral("defaults used")),
                 qPrintable(problem));
        // An unreadable path does not make the store read-only in memory: 150 must win over the
        // default 100 although it will not reach the disk.
        store.putInt("LAST_SETTINGS", "SONG_TEMPO", 150);
        QCOMPARE(store.getInt("LAST_SETTINGS", "SONG_TEMPO", 100), 150);
        QVERIFY(store.sync().ok); // nothing is written over what was not read
    }
    struct stat after
    {
    };
    // Taken after the store's scope has closed, so anything its destructor does to the path is
    // covered too.
    QCOMPARE(::stat(path.constData(), &after), 0);
    // The mode holds both file type and permissions, the device number shows which device a node
    // stands for, and the inode reveals a replacement of the same kind.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
}

void AppTest::settingsAreWrittenThroughALinkAndAFailedWriteIsSaid()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A link to the settings file elsewhere (a dotfiles folder) stays a link.
    const QString real = folder.filePath(QStringLiteral("dotfiles.conf"));
    const QString link = folder.filePath(QStringLiteral("KV5Edit.conf"));
    {
        std::ofstream(QFile::encodeName(real).constData()) << "[LAST_SETTINGS]\nPROGAM=9\n";
    }
    // QFile::link() takes the existing file first and the name of the new link second.
    QVERIFY(QFile::link(real, link));
    {
        QtSettingsStore store(link);
        QVERIFY(store.readProblem().empty());
        QCOMPARE(store.getInt("LAST_SETTINGS", "PROGAM", 1), 9);
        store.putInt("LAST_SETTINGS", "PROGAM", 12);
        QVERIFY(store.sync().ok);
    }
    // Saving by renaming a fresh file over the path would turn the link into a plain file, and the
    // real file would still say 9 instead of 12.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QtSettingsStore(real).getInt("LAST_SETTINGS", "PROGAM", 1), 12);

    // A file where the settings folder belongs: the write fails, and says so while the editor
    // runs (once, not at every change) and to whoever syncs at the end.
    const QString blocker = folder.filePath(QStringLiteral("Ornvek GmbH"));
    {
        std::ofstream(QFile::encodeName(blocker).constData()) << "not a folder";
    }
    QtSettingsStore store(blocker + QStringLiteral("/KV5Edit.conf"));
    // Having no settings file to read is no read problem; only the later write has something to
    // report.
    QVERIFY(store.readProblem().empty());
    QStringList said;
    store.setWriteFailureHandler(
        [&said](const std::string& why) { said << QString::fromStdString(why); });
    store.putInt("LAST_SETTINGS", "SONG_TEMPO", 120);
    // Runs the event loop while it waits, so the report may arrive some time after putInt() has
    // returned.
    QTRY_COMPARE(said.size(), 1);
    QVERIFY2(said.front().startsWith(QStringLiteral("Settings not saved: ")) &&
                 said.front().contains(QStringLiteral("Not a directory")),
             qPrintable(said.front()));
    store.putInt("LAST_SETTINGS", "SONG_TEMPO", 130);
    // Gives the second change half a second in which a repeated report could arrive before the
    // count is checked again.
    QTest::qWait(500);
    QCOMPARE(said.size(), 1);
    // Reporting once applies to the handler only: sync() still returns the failure, with the same
    // full text the handler was given.
    const FileResult atEnd = store.sync();
    QVERIFY(!atEnd.ok);
    QCOMPARE(QString::fromStdString(atEnd.error), said.front());
}

// The editor itself, with a named pipe for its settings file: it starts (a screenshot is made)
// and the pipe is still a pipe.
void AppTest::editorStartsOnDefaultsBesideASettingsPipe()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString configHome = folder.filePath(QStringLiteral("config"));
    const QString pipe = configHome + QStringLiteral("/Ornvek GmbH/KV5Edit.conf");
    QVERIFY(QDir().mkpath(QFileInfo(pipe).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const QString shot = folder.filePath(QStringLiteral("shot.png"));

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the editor run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    editor.setProcessEnvironment(environment);
    // KV5EDIT_BINARY must expand to a string literal, since QStringLiteral accepts nothing else.
    // The environment has to be set before this call to reach the child.
    editor.start(QStringLiteral(KV5EDIT_BINARY), {QStringLiteral("--screenshot"), shot});
    // An editor stuck opening the pipe would be caught here, after 60 seconds.
    QVERIFY(editor.waitForFinished(60000));
    QCOMPARE(editor.exitCode(), 0);
    QVERIFY(QFileInfo(shot).isFile());
    const QString errors = QString::fromLocal8Bit(editor.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("Settings not read, defaults used")) &&
                 errors.contains(QStringLiteral("named pipe")),
             qPrintable(errors));
    struct stat info
    {
    };
    // lstat() does not follow links, so even a link to a pipe put in this place would fail the
    // check.
    QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

namespace {
// Whether the process has its own handler for the signal yet (before, the signal ends it).
bool catches(qint64 pid, int signalNumber)
{
    // Linux lists the caught signals of a process here as a hexadecimal mask in which signal n is
    // bit n - 1. SIGTERM is 15, so a mask of 4002 shifted right by 14 gives 1, which means caught.
    // If the process is gone the file cannot be read, the loop does not run and the answer is
    // false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1) != 0;
    return false;
}
} // namespace

void AppTest::settingsThatCannotBeSavedAtATerminationSignalAreSaidOnStandardError()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString configHome = folder.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(configHome));
    {
        std::ofstream(QFile::encodeName(configHome + QStringLiteral("/Ornvek GmbH")).constData())
            << "a file where the settings folder belongs";
    }
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    editor.setProcessEnvironment(environment);
    // Without --screenshot the editor keeps running until the signal below closes it.
    editor.start(QStringLiteral(KV5EDIT_BINARY), {});
    QVERIFY(editor.waitForStarted(10000));
    // A signal sent before the handler is in place would simply kill the editor, so the test polls
    // until the handler shows up.
    QTRY_VERIFY_WITH_TIMEOUT(catches(editor.processId(), SIGTERM), 60000);
    ::kill(static_cast<pid_t>(editor.processId()), SIGTERM);
    QVERIFY(editor.waitForFinished(60000));
    // QProcess reports death by an uncaught signal as CrashExit, so this tells an orderly close
    // from a kill.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(editor.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("kv5edit: Settings not saved: ")) &&
                 errors.contains(QStringLiteral("Not a directory")),
             qPrintable(errors));
}

void AppTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("api");
    QTest::addColumn<bool>("fails");

    QTest::newRow("default") << QStringList{} << QString() << QString() << false;
    // The variable is accepted in capitals, but the result is expected in lower case.
    QTest::newRow("environment") << QStringList{} << QStringLiteral("JACK") << QStringLiteral("jack") << false;
    QTest::newRow("option wins") << QStringList{QStringLiteral("--midi-api"), QStringLiteral("alsa")}
                                 << QStringLiteral("jack") << QStringLiteral("alsa") << false;
    QTest::newRow("unknown api") << QStringList{QStringLiteral("--midi-api=oss")} << QString() << QString() << true;
    QTest::newRow("api of another build") << QStringList{QStringLiteral("--midi-api=winmm")} << QString() << QString() << true;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QString() << QString() << true;
    QTest::newRow("stray argument") << QStringList{QStringLiteral("file.kv5")} << QString() << QString() << true;
    QTest::newRow("bad tab") << QStringList{QStringLiteral("--tab"), QStringLiteral("x")} << QString() << QString() << true;
    QTest::newRow("last tab") << QStringList{QStringLiteral("--tab"), QStringLiteral("3")} << QString() << QString() << false;
    // The accepted range is 0 to 4, as the message in the screenshot table says, so 5 is the first
    // number refused.
    QTest::newRow("tab past the last") << QStringList{QStringLiteral("--tab"), QStringLiteral("5")} << QString() << QString() << true;
    QTest::newRow("tab 99") << QStringList{QStringLiteral("--tab=99")} << QString() << QString() << true;
    QTest::newRow("negative tab") << QStringList{QStringLiteral("--tab"), QStringLiteral("-1")} << QString() << QString() << true;
}

void AppTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, api);
    QFETCH(bool, fails);
    // As in a real argument list the program name comes first; the rows hold only what follows it.
    arguments.prepend(QStringLiteral("kv5edit"));
    AppOptions options = parseCommandLine(arguments, environment);
    QCOMPARE(!options.error.isEmpty(), fails);
    // When parsing fails the api column is not compared, so failing rows leave it empty.
    if (!fails)
        QCOMPARE(options.midiApi, api);
}

void AppTest::helpNamesTheProgramAndTheSystemsOfThisBuild()
{
    const AppOptions options =
        parseCommandLine({QStringLiteral("/usr/bin/kv5edit"), QStringLiteral("--help")}, QString());
    QVERIFY(options.showHelp);
    // The folder part of /usr/bin/kv5edit must not appear in the usage line.
    QVERIFY2(options.helpText.startsWith(QStringLiteral("Usage: kv5edit [options]")),
             qPrintable(options.helpText));
    QVERIFY(options.helpText.contains(QStringLiteral("alsa or jack")));
    QVERIFY(!options.helpText.contains(QStringLiteral("winmm")));
    // Searches the whole text, so any word containing "core" in an option's description would fail
    // this too.
    QVERIFY(!options.helpText.contains(QStringLiteral("core")));
}

void AppTest::terminationSignalBecomesACloseRequest()
{
    SignalCloser closer;
    // Without an installed handler the raise() below would end the test program itself.
    QVERIFY(closer.isInstalled());
    QSignalSpy spy(&closer, &SignalCloser::closeRequested);
    std::raise(SIGTERM);
    // wait() counts only what is emitted while it runs the event loop, so the request must come
    // from there and not from inside raise().
    QVERIFY(spy.wait(5000));
    std::raise(SIGINT);
    QVERIFY(spy.wait(5000));
    // One request for each signal: none lost, none doubled.
    QCOMPARE(spy.count(), 2);
}

void AppTest::screenshotCommandLine_data()
{
    QTest::addColumn<QString>("target"); // a file name in a fresh folder
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // part of standard error
    QTest::newRow("speech tab") << "shot.png" << "3" << 0 << "";
    // Exit code 2 stands for a refused command line and 1 for a picture that could not be written.
    QTest::newRow("tab 99") << "shot.png" << "99" << 2 << "--tab needs a tab number from 0 to 4";
    QTest::newRow("named pipe") << "pipe" << "0" << 1 << "cannot write";
}

void AppTest::screenshotCommandLine()
{
    QFETCH(QString, target);
    QFETCH(QString, tab);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(target);
    if (target == QStringLiteral("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(KV5EDIT_BINARY),
                 {QStringLiteral("--screenshot"), path, QStringLiteral("--tab"), tab});
    // A pipe is refused, not written into: the editor never waits for a reader.
    QVERIFY(editor.waitForFinished(60000));
    QCOMPARE(editor.exitCode(), exitCode);
    const QString errors = QString::fromLocal8Bit(editor.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // isFile() is false for a pipe although the path exists, so this holds in the pipe row as well
    // as where nothing was created.
    QCOMPARE(QFileInfo(path).isFile(), exitCode == 0);
}

// Supplies main() with an application object, which the waits on the event loop need.
QTEST_MAIN(AppTest)
#include "app_test.moc"
