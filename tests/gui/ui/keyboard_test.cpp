/*
 * Checks that mouse presses on an on-screen piano and key presses on a computer keyboard become
 * the right note on and note off calls, and that the keys are drawn and labelled to match. Mouse
 * events go to the view, and key events go to ordinary widgets while an installed filter picks out
 * the playing keys. Both ways lead through one PianoKeyboard to a fake bridge that logs the calls
 * as text, and the tests compare that log. Each test gets a new dialog, keyboard and bridge, and
 * the filter is made and installed by the tests that need it. A QApplication must exist before the
 * tests are run.
 */
#include "midi/dlgbridge.h"
#include "ui/keylabels.h"
#include "widgets/ocheckbox.h"
#include "ui/pckeyboardfilter.h"
#include "ui/pianokeyboard.h"
#include "ui/pianokeyboardview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <set>

namespace {

// Plays like the main window: a note already sounding is not started again, and "changed" says
// whether a key's look changed.
class FakeBridge : public DlgBridge
{
public:
    // Velocity 0 is tested first, so such a call does not mark the note as sounding. For a note
    // already in the set, insert() reports false and nothing is logged, so a repeated start leaves
    // no trace in the events.
    void noteOn(int note, int velocity, bool& changed) override
    {
        changed = false;
        if (velocity == 0 || !sounding.insert(note).second) {
            return;
        }
        changed = true;
        events << QStringLiteral("on %1 %2").arg(note).arg(velocity);
    }
    // Logged even if the note was not sounding, so a stray release shows up in the comparisons.
    // The changed flag is true just when the note was in the set.
    void noteOff(int note, int velocity, bool& changed) override
    {
        changed = sounding.erase(note) != 0;
        events << QStringLiteral("off %1 %2").arg(note).arg(velocity);
    }
    // Empties the set without logging, so the events do not show it.
    void allNotesOff() override { sounding.clear(); }
    void repaint() override {}

    QStringList events;
    std::set<int> sounding;
};

// Evdev key codes: scan code + 8.
constexpr quint32 kEvdevQ = 16 + 8;
constexpr quint32 kEvdevA = 30 + 8;

// Sends a key event as the platform would, with the native scan code that the filter's Evdev key
// map works from. sendEvent() passes through the application's event filters and returns when the
// event is handled, so the log can be read right after. The time stamp matters to the test of
// unmarked repeats and stays 0 elsewhere.
void sendKey(QWidget* target, QEvent::Type type, int key, quint32 nativeScanCode,
             const QString& text, bool autoRepeat = false, ulong timestamp = 0)
{
    QKeyEvent event(type, key, Qt::NoModifier, nativeScanCode, 0, 0, text, autoRepeat);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The check box, view and text field made below are children of this dialog, which deletes
        // them.
        mDialog = std::make_unique<QWidget>();
        mDialog->resize(800, 300);
        mBridge = std::make_unique<FakeBridge>();
        mKeys = std::make_unique<PianoKeyboard>(*mBridge);
        mActivation = new OCheckBox(QStringLiteral("Activate PC keyboard  input"), mDialog.get());
        mView = new PianoKeyboardView(*mKeys, mDialog.get());
        // White keys 20 wide and 100 high from (10, 50): the view starts at (10, 50).
        mView->layoutKeys(10, 50, 20, 100, 53);
        mEdit = new QLineEdit(mDialog.get());
    }

    // Takes things down in reverse order of use: the filter works with the keys and the check box,
    // the view with the keys, and the keys with the bridge. Resetting the dialog also deletes the
    // view, check box and text field.
    void cleanup()
    {
        mFilter.reset();
        mDialog.reset();
        mKeys.reset();
        mBridge.reset();
    }

