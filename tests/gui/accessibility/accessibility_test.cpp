// The window as a screen reader and the keyboard alone meet it: every control found through
// the accessibility interfaces, as assistive technology walks them, must say what it is,
// report its value where it has one and be reachable with the Tab key in reading order; the
// on-screen keyboard lists and plays its keys; a session from start-up works with keys only.
#include "firmware/tabsettings.h"
#include "mapping/tabmapping.h"
#include "midi/virtualmidiplatform.h"
#include "settings/memorysettingsstore.h"
#include "sound/tabkv5.h"
#include "support/recordingoutput.h"
#include "ui/aboutdlg.h"
#include "ui/kv5editdlg.h"
#include "ui/pianokeyboardview.h"
#include "widgets/accessibility.h"
#include "widgets/ocheckbox.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using Message = RecordingOutput::Message;

namespace {

bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

bool isRanged(QAccessible::Role role)
{
    return role == QAccessible::Slider || role == QAccessible::SpinBox ||
           role == QAccessible::Dial || role == QAccessible::ProgressBar;
}

// Controls whose role shows a value: a name equal to it names nothing.
bool showsAValue(QAccessible::Role role)
{
    return role == QAccessible::ComboBox || role == QAccessible::EditableText ||
           role == QAccessible::SpinBox || role == QAccessible::Slider;
}

QString describe(QAccessibleInterface* iface)
{
    const QObject* object = iface->object();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(object != nullptr ? QString::fromLatin1(object->metaObject()->className())
                               : QStringLiteral("item"),
             iface->text(QAccessible::Name), object != nullptr ? object->objectName() : QString());
}

// The widgets the Tab key goes through from the window, once round.
QSet<const QWidget*> tabChain(QWidget& window)
{
    QSet<const QWidget*> chain;
    QWidget* w = &window;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled())
            chain.insert(w);
        w = w->nextInFocusChain();
    } while (w != &window);
    return chain;
}

struct Walk
{
    QStringList problems;
    QStringList controls; // every interactive control seen, once, with its name
    QSet<QString> seen;
    QSet<const QWidget*> chain;

    void visit(QAccessibleInterface* iface, const QString& where)
    {
        if (iface == nullptr || !iface->isValid())
            return;
        const QAccessible::State state = iface->state();
        if (state.invisible || state.offscreen)
            return;
        const QAccessible::Role role = iface->role();
        // A control of the editor's own that takes the focus counts whatever its role.
        auto* widget = qobject_cast<QWidget*>(iface->object());
        const bool takesFocus = widget != nullptr && !widget->isWindow() &&
                                (widget->focusPolicy() & Qt::TabFocus) != 0 &&
                                qobject_cast<QTabWidget*>(widget) == nullptr &&
                                role != QAccessible::Client;
        if (isInteractive(role) || takesFocus)
            check(iface, role, state, where);
        for (int i = 0; i < iface->childCount(); ++i)
            visit(iface->child(i), where);
    }

    void check(QAccessibleInterface* iface, QAccessible::Role role, QAccessible::State state,
               const QString& where)
    {
        const QString name = iface->text(QAccessible::Name).trimmed();
        const QString what = describe(iface);
        const QString key = iface->object() != nullptr
                                ? QString::number(reinterpret_cast<quintptr>(iface->object()))
                                : what;
        if (seen.contains(key))
            return;
        seen.insert(key);
        controls << QStringLiteral("%1: %2").arg(where, what);
        if (name.isEmpty())
            problems << QStringLiteral("%1: %2 has no name").arg(where, what);
        else if (name.endsWith(QLatin1Char(':')) || name.contains(QLatin1Char('&')))
            problems << QStringLiteral("%1: %2 is named with its label's marks").arg(where, what);
        else if (showsAValue(role) && name == iface->text(QAccessible::Value).trimmed())
            problems << QStringLiteral("%1: %2 is named only by its value").arg(where, what);
        if (isRanged(role) && iface->valueInterface() == nullptr)
            problems << QStringLiteral("%1: %2 reports no value").arg(where, what);
        auto* widget = qobject_cast<QWidget*>(iface->object());
        if (widget != nullptr && !state.disabled && role != QAccessible::PageTabList) {
            const QWidget* takesFocus =
                widget->focusProxy() != nullptr ? widget->focusProxy() : widget;
            if (!chain.contains(takesFocus))
                problems << QStringLiteral("%1: %2 cannot be reached with Tab").arg(where, what);
        }
    }
};

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        mData = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(mData->path()));
    }
    void labelsNameWithoutColonAndMnemonic_data();
    void labelsNameWithoutColonAndMnemonic();
    void everyControlOfEveryPageSaysWhatItIs();
    void theAboutBoxSaysWhatItIs();
    void tabGoesThroughTheSoundPageAsItIsRead();
    void tabGoesThroughTheOtherPagesAsTheyAreRead_data();
    void tabGoesThroughTheOtherPagesAsTheyAreRead();
    void namesFollowTheLabelsOfDrumMode();
    void theMappingMenuOpensFromTheKeyboard();
    void anUnknownSwitchIsPartlyChecked();
    void theFocusIsMarkedOnTheTabsAndTheKeyboard();
    void theKeyboardListsItsKeysByNoteAndPlaysThem();
    void keyboardAloneShapesASoundPicksAPortPlaysAndUpdates();
    void noticesAndSoundingKeysAreAnnounced();

