/*
 * Turns the application's computer key events into calls on the PianoKeyboard. Once installed on
 * the application object, eventFilter sees key events before their receivers, translates the
 * native code to a scan code and works out whether keys may play now; computerKey then tells
 * whether the event is used up. A release that the keyboard holds back is confirmed by a
 * single-shot timer, unless a later key event settles it first. When the application stops being
 * active, the computer keys are let go.
 */
#include "ui/pckeyboardfilter.h"

#include "ui/pianokeyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>

PcKeyboardFilter::PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation,
                                   QObject* parent)
    : PcKeyboardFilter(keys, activation, platformKeyCodes(), parent)
{
}

PcKeyboardFilter::PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation,
                                   PcKeyMap::NativeKeyCodes nativeCodes, QObject* parent)
    : QObject(parent), mKeys(keys), mActivation(activation), mNativeCodes(nativeCodes)
{
    // On X11 an auto-repeat comes as a release and a press of one time stamp, and the press
    // can reach the window a few milliseconds after the release, unmarked.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        mRepeatPairWindow = kRepeatPairMilliseconds;
    }
    mPendingRelease.setSingleShot(true);
    connect(&mPendingRelease, &QTimer::timeout, this, &PcKeyboardFilter::confirmPendingRelease);
}

void PcKeyboardFilter::setRepeatPairWindow(int milliseconds)
{
    mRepeatPairWindow = std::max(0, milliseconds);
}

void PcKeyboardFilter::confirmPendingRelease()
{
    mKeys.confirmPendingRelease();
}

PcKeyboardFilter::~PcKeyboardFilter()
{
    remove();
}

PcKeyMap::NativeKeyCodes PcKeyboardFilter::platformKeyCodes()
{
    return QGuiApplication::platformName() == QLatin1String("windows")
               ? PcKeyMap::NativeKeyCodes::PcScanCode
               : PcKeyMap::NativeKeyCodes::Evdev;
}

bool PcKeyboardFilter::install()
{
    // A second call must not connect again, or each state change would arrive twice.
    if (mInstalled) {
        return true;
    }
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return false;
    }
    application->installEventFilter(this);
    connect(application, &QGuiApplication::applicationStateChanged, this,
            &PcKeyboardFilter::onApplicationStateChanged);
    mInstalled = true;
    return true;
}

void PcKeyboardFilter::remove()
{
    if (!mInstalled) {
        return;
    }
    // The application object can be gone before this filter is destroyed; then there is nothing
    // left to detach from.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
        disconnect(application, nullptr, this, nullptr);
    }
    mInstalled = false;
}

bool PcKeyboardFilter::takesTyping(const QObject* object)
{
    // A read-only text field takes no typing, so the keys can play while it has the focus; a spin
    // box counts as typing even when read-only.
    if (const auto* line = qobject_cast<const QLineEdit*>(object)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(object)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(object)) {
        return !plain->isReadOnly();
    }
    return qobject_cast<const QAbstractSpinBox*>(object) != nullptr;
}

bool PcKeyboardFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const int scanCode = PcKeyMap::scanCodeFromNative(key->nativeScanCode(), mNativeCodes);
    // Typing stays typing: while a text field has the focus, its letters are its own. A key
    // with Ctrl, Alt or Meta is a shortcut or a dialog's answer. A key that plays already still
    // ends its note when released there.
    constexpr Qt::KeyboardModifiers kShortcutModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Qt sends a key to the QWindow before the focused widget. The window is no text field itself,
    // so the focus widget is asked as well as the receiver.
    const bool active = mActivation && mActivation->isChecked() &&
                        (key->modifiers() & kShortcutModifiers) == 0 && forHomeWindow(watched) &&
                        !takesTyping(watched) && !takesTyping(QApplication::focusWidget());
    if (type == QEvent::ShortcutOverride) {
        // A playing key is the keyboard's, not a shortcut's.
        if (active && PcKeyMap::scanToKey(scanCode) != -1) {
            // An accepted override makes Qt deliver the key as an ordinary press, which comes back
            // through this filter and plays the note.
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    const unsigned long timestamp = mRepeatPairWindow > 0 ? key->timestamp() : 0;
    const bool taken = mKeys.computerKey(scanCode, type == QEvent::KeyRelease, key->isAutoRepeat(),
                                         active, timestamp);
    // The timer runs only while a release is held back; a further key event in that time starts
    // the wait anew.
    if (mKeys.hasPendingRelease()) {
        mPendingRelease.start(mRepeatPairWindow);
    } else {
        mPendingRelease.stop();
    }
    if (taken) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PcKeyboardFilter::forHomeWindow(QObject* watched) const
{
    // Without a home window, keys from every window count.
    if (mHome == nullptr) {
        return true;
    }
    // An open modal dialog keeps the keys for itself, even when the event is addressed to the home
    // window.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != mHome) {
        return false;
    }
    if (const auto* widget = qobject_cast<const QWidget*>(watched)) {
        return widget->window() == mHome;
    }
    // The native window is compared too, because the event passes here for it before any widget
    // gets it.
    if (const auto* window = qobject_cast<const QWindow*>(watched)) {
        return window == mHome->windowHandle();
    }
    return false;
}

void PcKeyboardFilter::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Keys let go while another application is active send their releases there, so notes still
    // held would sound on.
    if (state != Qt::ApplicationActive) {
        mPendingRelease.stop();
        mKeys.releaseComputerKeys();
    }
}
