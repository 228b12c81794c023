/*
 * Drives the controller map page through its widgets and its public calls, then compares the map,
 * the list rows and what the fakes recorded. Fixture builds the page over a map, a firmware that
 * tests may swap, and fakes that stand in for notices and file dialogs, so no desktop dialog
 * opens. A firmware image supplies the starting bytes, reset() copies them into the map, and
 * learning, the popup menu, file loading and undo then change that map. The page asks for the
 * selected firmware through a callback, so a test that swaps it must also tell the page to read
 * the map again. Popup menus block their caller, so the action on a menu has to be queued before
 * the call that opens it.
 */
#include "firmware/firmwareentry.h"
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"
#include "mapping/mapfiledialogs.h"
#include "mapping/tabmapping.h"
#include "common/noticesink.h"
#include "widgets/ocheckbox.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using MapBytes = std::array<uint8_t, ControllerMap::kEntryCount>;

class RecordingNotices : public NoticeSink
{
public:
    void showNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
};

// Answers both file dialogs with the same preset path and records what the page asked for. The
// extension and suggested name are those of the latest call, while the two counters and the errors
// add up over the whole test. A cancelled dialog is counted too, because the counter rises before
// the empty path is returned.
class FakeDialogs : public MapFileDialogs
{
public:
    QString chooseOpenFile(QWidget*, const MapFileType& type) override
    {
        ++openCalls;
        extension = type.defaultExtension;
        return path;
    }
    QString chooseSaveFile(QWidget*, const MapFileType& type, const QString& suggestedName) override
    {
        suggested = suggestedName;
        ++saveCalls;
        extension = type.defaultExtension;
        return path;
    }
    void showFileError(QWidget*, const QString& text) override { errors.append(text); }

    QString path; // empty: the user cancels
    QString extension;
    QString suggested;
    int openCalls = 0;
    int saveCalls = 0;
    QStringList errors;
};

MapBytes filled(uint8_t code)
{
    MapBytes bytes;
    bytes.fill(code);
    return bytes;
}

// A firmware of a type whose image holds the map bytes at the type's place.
std::unique_ptr<FirmwareEntry> makeFirmware(int type, const MapBytes& map)
{
    auto entry = std::make_unique<FirmwareEntry>();
    entry->type = type;
    entry->imageSize = kFirmwareImageSize;
    const int offset = mapOffsetForType(type);
    // A type without a place for the map gets no map bytes, and its image is left as FirmwareEntry
    // made it. Tests use this to build firmware for which the page has to disable its map
    // controls.
    if (offset > 0)
        std::copy(map.begin(), map.end(), entry->image.begin() + offset);
    return entry;
}

// A general map with the first and last function and one code no table knows.
MapBytes generalSample()
{
    MapBytes map = filled(0x24);
    map[0] = 0x3C;
    // The code 0x25 gives row 1 a tooltip, whereas 0x3C in row 0 gives none, so one sample covers
    // both cases.
    map[1] = 0x25;
    map[5] = 0x00;
    map[127] = 0xE4;
    return map;
}

// Runs action on the popup menu as soon as it is shown.
void whenMenuShows(const std::function<void(QMenu&)>& action)
{
    // A zero timer fires when an event loop next runs, and here that is the menu's own loop. Queue
    // the action before opening the menu: the opening call does not return until the menu closes,
    // so the action must also close it by a choice or by Escape.
    QTimer::singleShot(0, [action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        action(*menu);
    });
}