private:
    std::unique_ptr<QTemporaryDir> mData;
};

void AccessibilityTest::labelsNameWithoutColonAndMnemonic_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("colon and blank") << QStringLiteral("Program: ") << QStringLiteral("Program");
    QTest::newRow("blank before the colon") << QStringLiteral("Test : ") << QStringLiteral("Test");
    QTest::newRow("mnemonic") << QStringLiteral("&Velocity:") << QStringLiteral("Velocity");
    QTest::newRow("written ampersand")
        << QStringLiteral("Rock && Roll:") << QStringLiteral("Rock & Roll");
    QTest::newRow("dot inside") << QStringLiteral("BD Rel.Time:") << QStringLiteral("BD Rel.Time");
    QTest::newRow("colon inside kept")
        << QStringLiteral("Ratio 1:2") << QStringLiteral("Ratio 1:2");
    QTest::newRow("only a colon") << QStringLiteral(" : ") << QString();
}

void AccessibilityTest::labelsNameWithoutColonAndMnemonic()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(Accessibility::nameFromLabel(label), name);
}

void AccessibilityTest::everyControlOfEveryPageSaysWhatItIs()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    Walk walk;
    walk.chain = tabChain(dlg);
    const char* pageNames[CKV5EditDlg::kTabCount] = {"KV5", "Settings", "Mapping", "Speech",
                                                     "Library"};
    for (int page = 0; page < CKV5EditDlg::kTabCount; ++page) {
        dlg.switchPage(page);
        walk.visit(QAccessible::queryAccessibleInterface(&dlg),
                   QString::fromLatin1(pageNames[page]));
    }
    const qsizetype total = walk.controls.size();
    if (qEnvironmentVariableIsSet("KV5_ACCESSIBILITY_LIST"))
        qInfo().noquote() << walk.controls.join(QLatin1Char('\n'));
    qInfo("%lld interactive controls on the five pages and around them, %lld problems", total,
          walk.problems.size());
    QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QLatin1Char('\n'))));
}

void AccessibilityTest::theAboutBoxSaysWhatItIs()
{
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    Walk walk;
    walk.chain = tabChain(about);
    walk.visit(QAccessible::queryAccessibleInterface(&about), QStringLiteral("About"));
    QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QLatin1Char('\n'))));
}

// The names the Tab key reaches from the tabs, once round the window (disabled controls are
// skipped: Store, Paste, Undo and Redo wait for an edit, PAUSE for a song).
QStringList tabRound(CKV5EditDlg& dlg)
{
    QWidget* tabs = dlg.findChild<QTabWidget*>()->tabBar();
    tabs->setFocus();
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || (i > 0 && focus == tabs))
            break;
        QString name = QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name);
        if (focus == tabs)
            name = QStringLiteral("tabs");
        else if (qobject_cast<QSlider*>(focus) != nullptr)
            name += QStringLiteral(" slider");
        names << name;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return names;
}

