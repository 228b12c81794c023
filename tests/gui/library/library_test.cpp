// The Library on file names the system keeps as bytes: names that are not valid UTF-8 are
// listed, shown, sent, renamed and deleted like any other.
#include "settings/memorysettingsstore.h"
#include "sound/kv5data.h"
#include "sound/presetbrowser.h"
#include "sound/presetfile.h"
#include "sound/tabkv5.h"
#include "support/recordingoutput.h"
#include "ui/kv5editdlg.h"
#include "widgets/nativefilename.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>

using Message = RecordingOutput::Message;

// Covers the name conversion alone first, then the whole path from files on disk through the
// dialog's list to MIDI output, renaming and deletion.
class LibraryTest : public QObject
{
    Q_OBJECT
private slots:
    void fileNamesComeBackToTheirBytes_data();
    void fileNamesComeBackToTheirBytes();
    void presetsWhoseNamesAreNotUtf8AreListedAndUsable();
};

void LibraryTest::fileNamesComeBackToTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Expected display text, with one U+FFFD for each byte that cannot be decoded.
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("Bass 2") << QStringLiteral("Bass 2");
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbcn \xf0\x9f\x8e\xb9")
                           << QStringLiteral("Grün \U0001F3B9");
    QTest::newRow("Latin-1 byte") << QByteArray("Gr\xfcn") << QStringLiteral("Gr\uFFFDn");
    // E2 82 begins a three-byte character whose last byte is missing; each of the two bytes gets
    // its own mark.
    QTest::newRow("sequence cut short")
        << QByteArray("a\xe2\x82") << QStringLiteral("a\uFFFD\uFFFD");
    // C0 AF is a forbidden long form of "/". Decoding it leniently would put a path separator into
    // a file name.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
    // ED B2 80 would be U+DC80, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xb2\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("lone continuation") << QByteArray("\x80x") << QStringLiteral("\uFFFDx");
}

void LibraryTest::fileNamesComeBackToTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = decodeFileName(bytes.toStdString());
    // The way back starts from the decoded name, not from the shown one: U+FFFD no longer tells
    // which byte it replaced.
    QCOMPARE(QByteArray::fromStdString(encodeFileName(name)), bytes);
    QCOMPARE(shownFileName(name), shown);
    // Valid names are the plain UTF-8 Qt itself gives.
    if (!shown.contains(QChar::ReplacementCharacter))
        QCOMPARE(name, QString::fromUtf8(bytes));
}

void LibraryTest::presetsWhoseNamesAreNotUtf8AreListedAndUsable()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    QTemporaryDir dir;
    // The dialog is handed only the store, so the folder has to be in it before the dialog is
    // built.
    store.putString("PRESET_LIBRARY", "FOLDER", dir.path().toStdString());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    KV5Data program;
    program.initialize(nullptr);
    // The two presets differ in this value, 33 against 11, so the message sent later tells which
    // file was loaded.
    program[Param::AdsrAttack].set(33);
    QVERIFY(writePresetFile(folder + "/Gr\xfcn.kv5", program).ok); // a Latin-1 name
    program[Param::AdsrAttack].set(11);
    QVERIFY(writePresetFile(folder + "/Bass.kv5", program).ok);
    // Not listed: a hidden file, a folder and a link to nothing.
    QVERIFY(writePresetFile(folder + "/.hidden.kv5", program).ok);
    std::filesystem::create_directory(folder + "/Folder.kv5");
    // The first argument is the target, which does not exist; the second is the link.
    std::filesystem::create_symlink(folder + "/gone", folder + "/Broken.kv5");

    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.switchPage(CKV5EditDlg::kLibraryPage);
    auto* list = dlg.findChild<QListWidget*>(QStringLiteral("ctl%1").arg(PresetBrowser::kIdList));
    QVERIFY(list != nullptr);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Bass"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Gr\uFFFDn"));

    // A click sends it, as any preset.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // Exactly one message: a control change on the first MIDI channel, controller 17, with the 33
    // stored in the oddly named preset.
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 17, 33}}));

    QString answer;
    bool yes = true;
    // These callbacks answer in place of a user. They capture by reference, so changing answer
    // later changes the next reply, and any reported problem fails the test.
    dlg.libraryPage().setQuestions({{},
                                    [&](const QString&, const QString&) { return answer; },
                                    [&](const QString&) { return yes; },
                                    [&](const QString& problem) { QFAIL(qPrintable(problem)); }});
    answer = QStringLiteral("Green");
    // Acts on the row the click selected; the answer carries no ending, and .kv5 is added to it.
    dlg.libraryPage().renameSelected();
    QVERIFY(std::filesystem::exists(folder + "/Green.kv5"));
    QVERIFY(!std::filesystem::exists(folder + "/Gr\xfcn.kv5"));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Green"));

    // Back to the odd name by a file put there from outside, then deleted from the list.
    std::filesystem::rename(folder + "/Green.kv5", folder + "/Gr\xfcn.kv5");
    // The list has to notice the change on disk by itself, so the check is repeated while events
    // are processed.
    QTRY_COMPARE(list->findItems(QStringLiteral("Gr\uFFFDn"), Qt::MatchExactly).size(), 1);
    // Selects the row by its shown text; deleting must still reach the file through its real
    // bytes.
    list->setCurrentItem(list->findItems(QStringLiteral("Gr\uFFFDn"), Qt::MatchExactly).front());
    dlg.libraryPage().deleteSelected();
    QVERIFY(!std::filesystem::exists(folder + "/Gr\xfcn.kv5"));
    // The file must be gone at once, while the list may take a moment to follow.
    QTRY_COMPARE(list->count(), 1);
}

QTEST_MAIN(LibraryTest)
#include "library_test.moc"
