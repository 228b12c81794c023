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
#include <sys/stat.h>

class AppTest : public QObject
{
    Q_OBJECT
private slots:
    void settingsStoreLivesInTheUsersConfigFolder();
    void settingsKeepNegativeIntegersAndTexts();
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
    QtSettingsStore again;
    QCOMPARE(again.getInt("LAST_SETTINGS", "PROGAM", 1), 17);
}

void AppTest::settingsKeepNegativeIntegersAndTexts()
{
    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("kv5-settings-test.ini"));
    QFile::remove(path);
    {
        QtSettingsStore store(path);
        store.putInt("LAST_SETTINGS", "CHANNEL_IN1", -1);
        store.putInt("LAST_SETTINGS", "CHANNEL_IN2", 16);
        store.putString("LAST_IN_DEVICE1", "NAME", "Midi Through:Midi Through Port-0");
    }
    QtSettingsStore store(path);
    QCOMPARE(store.getInt("LAST_SETTINGS", "CHANNEL_IN1", 0), -1);
    QCOMPARE(store.getInt("LAST_SETTINGS", "CHANNEL_IN2", 0), 16);
    QCOMPARE(store.getInt("LAST_SETTINGS", "MODULATION", 64), 64);
    QCOMPARE(store.getString("LAST_IN_DEVICE1", "NAME", ""),
             std::string("Midi Through:Midi Through Port-0"));
    QCOMPARE(store.getString("LAST_IN_DEVICE2", "NAME", ""), std::string());
    QFile::remove(path);
}

void AppTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("api");
    QTest::addColumn<bool>("fails");

    QTest::newRow("default") << QStringList{} << QString() << QString() << false;
    QTest::newRow("environment") << QStringList{} << QStringLiteral("JACK") << QStringLiteral("jack") << false;
    QTest::newRow("option wins") << QStringList{QStringLiteral("--midi-api"), QStringLiteral("alsa")}
                                 << QStringLiteral("jack") << QStringLiteral("alsa") << false;
    QTest::newRow("unknown api") << QStringList{QStringLiteral("--midi-api=oss")} << QString() << QString() << true;
    QTest::newRow("api of another build") << QStringList{QStringLiteral("--midi-api=winmm")} << QString() << QString() << true;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QString() << QString() << true;
    QTest::newRow("stray argument") << QStringList{QStringLiteral("file.kv5")} << QString() << QString() << true;
    QTest::newRow("bad tab") << QStringList{QStringLiteral("--tab"), QStringLiteral("x")} << QString() << QString() << true;
    QTest::newRow("last tab") << QStringList{QStringLiteral("--tab"), QStringLiteral("3")} << QString() << QString() << false;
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
    arguments.prepend(QStringLiteral("kv5edit"));
    AppOptions options = parseCommandLine(arguments, environment);
    QCOMPARE(!options.error.isEmpty(), fails);
    if (!fails)
        QCOMPARE(options.midiApi, api);
}

void AppTest::helpNamesTheProgramAndTheSystemsOfThisBuild()
{
    const AppOptions options =
        parseCommandLine({QStringLiteral("/usr/bin/kv5edit"), QStringLiteral("--help")}, QString());
    QVERIFY(options.showHelp);
    QVERIFY2(options.helpText.startsWith(QStringLiteral("Usage: kv5edit [options]")),
             qPrintable(options.helpText));
    QVERIFY(options.helpText.contains(QStringLiteral("alsa or jack")));
    QVERIFY(!options.helpText.contains(QStringLiteral("winmm")));
    QVERIFY(!options.helpText.contains(QStringLiteral("core")));
}

void AppTest::terminationSignalBecomesACloseRequest()
{
    SignalCloser closer;
    QVERIFY(closer.isInstalled());
    QSignalSpy spy(&closer, &SignalCloser::closeRequested);
    std::raise(SIGTERM);
    QVERIFY(spy.wait(5000));
    std::raise(SIGINT);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 2);
}

void AppTest::screenshotCommandLine_data()
{
    QTest::addColumn<QString>("target"); // a file name in a fresh folder
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // part of standard error
    QTest::newRow("speech tab") << "shot.png" << "3" << 0 << "";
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
    QCOMPARE(QFileInfo(path).isFile(), exitCode == 0);
}

QTEST_MAIN(AppTest)
#include "app_test.moc"