void AccessibilityTest::tabGoesThroughTheSoundPageAsItIsRead()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    const QStringList names = tabRound(dlg);
    auto slider = [](const char* name) {
        return QStringList{QString::fromLatin1(name),
                           QString::fromLatin1(name) + QStringLiteral(" slider")};
    };
    QStringList expected{QStringLiteral("tabs"),    QStringLiteral("Program"),
                         QStringLiteral("Restore"), QStringLiteral("Save..."),
                         QStringLiteral("Load..."), QStringLiteral("MIDI Clock")};
    expected << slider("MIDI Clock tempo")
             << QStringList{QStringLiteral("Copy"),
                            QStringLiteral("Factory default"),
                            QStringLiteral("Random"),
                            QStringLiteral("Compare"),
                            QStringLiteral("Controller #3 Mode"),
                            QStringLiteral("Oscillator Mode"),
                            QStringLiteral("Waveform"),
                            QStringLiteral("Note Priority"),
                            QStringLiteral("Aftertouch"),
                            QStringLiteral("Portamento")}
             << slider("Time");
    // Row by row across the three columns; the modulation wheel's group at its title.
    expected << slider("Pre Filter Volume") << slider("Filter DC Offset") << slider("PWM 1");
    expected << QStringList{QStringLiteral("ADSR Release"),
                            QStringLiteral("Analog Filter Cutoff"),
                            QStringLiteral("Digital Filter Cutoff"),
                            QStringLiteral("Pre Filter Volume"),
                            QStringLiteral("Resonance"),
                            QStringLiteral("PWM 1"),
                            QStringLiteral("PWM 2")};
    expected << slider("ADSR Attack") << slider("ADSR Decay") << slider("PWM 2");
    expected << slider("ADSR Sustain") << slider("ADSR Release") << slider("Out Volume");
    expected << QStringLiteral("Digital Filter Type") << slider("Digital Cutoff")
             << slider("Resonance") << slider("Analog Cutoff");
    expected << QStringList{QStringLiteral("PWM Modulation"),    QStringLiteral("Pitch Modulation"),
                            QStringLiteral("Filter Modulation"), QStringLiteral("Amp Modulation"),
                            QStringLiteral("ADSR Filter Link"),  QStringLiteral("Key Off Attack"),
                            QStringLiteral("Wave DC Offset")};
    const qsizetype strip = names.indexOf(QStringLiteral("Activate PC keyboard  input"));
    QVERIFY(strip > 0);
    QCOMPARE(names.mid(0, strip), expected);

    // Below the pages: the strip's first row, the keyboard, the song row, in this order
    // (a control the strip gains takes its place among them).
    QStringList below{QStringLiteral("Activate PC keyboard  input"),
                      QStringLiteral("All Notes Off")};
    below << slider("Velocity") << QStringLiteral("use for MIDI in") << slider("Modulation Wheel")
          << QStringLiteral("Keyboard")
          << QStringList{QStringLiteral("Test"), QStringLiteral("Start"), QStringLiteral("RECORD")}
          << slider("Tempo")
          << QStringList{QStringLiteral("Octave down"), QStringLiteral("Octave up")};
    const QStringList stripNames = names.mid(strip);
    qsizetype at = 0;
    for (const QString& name : below) {
        at = stripNames.indexOf(name, at);
        QVERIFY2(at >= 0, qPrintable(name + QStringLiteral(" out of order in: ") +
                                     stripNames.join(QStringLiteral(", "))));
        ++at;
    }
}

void AccessibilityTest::tabGoesThroughTheOtherPagesAsTheyAreRead_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("expected");
    // Disabled controls are skipped: the polyphony lists and the modulation wheel's start
    // wait for a firmware that has them, undo and redo for an edit, rename and delete for a
    // preset. "*" stands for the update button, whose caption counts the bytes sent.
    QTest::newRow("Settings") << CKV5EditDlg::kSetupPage
                              << QStringList{QStringLiteral("MIDI In 1"),
                                             QStringLiteral("MIDI In 1 channel"),
                                             QStringLiteral("MIDI In 2"),
                                             QStringLiteral("MIDI In 2 channel"),
                                             QStringLiteral("bypass all MIDI controllers"),
                                             QStringLiteral("MIDI Out 1"),
                                             QStringLiteral("MIDI Out 1 channel"),
                                             QStringLiteral("MIDI Out 2"),
                                             QStringLiteral("MIDI Out 2 channel"),
                                             QStringLiteral("send MIDI reset"),
                                             QStringLiteral("all notes off"),
                                             QStringLiteral("Firmware / Mode"),
                                             QStringLiteral("*"),
                                             QStringLiteral("no MIDI reset before update"),
                                             QStringLiteral("speed"),
                                             QStringLiteral("Flash a file..."),
                                             QStringLiteral("MIDI Channel"),
                                             QStringLiteral("Startup Program"),
                                             QStringLiteral("Note Limit Low"),
                                             QStringLiteral("Note Limit High"),
                                             QStringLiteral("Default bpm speed")};
    QTest::newRow("Mapping") << CKV5EditDlg::kMappingPage
                             << QStringList{QStringLiteral("Controller map"),
                                            QStringLiteral("load..."), QStringLiteral("save..."),
                                            QStringLiteral("reset"), QStringLiteral("learn")};
    QTest::newRow("Speech") << CKV5EditDlg::kSpeechPage
                            << QStringList{
                                   QStringLiteral("Language"), QStringLiteral("reload"),
                                   QStringLiteral("Text"),     QStringLiteral("Translate Text"),
                                   QStringLiteral("Phonemes"), QStringLiteral("Translate Phonemes"),
                                   QStringLiteral("Codes"),    QStringLiteral("send")};
    QTest::newRow("Library") << CKV5EditDlg::kLibraryPage
                             << QStringList{QStringLiteral("Folder..."), QStringLiteral("Presets"),
                                            QStringLiteral("Save here...")};
}