// Picks an entry as the keyboard would: it makes the entry active and presses Return, which
// triggers it and closes the menu. The text is compared as stored in the action, so an ampersand
// that is displayed must be written twice, as in "PWM 1 && 2". The early return keeps a successful
// choice from reaching the failure below the loop.
void choose(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            menu.setActiveAction(action);
            QTest::keyClick(&menu, Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

// The page of a window with its map, the selected firmware and fakes for notices and dialogs.
struct Fixture
{
    explicit Fixture(int type, const MapBytes& bytes = generalSample())
    {
        // A negative type leaves the firmware pointer null, which is how a test asks for a page
        // with no firmware selected. The firmware has to be in place before the reset below,
        // because that is when the page reads the map from it.
        if (type >= 0)
            firmware = makeFirmware(type, bytes);
        page.initPage();
        page.reset();
        page.show();
    }

    QListWidget& list() { return *page.findChild<QListWidget*>(QStringLiteral("ctl1131")); }
    OCheckBox& learnBox() { return *page.findChild<OCheckBox*>(QStringLiteral("ctl1128")); }
    QPushButton& button(int id)
    {
        return *page.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    }
    QString text(int row) { return list().item(row)->text(); }
    // Clicks the box, so it toggles: a first call starts learning and a second one ends it. Tests
    // rely on both directions.
    void startLearning() { QTest::mouseClick(&learnBox(), Qt::LeftButton); }

    ControllerMap map;
    std::unique_ptr<FirmwareEntry> firmware;
    RecordingNotices notices;
    FakeDialogs dialogs;
    // Declared last because it is built from references to the members above and so must be
    // destroyed before them. The callback reads the firmware pointer at the time of the call, so
    // assigning another firmware is visible to the page at once, without any signal that it
    // happened.
    TabMapping page{map, [this] { return firmware.get(); }, notices, nullptr, &dialogs};
};

} // namespace

class TabMappingTest : public QObject
{
    Q_OBJECT
private slots:
    void listShowsEveryControllerAndItsFunction();
    void pageFollowsTheFirmwareType_data();
    void pageFollowsTheFirmwareType();
    void learnPicksTheRowFromTheValue_data();
    void learnPicksTheRowFromTheValue();
    void learnTakesMessagesOnlyWhileShownAndChecked();
    void doubleClickMenuChecksTheCurrentFunction();
    void menuDismissedOrBelowTheLastItemChangesNothing();
    void savedMapLoadsBack();
    void unfitFilesChangeNothingAndSayWhy_data();
    void unfitFilesChangeNothingAndSayWhy();
    void filesThatCannotBeOpenedAreReportedByName();
    void resetReloadsTheSelectedFirmware();
    void mapFiltersBecomeQtFilters();
    void assignmentsLearnAndResetUndoAndRedo();
};

void TabMappingTest::listShowsEveryControllerAndItsFunction()
{
    Fixture f(2);
    QCOMPARE(f.list().count(), 128);
    // The controller number is right-aligned to three characters and followed by one blank, so 0,
    // 42 and 127 give "  0 ", " 42 " and "127 ". The code 0x00 in row 5 is in no table and reads
    // "N/A", while 0x24 is a known code whose name is "-".
    QCOMPARE(f.text(0), QStringLiteral("  0 Modulation Wheel"));
    QCOMPARE(f.text(5), QStringLiteral("  5 N/A"));
    QCOMPARE(f.text(42), QStringLiteral(" 42 -"));
    QCOMPARE(f.text(127), QStringLiteral("127 Program Change"));
    QCOMPARE(f.list().item(1)->toolTip(),
             QStringLiteral("0/2: normal, 1/3: second, 2/3: HQ Filter"));
    QCOMPARE(f.list().item(0)->toolTip(), QString());
    // The columns line up: the list's font draws a narrow and a wide letter, a digit and a
    // blank equally wide, whatever the font's own tables claim.
    const QFontMetrics metrics(f.list().font());
    for (QChar c : {QLatin1Char('i'), QLatin1Char('W'), QLatin1Char('0'), QLatin1Char(' ')})
        QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('M')));
    QCOMPARE(f.learnBox().text(), QStringLiteral("learn"));
    QCOMPARE(f.button(TabMapping::kIdLoad).text(), QStringLiteral("load..."));
    QCOMPARE(f.learnBox().backgroundColour(), kDialogBackgroundColour);
    QCOMPARE(f.learnBox().textColour(), kDialogTextColour);
}

void TabMappingTest::pageFollowsTheFirmwareType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hasMap");
    QTest::addColumn<QString>("firstItem");
    // The list keeps its 128 rows even without a map; their text is then empty. An empty first
    // item therefore means that no map was read, while "N/A" means that a map was read but the
    // code is unknown to that type.
    QTest::newRow("no firmware") << -1 << false << QString();
    QTest::newRow("type 0") << 0 << false << QString();
    QTest::newRow("type 1") << 1 << false << QString();
    QTest::newRow("type 2") << 2 << true << QStringLiteral("  0 Modulation Wheel");
    QTest::newRow("type 4 reads the general codes as speech codes")
        << 4 << true << QStringLiteral("  0 N/A");
}