    void viewCoversTheKeysLaidOutBetweenTheControls()
    {
        // The size is one less than the keys' pitch adds up to: 35 white keys of 20 are 700,
        // giving 699, and the height of 100 gives 99.
        QCOMPARE(mView->geometry(), QRect(10, 50, 699, 99));

        QWidget tabs(mDialog.get());
        QWidget tempo(mDialog.get());
        mActivation->setGeometry(10, 30, 100, 15);
        tabs.setGeometry(10, 0, 700, 25);
        tempo.setGeometry(300, 160, 40, 20);
        mView->layoutKeysFromControls(*mActivation, tabs, tempo);
        // The top of 50 lies 5 below the check box, whose lower edge is 30 + 15 = 45. From there
        // to the tempo control at 160 are 110, of which the keys take 105.
        QCOMPARE(mView->geometry(), QRect(10, 50, 699, 104)); // white keys 105 high
        // Key rectangles are in dialog coordinates, hence the 50. Black keys have 8/15 of the
        // white height: 105 * 8 / 15 = 56, so the last row of key 1 is 50 + 56 - 1 = 105.
        QCOMPARE(mKeys->key(1).rect.bottom, 50 + 105 * 8 / 15 - 1);
    }

    // Points are relative to the view. Key 0 is note 24, so key 1 is note 25. The note on carries
    // the velocity set here, while the note off carries 0.
    void mousePlaysTheKeyUnderItWithTheVelocity()
    {
        mKeys->setVelocity(100);
        QTest::mousePress(mView, Qt::LeftButton, {}, QPoint(5, 70)); // key 0
        QCOMPARE(mBridge->events, QStringList{"on 24 100"});
        QVERIFY(mKeys->isPressed(0));
        QTest::mouseRelease(mView, Qt::LeftButton, {}, QPoint(5, 70));
        QCOMPARE(mBridge->events, (QStringList{"on 24 100", "off 24 0"}));
        QVERIFY(!mKeys->isPressed(0));

        QTest::mousePress(mView, Qt::LeftButton, {}, QPoint(19, 10)); // gap high up: black key 1
        QTest::mousePress(mView, Qt::RightButton, {}, QPoint(19, 10)); // the right button ends it
        // Skips the two events of the first click, which are still in the log.
        QCOMPARE(mBridge->events.mid(2), (QStringList{"on 25 100", "off 25 0"}));

        mBridge->events.clear();
        QTest::mousePress(mView, Qt::LeftButton, {}, QPoint(19, 70)); // gap lower down: nothing
        QTest::mouseRelease(mView, Qt::LeftButton, {}, QPoint(19, 70));
        QVERIFY(mBridge->events.isEmpty());
    }