void AccessibilityTest::tabGoesThroughTheOtherPagesAsTheyAreRead()
{
    QFETCH(int, page);
    QFETCH(QStringList, expected);
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.switchPage(page);
    QStringList names = tabRound(dlg);
    // The page's part of the round: after the tabs, before the strip below the pages.
    const qsizetype strip = names.indexOf(QStringLiteral("Activate PC keyboard  input"));
    QVERIFY(strip > 0);
    names = names.mid(1, strip - 1);
    auto* update = dlg.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(TabSettings::kIdUpdate));
    names.replaceInStrings(
        QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(update->text()))),
        QStringLiteral("*"));
    QCOMPARE(names, expected);
}

void AccessibilityTest::namesFollowTheLabelsOfDrumMode()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    auto name = [&dlg](int id) {
        return QAccessible::queryAccessibleInterface(
                   dlg.soundPage().findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)))
            ->text(QAccessible::Name);
    };
    // PWM 1, PWM 2 and the portamento time: text box and slider each.
    const int ids[] = {1023, 1024, 1029, 1030, 1044, 1045};
    const QStringList normal{QStringLiteral("PWM 1"), QStringLiteral("PWM 1"),
                             QStringLiteral("PWM 2"), QStringLiteral("PWM 2"),
                             QStringLiteral("Time"),  QStringLiteral("Time")};
    const QStringList drum{QStringLiteral("BD Timbre"),   QStringLiteral("BD Timbre"),
                           QStringLiteral("BD Attack"),   QStringLiteral("BD Attack"),
                           QStringLiteral("BD Rel.Time"), QStringLiteral("BD Rel.Time")};
    auto names = [&] {
        QStringList all;
        for (int id : ids)
            all << name(id);
        return all;
    };
    QCOMPARE(names(), normal);
    // Version 2.0 plays drums in controller 3's second mode with controller 24 at 0.
    auto* firmware =
        dlg.findChild<QComboBox*>(QStringLiteral("ctl%1").arg(TabSettings::kIdFirmware));
    const int position = firmware->findText(QStringLiteral("Version 2.0"));
    QVERIFY(position >= 0);
    firmware->setCurrentIndex(position);
    emit firmware->activated(position);
    QCOMPARE(dlg.firmwareType(), 1);
    dlg.soundPage().onControllerIn(3, 1);
    dlg.soundPage().onControllerIn(24, 0);
    QCOMPARE(names(), drum);
    dlg.soundPage().onControllerIn(24, 32);
    QCOMPARE(names(), normal);
}

void AccessibilityTest::anUnknownSwitchIsPartlyChecked()
{
    Accessibility::installFactory();
    QWidget page;
    auto* box = new OCheckBox(QStringLiteral("&Aftertouch"), &page);
    box->setChecked(true);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Aftertouch"));
    QVERIFY(iface->state().checked);
    QVERIFY(!iface->state().checkStateMixed);
    // Unknown: neither on nor off, whatever the box holds.
    box->setHighlight(true);
    QVERIFY(!iface->state().checked);
    QVERIFY(iface->state().checkStateMixed);
    // Toggled by a screen reader as by a click: the value is the user's, known again.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!box->isHighlighted());
    QVERIFY(!box->isChecked());
    QVERIFY(!iface->state().checked);
    QVERIFY(!iface->state().checkStateMixed);
}