void TabMappingTest::pageFollowsTheFirmwareType()
{
    QFETCH(int, type);
    QFETCH(bool, hasMap);
    QFETCH(QString, firstItem);
    Fixture f(type);
    QCOMPARE(f.list().count(), 128);
    QCOMPARE(f.text(0), firstItem);
    QCOMPARE(f.learnBox().isEnabled(), hasMap);
    QCOMPARE(f.button(TabMapping::kIdLoad).isEnabled(), hasMap);
    QCOMPARE(f.button(TabMapping::kIdSave).isEnabled(), hasMap);

    // Without a map, the file commands ask for no file at all.
    f.dialogs.path = QStringLiteral("/nonexistent/x");
    f.page.load();
    f.page.save();
    QCOMPARE(f.dialogs.openCalls + f.dialogs.saveCalls, hasMap ? 2 : 0);
}

void TabMappingTest::learnPicksTheRowFromTheValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    // The value picks a row of the function table from the top down: 127 takes the first row and 0
    // the last. Both firmware types name their first row "Modulation Wheel" but store different
    // codes for it, 0x3C and 0x33, so the code and the text are checked separately.
    QTest::newRow("general 127: first row") << 2 << 127 << 0x3C << "  7 Modulation Wheel";
    QTest::newRow("general 0: last row") << 2 << 0 << 0x24 << "  7 -";
    QTest::newRow("general 64: row 20") << 2 << 64 << 0x93 << "  7 Filter Link ADSR (on/off)";
    QTest::newRow("speech 127: first row") << 4 << 127 << 0x33 << "  7 Modulation Wheel";
    QTest::newRow("speech 0: last row") << 4 << 0 << 0x2B << "  7 -";
    QTest::newRow("speech 64: row 17") << 4 << 64 << 0x5A << "  7 Filter Link ADSR (on/off)";
}

void TabMappingTest::learnPicksTheRowFromTheValue()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(int, code);
    QFETCH(QString, line);
    Fixture f(type);
    f.startLearning();
    QVERIFY(f.page.isLearning());
    // The first argument is the controller and selects the list row, the second is its value and
    // selects the function. The result true means that the page has used the message up. Learning
    // also moves the current row and the selection to the controller just changed.
    QVERIFY(f.page.learnControlChange(7, value));
    QCOMPARE(f.map.entry(7), code);
    QCOMPARE(f.text(7), line);
    QCOMPARE(f.list().currentRow(), 7);
    QVERIFY(f.list().item(7)->isSelected());
}

void TabMappingTest::learnTakesMessagesOnlyWhileShownAndChecked()
{
    Fixture f(2);
    const int32_t before = f.map.entry(7);
    QVERIFY(!f.page.learnControlChange(7, 127)); // learn is off

    f.startLearning();
    QVERIFY(f.learnBox().isChecked());
    // Out of range: consumed, nothing changes.
    QVERIFY(f.page.learnControlChange(7, 128));
    QVERIFY(f.page.learnControlChange(128, 64));
    QVERIFY(f.page.learnControlChange(-1, 64));
    QCOMPARE(f.map.entry(7), before);

    // Another page shown: the message goes on and learning ends.
    f.page.hide();
    QVERIFY(!f.page.learnControlChange(7, 127));
    QVERIFY(!f.page.isLearning());
    QVERIFY(!f.learnBox().isChecked());
    f.page.show();
    QVERIFY(!f.page.learnControlChange(7, 127));
    QCOMPARE(f.map.entry(7), before);

    // The box unchecked behind the page's back ends learning as well.
    f.startLearning();
    // The state is queried after a message has been offered, not straight after the box changed.
    // So this covers a page that notices the cleared box when the next message comes in.
    f.learnBox().setChecked(false);
    QVERIFY(!f.page.learnControlChange(7, 127));
    QVERIFY(!f.page.isLearning());

    // A second click on the box ends learning.
    f.startLearning();
    f.startLearning();
    QVERIFY(!f.page.isLearning());
    QVERIFY(!f.learnBox().isChecked());
}