    void draggingEndsEachNoteBeforeTheNextStarts()
    {
        QTest::mousePress(mView, Qt::LeftButton, {}, QPoint(5, 70));
        // Built by hand so that the left button counts as held during the move: a move event has
        // no button of its own, and the held ones are passed separately.
        QMouseEvent move(QEvent::MouseMove, QPointF(25, 70), mView->mapToGlobal(QPointF(25, 70)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mView, &move);
        // At x = 25 the pointer is over the second white key, which is key 2 and note 26. The old
        // note must end before the new one starts. With no velocity set, 127 is used.
        QCOMPARE(mBridge->events, (QStringList{"on 24 127", "off 24 0", "on 26 127"}));
        QVERIFY(mKeys->isPressed(2));
        QTest::mouseRelease(mView, Qt::LeftButton, {}, QPoint(25, 70));
        QVERIFY(!mKeys->isPressed(2));
    }

    void labelsShowWhileTheComputerKeyboardIsActive()
    {
        const QImage without = mView->grab().toImage();
        mActivation->setChecked(true);
        mView->setLabelSource(mActivation);
        QVERIFY(mView->grab().toImage() != without);
        // The label source stays set, so the labels have to follow the box's checked state; the
        // picture must return to the very first one.
        mActivation->setChecked(false);
        QVERIFY(mView->grab().toImage() == without);
    }

    void pressedKeysTakeTheirColour()
    {
        // Sets the look directly and plays nothing, so just the drawing is tested.
        mKeys->setPressed(12, true);
        const QImage image = mView->grab().toImage();
        const KeyRect& pressed = mKeys->key(12).rect;
        // The key's rectangle is in dialog coordinates and the image in view coordinates, so the
        // view's origin (10, 50) is subtracted. The extra 2 moves the point inside the key, near
        // its foot where no black key covers it.
        QCOMPARE(image.pixelColor(pressed.left - 10 + 2, pressed.bottom - 50 - 2),
                 PianoKeyboardView::keyColour(true, true));
        QCOMPARE(image.pixelColor(2, 90), PianoKeyboardView::keyColour(true, false));
        QCOMPARE(image.pixelColor(14, 10), PianoKeyboardView::keyColour(false, false));
    }

    void mappedKeysPlayAndAreSwallowedOnlyWhileActive()
    {
        mFilter = std::make_unique<PcKeyboardFilter>(*mKeys, mActivation,
                                                     PcKeyMap::NativeKeyCodes::Evdev);
        QVERIFY(mFilter->install());

        // Keys for a control that takes no typing (the check box) play while active.
        mActivation->setChecked(true);
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        // While Q is held, a release and a press marked as repeats must both be ignored. The fake
        // bridge would hide a second start, but a release that got through would be logged as an
        // off.
        sendKey(mActivation, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), true);
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), true);
        QCOMPARE(mBridge->events, QStringList{"on 48 127"});
        sendKey(mActivation, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        QCOMPARE(mBridge->events, (QStringList{"on 48 127", "off 48 0"}));

        mActivation->setChecked(false);
        mBridge->events.clear();
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        sendKey(mActivation, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        QVERIFY(mBridge->events.isEmpty());

        // The box is checked again below, so silence after this can come only from the filter
        // being gone.
        mFilter->remove();
        mActivation->setChecked(true);
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        QVERIFY(mBridge->events.isEmpty());
    }

    void typingIntoATextFieldStaysTyping()
    {
        mFilter = std::make_unique<PcKeyboardFilter>(*mKeys, mActivation,
                                                     PcKeyMap::NativeKeyCodes::Evdev);
        QVERIFY(mFilter->install());
        mActivation->setChecked(true);
        // A note played before the text field took the focus ends when its key is let go there.
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        // The press went to the check box and the release goes to the text field. The release has
        // to end the note wherever it arrives, or the note would hang.
        sendKey(mEdit, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        QCOMPARE(mBridge->events, (QStringList{"on 48 127", "off 48 0"}));
        mBridge->events.clear();

        // Q and A reach the field as letters; nothing plays.
        sendKey(mEdit, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        sendKey(mEdit, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        sendKey(mEdit, QEvent::KeyPress, Qt::Key_A, kEvdevA, QStringLiteral("a"));
        QCOMPARE(mEdit->text(), QStringLiteral("qa"));
        QVERIFY(mBridge->events.isEmpty());
        QKeyEvent overrideQ(QEvent::ShortcutOverride, Qt::Key_Q, Qt::NoModifier, kEvdevQ, 0, 0,
                            QStringLiteral("q"));
        overrideQ.ignore();
        QApplication::sendEvent(mEdit, &overrideQ);
        QVERIFY(mBridge->events.isEmpty());

        // A read-only field takes no typing, so the key plays again even though the field is the
        // target.
        mEdit->setReadOnly(true);
        sendKey(mEdit, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"));
        QCOMPARE(mBridge->events, QStringList{"on 48 127"});
    }

    void x11RepeatsThatComeUnmarkedPlayNothing()
    {
        mFilter = std::make_unique<PcKeyboardFilter>(*mKeys, mActivation,
                                                     PcKeyMap::NativeKeyCodes::Evdev);
        // Turns on the pairing of a release with a press that follows it, which the other tests
        // leave at its default.
        mFilter->setRepeatPairWindow(PcKeyboardFilter::kRepeatPairMilliseconds);
        QVERIFY(mFilter->install());
        mActivation->setChecked(true);

        // Holding Q: after the first press, release and press pairs of one time stamp, as the
        // X server sends its repeats 25 times a second, unmarked.
        sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), false, 1000);
        // Thirteen pairs, from 1500 to 1980 in steps of 40 ms. None is marked as a repeat; the
        // equal time stamps within a pair are what gives them away.
        for (ulong t = 1500; t < 2000; t += 40) {
            sendKey(mActivation, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), false, t);
            sendKey(mActivation, QEvent::KeyPress, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), false, t);
        }
        // Lets pending events run, so that a release still held back would show in the log before
        // it is compared.
        QCoreApplication::processEvents();
        QCOMPARE(mBridge->events, QStringList{"on 48 127"});

        // Letting go ends the note once no press follows.
        sendKey(mActivation, QEvent::KeyRelease, Qt::Key_Q, kEvdevQ, QStringLiteral("q"), false, 2100);
        // The off may come later than the release itself, since the filter must first see that no
        // press follows. The comparison is therefore retried while events are processed.
        QTRY_COMPARE(mBridge->events, (QStringList{"on 48 127", "off 48 0"}));
        QVERIFY(!mKeys->isPressed(24));
    }

    void playingKeyIsNoShortcutWhileActive()
    {
        mFilter = std::make_unique<PcKeyboardFilter>(*mKeys, mActivation,
                                                     PcKeyMap::NativeKeyCodes::Evdev);
        QVERIFY(mFilter->install());
        mActivation->setChecked(true);
        QKeyEvent overrideQ(QEvent::ShortcutOverride, Qt::Key_Q, Qt::NoModifier, kEvdevQ, 0, 0,
                            QStringLiteral("q"));
        // A new event starts out accepted, so without this the check below would pass whether or
        // not the filter did anything.
        overrideQ.ignore();
        QApplication::sendEvent(mActivation, &overrideQ);
        // Accepting a ShortcutOverride tells Qt to deliver the key as a normal press and not to
        // trigger a shortcut. The override itself must not play; the press after it does that.
        QVERIFY(overrideQ.isAccepted());
        QVERIFY(mBridge->events.isEmpty());
    }

    void labelsFollowTheUserLayoutWhereItIsKnown()
    {
        // The variable belongs to the whole process, so its value is kept and put back for the
        // tests that follow.
        const QByteArray saved = qgetenv("XKB_DEFAULT_LAYOUT");
        qunsetenv("XKB_DEFAULT_LAYOUT");
        const KeyLabels us = KeyLabels::fromPlatform(); // offscreen: no X server to ask
        QVERIFY(!us.followsUserLayout());
        QCOMPARE(us.label(16), QStringLiteral("Q"));
        QCOMPARE(us.label(21), QStringLiteral("Y"));
        QCOMPARE(us.label(11), QStringLiteral("0"));
        QCOMPARE(us.label(30), QString()); // A does not play

        qputenv("XKB_DEFAULT_LAYOUT", "de");
        const KeyLabels german = KeyLabels::fromPlatform();
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing, so the two are restored differently. This comes before the skip and the
        // German checks, as those can leave the function.
        if (saved.isNull()) {
            qunsetenv("XKB_DEFAULT_LAYOUT");
        } else {
            qputenv("XKB_DEFAULT_LAYOUT", saved);
        }
        if (!german.followsUserLayout()) {
            QSKIP("built without xkbcommon or without keyboard data");
        }
        // The labels go by key position. Scan code 21 is Y on the US layout and Z on the German
        // one, and 44 becomes Y there, while 16 is Q on both.
        QCOMPARE(german.label(21), QStringLiteral("Z"));
        QCOMPARE(german.label(44), QStringLiteral("Y"));
        QCOMPARE(german.label(16), QStringLiteral("Q"));
    }

private:
    std::unique_ptr<QWidget> mDialog;
    std::unique_ptr<FakeBridge> mBridge;
    std::unique_ptr<PianoKeyboard> mKeys;
    std::unique_ptr<PcKeyboardFilter> mFilter;
    // This and the two pointers below do not own their widgets; they are valid from init() until
    // cleanup() resets the dialog.
    OCheckBox* mActivation = nullptr;
    PianoKeyboardView* mView = nullptr;
    QLineEdit* mEdit = nullptr;
};

// Called from main() once the QApplication exists, which the widgets need. qExec() returns 0 if
// all tests passed, and main() hands the value on as the exit code.
int runKeyboardTest(int argc, char** argv)
{
    KeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "keyboard_test.moc"