void AccessibilityTest::theMappingMenuOpensFromTheKeyboard()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.switchPage(CKV5EditDlg::kMappingPage);
    auto* list = dlg.mappingPage().findChild<QListWidget*>(QStringLiteral("ctl1131"));
    list->setFocus();
    list->setCurrentRow(7);
    const QString before = list->item(7)->text();
    QCOMPARE(before, QStringLiteral("  7 Out Volume"));

    // Space opens the menu of the current controller; the arrows and Enter choose in it.
    // Escape leaves it without a change; Enter on the list itself still does nothing.
    struct Case
    {
        QKeyCombination key;
        std::vector<Qt::Key> inMenu;
        bool changes;
    };
    const Case cases[] = {
        {QKeyCombination(Qt::Key_Space), {Qt::Key_Down, Qt::Key_Return}, true},
        {QKeyCombination(Qt::Key_Menu), {Qt::Key_Escape}, false},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), {Qt::Key_Escape}, false},
    };
    for (const Case& c : cases) {
        const QString shown = list->item(7)->text();
        bool opened = false;
        QTimer::singleShot(0, &dlg, [&opened, &c] {
            QWidget* menu = QApplication::activePopupWidget();
            if (menu == nullptr)
                return;
            opened = true;
            for (Qt::Key key : c.inMenu)
                QTest::keyClick(menu, key);
        });
        QTest::keyClick(list, c.key.key(), c.key.keyboardModifiers());
        QVERIFY(opened);
        QCOMPARE(list->item(7)->text() != shown, c.changes);
    }
    bool openedOnEnter = false;
    QTimer::singleShot(0, &dlg, [&openedOnEnter] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            openedOnEnter = true;
            menu->close();
        }
    });
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!openedOnEnter);
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kMappingPage);
    QVERIFY(dlg.isVisible());
}

void AccessibilityTest::theFocusIsMarkedOnTheTabsAndTheKeyboard()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTabBar* tabs = dlg.findChild<QTabWidget*>()->tabBar();
    auto* keyboard = dlg.findChild<PianoKeyboardView*>();
    auto* allNotesOff =
        dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(CKV5EditDlg::kIdAllNotesOff));
    // The style frames a focused control once the keyboard has moved the focus.
    dlg.setAttribute(Qt::WA_KeyboardFocusChange);
    // Drawn with and without the focus, the control differs where the mark is: on the chosen
    // tab, on the cursor's key; nowhere else.
    auto marked = [&](QWidget* widget, const QRect& where) {
        allNotesOff->setFocus();
        const QImage without = widget->grab().toImage();
        widget->setFocus();
        const QImage with = widget->grab().toImage();
        QRect differs;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        return !differs.isEmpty() && where.contains(differs);
    };
    QVERIFY(marked(tabs, tabs->tabRect(tabs->currentIndex())));
    QTest::keyClick(tabs, Qt::Key_Right);
    QVERIFY(marked(tabs, tabs->tabRect(1)));

    const QRect c4 = QAccessible::queryAccessibleInterface(keyboard)->child(36)->rect();
    QVERIFY(marked(keyboard, QRect(keyboard->mapFromGlobal(c4.topLeft()), c4.size())));
    QTest::keyClick(keyboard, Qt::Key_Right);
    const QRect cSharp4 = QAccessible::queryAccessibleInterface(keyboard)->child(37)->rect();
    QVERIFY(marked(keyboard, QRect(keyboard->mapFromGlobal(cSharp4.topLeft()), cSharp4.size())));
}