void TabMappingTest::doubleClickMenuChecksTheCurrentFunction()
{
    Fixture f(2);
    QStringList checked;
    QString hint;
    // Capturing by reference works because the menu opens and closes inside the double click
    // below, while these locals still exist. The checked entries and the hint have to be collected
    // before choose(), which closes the menu.
    whenMenuShows([&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->isChecked())
                checked.append(action->text());
            if (action->text() == QStringLiteral("Waveform/Submode Select"))
                hint = action->toolTip();
        }
        QCOMPARE(menu.actions().size(), 41);
        QVERIFY(menu.toolTipsVisible());
        choose(menu, QStringLiteral("Out Volume"));
    });
    QWidget* viewport = f.list().viewport();
    // visualItemRect gives viewport coordinates, so the double click has to go to the viewport and
    // not to the list widget itself.
    QTest::mouseDClick(viewport, Qt::LeftButton, {},
                       f.list().visualItemRect(f.list().item(0)).center());

    QCOMPARE(checked, QStringList{QStringLiteral("Modulation Wheel")});
    QCOMPARE(hint, QStringLiteral("0/2: normal, 1/3: second, 2/3: HQ Filter"));
    QCOMPARE(f.map.entry(0), 0x23);
    QCOMPARE(f.text(0), QStringLiteral("  0 Out Volume"));

    // The ampersand of "PWM 1 & 2" is shown, not taken as a shortcut.
    whenMenuShows([](QMenu& menu) { choose(menu, QStringLiteral("PWM 1 && 2")); });
    f.page.menuEdit(3, QPoint(10, 10));
    QCOMPARE(f.map.entry(3), 0x71);
}

void TabMappingTest::menuDismissedOrBelowTheLastItemChangesNothing()
{
    Fixture f(2);
    const MapBytes before = f.map.bytes();
    whenMenuShows([](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); });
    f.page.menuEdit(0, QPoint(10, 10));
    QCOMPARE(f.map.bytes(), before);

    // Starts at -1 so that a menu that never opened is told apart from one that opened with
    // nothing checked, which gives 0.
    int checkedCount = -1;
    whenMenuShows([&](QMenu& menu) {
        checkedCount = 0;
        for (QAction* action : menu.actions())
            checkedCount += action->isChecked() ? 1 : 0;
        choose(menu, QStringLiteral("Out Volume"));
    });
    // Row -1 stands for the space below the last item. The menu still opens there, with no entry
    // checked, and choosing an entry must leave every byte of the map as it was.
    f.page.menuEdit(-1, QPoint(10, 10));
    QCOMPARE(checkedCount, 0);
    QCOMPARE(f.map.bytes(), before);
    QCOMPARE(f.text(0), QStringLiteral("  0 Modulation Wheel"));
}

void TabMappingTest::savedMapLoadsBack()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Fixture f(4, filled(0x27));
    // Makes one entry differ from the 0x27 held everywhere in the firmware image. After the later
    // reset, entry 9 is 0x27 again, so finding 0x3A after load() proves that it came from the
    // file.
    QVERIFY(f.map.setEntryCode(9, 0x3A));
    const MapBytes saved = f.map.bytes();

    f.dialogs.path = folder.filePath(QStringLiteral("speech.kv256_map"));
    f.page.save();
    QCOMPARE(f.dialogs.extension, QStringLiteral("kv256_map"));
    QFile file(f.dialogs.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file is the bare map, one byte per controller, with no header and nothing appended.
    QCOMPARE(written.size(), 128);
    QVERIFY(std::equal(saved.begin(), saved.end(), written.begin(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));

    f.page.reset();
    QCOMPARE(f.map.entry(9), 0x27);
    f.page.load();
    QCOMPARE(f.map.bytes(), saved);
    QCOMPARE(f.text(9), QStringLiteral("  9 Speech Speed"));
    QVERIFY(f.notices.notices.empty());
    QVERIFY(f.dialogs.errors.isEmpty());

    // Cancelled dialogs write and read nothing.
    f.dialogs.path.clear();
    f.page.reset();
    f.page.load();
    f.page.save();
    QCOMPARE(f.map.entry(9), 0x27);
}

void TabMappingTest::unfitFilesChangeNothingAndSayWhy_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");
    const MapBytes general = generalSample();
    QByteArray generalFile(reinterpret_cast<const char*>(general.data()), 128);
    // The sample holds 0x00 at entry 5, which is no valid code and would get the whole file
    // refused. With 0x23 there, the same bytes are accepted under type 2 and can serve as a valid
    // general map that a speech firmware must refuse.
    generalFile[5] = char(0x23);
    QByteArray oneLower(128, char(0x22));
    QByteArray oneZero = QByteArray(128, char(0x23));
    oneZero[64] = 0;

    // These files consist of the valid code 0x23 throughout, so nothing but their length can be
    // the reason for refusal. The lengths 127 and 129 sit right beside the accepted 128.
    QTest::newRow("5 bytes") << 2 << QByteArray(5, char(0x23)) << false;
    QTest::newRow("100 bytes") << 2 << QByteArray(100, char(0x23)) << false;
    QTest::newRow("127 bytes") << 2 << QByteArray(127, char(0x23)) << false;
    QTest::newRow("129 bytes") << 2 << QByteArray(129, char(0x23)) << false;
    QTest::newRow("empty") << 2 << QByteArray() << false;
    QTest::newRow("general map under speech firmware") << 4 << generalFile << false;
    QTest::newRow("one byte no code") << 2 << oneZero << false;
    QTest::newRow("general map") << 2 << generalFile << true;
    // A file of 0x22 bytes is accepted and read as codes one higher: entry 5 must come out as
    // 0x23, "Out Volume", just as it does for the general map above.
    QTest::newRow("codes one lower") << 2 << oneLower << true;
}

