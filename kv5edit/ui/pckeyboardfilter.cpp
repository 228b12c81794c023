#include "ui/pckeyboardfilter.h"

#include "ui/pianokeyboard.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>

PcKeyboardFilter::PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation,
                                   QObject* parent)
    : PcKeyboardFilter(keys, activation, platformKeyCodes(), parent)
{
}

PcKeyboardFilter::PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation,
                                   PcKeyMap::NativeKeyCodes nativeCodes, QObject* parent)
    : QObject(parent), mKeys(keys), mActivation(activation), mNativeCodes(nativeCodes)
{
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
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
        disconnect(application, nullptr, this, nullptr);
    }
    mInstalled = false;
}

bool PcKeyboardFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const int scanCode = PcKeyMap::scanCodeFromNative(key->nativeScanCode(), mNativeCodes);
    const bool active = mActivation && mActivation->isChecked();
    if (type == QEvent::ShortcutOverride) {
        // A playing key is the keyboard's, not a shortcut's.
        if (active && PcKeyMap::scanToKey(scanCode) != -1) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (mKeys.computerKey(scanCode, type == QEvent::KeyRelease, key->isAutoRepeat(), active)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PcKeyboardFilter::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        mKeys.releaseComputerKeys();
    }
}