void AccessibilityTest::theKeyboardListsItsKeysByNoteAndPlaysThem()
{
    MemorySettingsStore store;
    // No timing clocks among the notes.
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* view = dlg.findChild<PianoKeyboardView*>();
    QAccessibleInterface* keyboard = QAccessible::queryAccessibleInterface(view);
    QCOMPARE(keyboard->text(QAccessible::Name), QStringLiteral("Keyboard"));
    QCOMPARE(keyboard->childCount(), 60);

    // Key 36 plays note 60, middle C; the keys move with the octave.
    const struct
    {
        int key;
        const char* name;
    } keys[] = {{0, "C 1"}, {1, "C sharp 1"}, {36, "C 4"}, {37, "C sharp 4"}, {59, "B 5"}};
    for (const auto& k : keys)
        QCOMPARE(keyboard->child(k.key)->text(QAccessible::Name), QString::fromLatin1(k.name));
    dlg.shiftOctave(1);
    QCOMPARE(keyboard->child(36)->text(QAccessible::Name), QStringLiteral("C 5"));
    dlg.shiftOctave(-1);

    // A key's press action plays its note for a moment; the key shows it sounds meanwhile.
    QAccessibleInterface* c4 = keyboard->child(36);
    QVERIFY(c4->actionInterface() != nullptr);
    QCOMPARE(c4->role(), QAccessible::Button);
    QVERIFY(c4->state().checkable);
    QVERIFY(!c4->state().pressed);
    c4->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(c4->state().pressed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 60, 127}}));
    QTRY_VERIFY(!c4->state().pressed);
    QCOMPARE(out.messages.back(), (Message{0x80, 60, 0}));
    // The key's place is where it is drawn: its own key is found there.
    QCOMPARE(keyboard->childAt(c4->rect().center().x(), c4->rect().bottom() - 2), c4);

    // With the focus on the keyboard the cursor's key is the focused one; the arrows move it
    // by keys and octaves and stop at the ends.
    view->setFocus();
    QCOMPARE(keyboard->focusChild(), c4);
    QVERIFY(c4->state().focused);
    const struct
    {
        Qt::Key key;
        const char* name;
    } moves[] = {{Qt::Key_Right, "C sharp 4"}, {Qt::Key_Up, "C sharp 5"}, {Qt::Key_Up, "C sharp 5"},
                 {Qt::Key_Left, "C 5"},        {Qt::Key_Down, "C 4"},     {Qt::Key_Home, "C 1"},
                 {Qt::Key_Left, "C 1"},        {Qt::Key_End, "B 5"}};
    for (const auto& move : moves) {
        QTest::keyClick(view, move.key);
        QCOMPARE(keyboard->focusChild()->text(QAccessible::Name), QString::fromLatin1(move.name));
    }

    // Space and Enter hold the cursor's key like a finger: auto-repeats play nothing more, a
    // move of the cursor ends the note.
    QTest::keyClick(view, Qt::Key_Home);
    out.messages.clear();
    QTest::keyPress(view, Qt::Key_Space);
    QTest::keyPress(view, Qt::Key_Space, {}, -1);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(view, &repeat);
    QVERIFY(dlg.isKeyPressed(0));
    QTest::keyRelease(view, Qt::Key_Space);
    QVERIFY(!dlg.isKeyPressed(0));
    QTest::keyPress(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyRelease(view, Qt::Key_Return);
    QCOMPARE(out.messages, (std::vector<Message>{
                               {0x90, 24, 127}, {0x80, 24, 0}, {0x90, 24, 127}, {0x80, 24, 0}}));
    // Page Up moves the keyboard by an octave and ends a held note first.
    out.messages.clear();
    QTest::keyPress(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_PageUp);
    QTest::keyRelease(view, Qt::Key_Space);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 25, 127}, {0x80, 25, 0}}));
    QCOMPARE(keyboard->focusChild()->text(QAccessible::Name), QStringLiteral("C sharp 2"));
}

namespace {

// What a screen reader says the focus is on: the focused control's name, or the focused key
// of the keyboard.
QString heardFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return {};
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focus);
    if (QAccessibleInterface* child = iface->focusChild(); child != nullptr && child != iface)
        iface = child;
    return iface->text(QAccessible::Name);
}

QAccessible::Role heardRole()
{
    return QAccessible::queryAccessibleInterface(QApplication::focusWidget())->role();
}

// Tab until the focus is on a control of that name (and role); false when once round the
// window did not find it.
bool tabTo(const QString& name, QAccessible::Role role = QAccessible::NoRole)
{
    for (int i = 0; i < 120; ++i) {
        if (heardFocus() == name && (role == QAccessible::NoRole || heardRole() == role))
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return false;
}

bool shiftTabToThePages()
{
    for (int i = 0; i < 120; ++i) {
        if (heardRole() == QAccessible::PageTabList)
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
    return false;
}

// Steps a closed combo box with the arrow keys until it says the value.
bool arrowTo(const QString& value)
{
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        for (int i = 0; i < 20; ++i) {
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            if (iface->text(QAccessible::Value) == value)
                return true;
            QTest::keyClick(QApplication::focusWidget(), key);
        }
    }
    return false;
}

bool contains(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> message)
{
    return std::search(bytes.begin(), bytes.end(), message.begin(), message.end()) != bytes.end();
}

} // namespace