void TabMappingTest::unfitFilesChangeNothingAndSayWhy()
{
    QFETCH(int, type);
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);
    QTemporaryDir folder;
    // The starting map is filled with the code for "-" of the type in question, 0x24 or 0x2B.
    // Neither equals the 0x23 expected at entry 5, so a load that did nothing cannot pass as an
    // accepted one.
    Fixture f(type, filled(type == 2 ? 0x24 : 0x2B));
    f.dialogs.path = folder.filePath(QStringLiteral("map.kv5_map"));
    QFile file(f.dialogs.path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes the buffered bytes out, so that load() finds the complete file.
    file.close();

    const MapBytes before = f.map.bytes();
    f.page.load();
    QVERIFY(f.dialogs.errors.isEmpty());
    if (taken) {
        QVERIFY(f.notices.notices.empty());
        QCOMPARE_NE(f.map.bytes(), before);
        QCOMPARE(f.map.entry(5), 0x23);
        QCOMPARE(f.text(5), QStringLiteral("  5 Out Volume"));
    } else {
        // Unfit contents go to the notice line and not to the dialogs' error box. The notice
        // starts with the bare file name, without its folder.
        QCOMPARE(f.notices.notices.size(), size_t{1});
        QVERIFY(
            QString::fromStdString(f.notices.notices[0]).startsWith(QStringLiteral("map.kv5_map")));
        QCOMPARE(f.map.bytes(), before);
    }
}

void TabMappingTest::filesThatCannotBeOpenedAreReportedByName()
{
    QTemporaryDir folder;
    Fixture f(2);
    const MapBytes before = f.map.bytes();
    f.dialogs.path = folder.filePath(QStringLiteral("missing.kv5_map"));
    f.page.load();
    // The parent folder does not exist, so the file cannot be created. Failures to open are
    // reported through the dialogs, one error per attempt, and the notice line stays empty.
    f.dialogs.path = folder.filePath(QStringLiteral("no/such/folder/out.kv5_map"));
    f.page.save();

    QCOMPARE(f.dialogs.errors.size(), 2);
    QVERIFY(f.dialogs.errors[0].contains(QStringLiteral("missing.kv5_map")));
    QVERIFY(f.dialogs.errors[1].contains(QStringLiteral("out.kv5_map")));
    QVERIFY(f.notices.notices.empty());
    QCOMPARE(f.map.bytes(), before);
}

