// The recordings kept across runs, seen from the window: listed at the start by their file
// names, read only when they are played, exported or imported, and every file fault said.
#include "player/midifile.h"
#include "player/song.h"
#include "settings/memorysettingsstore.h"
#include "ui/kv5editdlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Notices take their turn; one for this test may come after others.
constexpr int kNoticeWaitMilliseconds = 60'000;

template <typename T> T* control(CKV5EditDlg& dlg, int id)
{
    return dlg.findChild<T*>(QStringLiteral("ctl%1").arg(id));
}

void writeRecording(const QString& path, int note)
{
    const std::vector<SongEvent> events{
        {note, 250'000, 100, 0}, {note, 250'000, 0, 0}, {kRecordingEnd, Song::kEndMarkerGap, 0, 0}};
    const std::vector<uint8_t> bytes = recordingToMidiFile(events, 0, "take");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

int firstNoteOf(const QString& path)
{
    std::vector<uint8_t> bytes;
    if (!readMidiFile(QFile::encodeName(path).toStdString(), bytes).ok)
        return -1;
    const MidiFileReadResult read = recordingFromMidiFile(bytes);
    return read.ok && !read.events.empty() ? read.events.front().note : -1;
}

} // namespace

class SongPanelTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        mData = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(mData->path()));
        mStore.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    }
    void keptRecordingsAreListedByNameAndReadWhenWanted();
    void aMidiFileOverTheLimitIsSaidToBeTooLarge();

private:
    std::unique_ptr<QTemporaryDir> mData;
    MemorySettingsStore mStore;
};

void SongPanelTest::keptRecordingsAreListedByNameAndReadWhenWanted()
{
    const QString folder = CKV5EditDlg::recordingsFolder();
    QVERIFY(QDir().mkpath(folder));
    writeRecording(folder + QStringLiteral("/recording-2.mid"), 60);
    writeRecording(folder + QStringLiteral("/recording-9.mid"), 62);
    {
        QFile damaged(folder + QStringLiteral("/recording-5.mid"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("MThd");
    }

    CKV5EditDlg dlg(mStore);
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    QCOMPARE(list->count(), 6);
    QCOMPARE(list->itemText(3), QStringLiteral("Recording #2"));
    QCOMPARE(list->itemText(4), QStringLiteral("Recording #5"));
    QCOMPARE(list->itemText(5), QStringLiteral("Recording #9"));
    // Nothing was read at the start: the damaged file says nothing yet.
    QVERIFY2(!dlg.noticeText().contains(QStringLiteral("Recording #5")),
             qPrintable(dlg.noticeText()));

    // A kept file changed after the start is exported as it is now.
    writeRecording(folder + QStringLiteral("/recording-2.mid"), 64);
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("take.mid"));
    QVERIFY(dlg.exportRecording(3, exported));
    QCOMPARE(firstNoteOf(exported), 64);

    // The damaged one is refused when played, and said so; nothing plays.
    auto* start = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    list->setCurrentIndex(4);
    start->click();
    QVERIFY(!start->text().contains(QStringLiteral("STOP")));
    QTRY_VERIFY_WITH_TIMEOUT(
        dlg.noticeText().contains(QStringLiteral("Recording #5 cannot be read")),
        kNoticeWaitMilliseconds);
    QVERIFY2(dlg.noticeText().contains(QStringLiteral("cut short")), qPrintable(dlg.noticeText()));
    QVERIFY(!dlg.exportRecording(4, exported));

    // A good one plays.
    list->setCurrentIndex(5);
    start->click();
    QCOMPARE(start->text(), QStringLiteral("STOP"));
    start->click();
}

void SongPanelTest::aMidiFileOverTheLimitIsSaidToBeTooLarge()
{
    CKV5EditDlg dlg(mStore);
    const QString path = mData->filePath(QStringLiteral("huge.mid"));
    writeRecording(path, 60);
    std::filesystem::resize_file(QFile::encodeName(path).toStdString(), kMidiFileMaxBytes + 1);
    QVERIFY(!dlg.importRecording(path));
    QTRY_VERIFY_WITH_TIMEOUT(dlg.noticeText().contains(QStringLiteral("huge.mid")),
                             kNoticeWaitMilliseconds);
    QVERIFY2(dlg.noticeText().contains(QStringLiteral("larger than 16 MiB")) &&
                 !dlg.noticeText().contains(QStringLiteral("damaged")),
             qPrintable(dlg.noticeText()));
}

QTEST_MAIN(SongPanelTest)
#include "songpanel_test.moc"