void AccessibilityTest::keyboardAloneShapesASoundPicksAPortPlaysAndUpdates()
{
    VirtualMidiPlatform platform;
    platform.addDevice(MidiDirection::output, "Synth A");
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    store.putInt("LAST_SETTINGS", "LAST_TAB", CKV5EditDlg::kSetupPage);
    CKV5EditDlg dlg(store, &platform);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kSetupPage);

    // The instrument's port, chosen in its list with the arrows.
    QVERIFY(tabTo(QStringLiteral("MIDI Out 1"), QAccessible::ComboBox));
    QVERIFY(arrowTo(QStringLiteral("KV5")));

    // To the sound page: back to the tabs, Left.
    QVERIFY(shiftTabToThePages());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kSoundPage);

    // ADSR Attack up by eight: controller 17 goes to the instrument.
    QVERIFY(tabTo(QStringLiteral("ADSR Attack"), QAccessible::Slider));
    auto* attack = qobject_cast<QSlider*>(QApplication::focusWidget());
    QVERIFY(attack != nullptr);
    const int before = attack->value();
    platform.clearSent();
    QTest::keyClick(attack, Qt::Key_PageUp);
    QCOMPARE(attack->value(), before + 8);
    QTRY_VERIFY(contains(platform.sentBytes("KV5"), {0xB0, 17, uint8_t(before + 8)}));
    QCOMPARE(QAccessible::queryAccessibleInterface(attack)->text(QAccessible::Value),
             QString::number(before + 8));

    // C4 on the on-screen keyboard: note 60 while Space is held.
    QVERIFY(tabTo(QStringLiteral("C 4")));
    platform.clearSent();
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(contains(platform.sentBytes("KV5"), {0x90, 60, 127}));
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(contains(platform.sentBytes("KV5"), {0x80, 60, 0}));

    // A fast update from the setup page: the stream starts on MIDI Out 1.
    QVERIFY(shiftTabToThePages());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kSetupPage);
    QVERIFY(tabTo(QStringLiteral("speed"), QAccessible::ComboBox));
    QVERIFY(arrowTo(QStringLiteral("fast")));
    auto* update = dlg.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(TabSettings::kIdUpdate));
    QVERIFY(tabTo(update->text(), QAccessible::PushButton));
    platform.clearSent();
    // The built-in image is a stand-in: the question whether to send it is answered Yes with
    // its key.
    bool asked = false;
    QTimer::singleShot(0, &dlg, [&asked] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            asked = true;
            QTest::keyClick(box, Qt::Key_Y);
        }
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(asked);
    auto streamStarted = [&platform] {
        for (const auto& sent : platform.sent()) {
            if (sent.isLong && !sent.bytes.empty() && sent.bytes.front() == 0xF0)
                return true;
        }
        return false;
    };
    QTRY_VERIFY(streamStarted());
}

// The events themselves need the bridge of a real desktop: the bus check hears them.
void AccessibilityTest::noticesAndSoundingKeysAreAnnounced()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    // The notice line is named by the notice it shows, one after another, and by nothing
    // once they have had their time.
    auto* notice = dlg.findChild<QLabel*>(QStringLiteral("notice"));
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(notice);
    dlg.showNotice("Device connected: KV5");
    dlg.showNotice("Upload finished");
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("Device connected: KV5"));
    QCOMPARE(notice->text(), QStringLiteral("Device connected: KV5"));
    dlg.noticeTimeUp();
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("Upload finished"));
    dlg.noticeTimeUp();
    QCOMPARE(line->text(QAccessible::Name), QString());
    QCOMPARE(notice->text(), QString());
    QCOMPARE(line->text(QAccessible::Description), QStringLiteral("Notices"));

    // A note played from elsewhere (MIDI in, a song) shows as its key's pressed state.
    QAccessibleInterface* keyboard =
        QAccessible::queryAccessibleInterface(dlg.findChild<PianoKeyboardView*>());
    bool changed = false;
    dlg.noteOn(60, 100, changed);
    QVERIFY(keyboard->child(36)->state().pressed);
    QVERIFY(!keyboard->child(37)->state().pressed);
    dlg.noteOff(60, 0, changed);
    QVERIFY(!keyboard->child(36)->state().pressed);
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