void TabMappingTest::resetReloadsTheSelectedFirmware()
{
    Fixture f(2);
    f.startLearning();
    // Value 0 assigns the last function, "-", to controller 0. That differs from the image's 0x3C,
    // so the reset below has something to restore.
    QVERIFY(f.page.learnControlChange(0, 0));
    QCOMPARE(f.text(0), QStringLiteral("  0 -"));

    f.page.reset();
    QCOMPARE(f.map.bytes(), generalSample());
    QCOMPARE(f.text(0), QStringLiteral("  0 Modulation Wheel"));
    QVERIFY(f.page.isLearning()); // a map is still there to learn into

    // Another firmware selected: until the map is read for it, no map file is offered.
    f.firmware = makeFirmware(5, filled(0x27));
    f.dialogs.path = QStringLiteral("/nonexistent/x");
    f.page.save();
    f.page.load();
    QCOMPARE(f.dialogs.saveCalls + f.dialogs.openCalls, 0);
    f.page.reset();
    QCOMPARE(f.text(0), QStringLiteral("  0 Out Volume"));

    // No firmware: the empty map, and nothing left to learn.
    f.firmware.reset();
    f.page.reset();
    QCOMPARE(f.map.rowCount(), 0);
    QCOMPARE(f.text(0), QString());
    QVERIFY(!f.page.isLearning());
    QVERIFY(!f.learnBox().isEnabled());
}

void TabMappingTest::mapFiltersBecomeQtFilters()
{
    QCOMPARE(qtNameFilters(kKv5MapFileType.filter),
             QStringList{QStringLiteral("KV5 Map File(*.kv5_map)")});
    QCOMPARE(qtNameFilters(kKv256MapFileType.filter),
             QStringList{QStringLiteral("KV256 Map File(*.kv256_map)")});
    // Names and patterns alternate between the bars. Each pair becomes one Qt filter with the
    // pattern in brackets, semicolons turn into blanks, and the closing bar adds no empty filter.
    QCOMPARE(qtNameFilters("Maps|*.a;*.b|All|*|"),
             (QStringList{QStringLiteral("Maps (*.a *.b)"), QStringLiteral("All (*)")}));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TabMappingTest)
#include "tabmapping_test.moc"

void TabMappingTest::assignmentsLearnAndResetUndoAndRedo()
{
    Fixture f(2);
    const QString start7 = f.text(7);
    QVERIFY(!f.page.canUndo());

    // A controller moved in learn mode is one step, however many values it sends.
    f.startLearning();
    // The three values pass through different functions and end at the one for 64. They must
    // collapse into a single undo step, which the undo sequence below depends on. Controller 9
    // then starts a second step.
    for (int value : {127, 100, 64})
        QVERIFY(f.page.learnControlChange(7, value));
    const QString learned7 = f.text(7);
    QVERIFY(learned7 != start7);
    QVERIFY(f.page.learnControlChange(9, 127));
    f.startLearning();

    f.page.reset();
    QCOMPARE(f.text(7), start7);

    // The steps come off in reverse order: the reset first, which brings back both learned rows,
    // then controller 9, then controller 7. After the third undo the history is empty. One redo
    // restores controller 7 and leaves two steps that can still be redone.
    f.page.undo(); // the reset
    QCOMPARE(f.text(7), learned7);
    QVERIFY(f.text(9).endsWith(QStringLiteral("Modulation Wheel")));
    f.page.undo(); // controller 9
    f.page.undo(); // controller 7
    QCOMPARE(f.text(7), start7);
    QVERIFY(!f.page.canUndo());
    f.page.redo();
    QCOMPARE(f.text(7), learned7);
    QVERIFY(f.page.canRedo());

    // Ctrl+Z on the page, and the button.
    f.page.activateWindow();
    // The shortcut needs an active window and the focus inside the page, so the test waits for
    // activation before it sends the key.
    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    f.list().setFocus();
    QTest::keyClick(&f.list(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.text(7), start7);
    QVERIFY(!f.button(TabMapping::kIdUndo).isEnabled());
    f.button(TabMapping::kIdRedo).click();
    QCOMPARE(f.text(7), learned7);

    // The map of another firmware starts a history of its own; saving suggests its name.
    f.firmware = makeFirmware(4, filled(0x24));
    f.page.onMapReloaded();
    QVERIFY(!f.page.canUndo());
    f.firmware->displayName = "KV02.56";
    f.page.reset();
    // The dialog path is empty, so this save is cancelled and writes nothing. The fake has
    // recorded the suggested name by then, and that is what is checked.
    f.page.save();
    QCOMPARE(f.dialogs.suggested, QStringLiteral("KV02.56"));
}
