#pragma once
#include "ui/pckeymap.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class PianoKeyboard;
class QAbstractButton;

// Plays the on-screen keyboard from the computer keyboard: an event filter on the whole
// application sees every key event of every window before the focused control does. Keys are
// found by their position (native scan code), not by the letter they type. While the
// activation check box is on and no text field has the focus, the 29 playing keys are taken:
// they play and never reach the focused control; every other key passes untouched. A text field
// with the focus (a number box, the speech page's fields) gets its letters as typed. Only plain
// keys play (Shift aside): with Ctrl, Alt or Meta held a key goes to the shortcuts and the
// focused control as usual. With a home window set, only keys for that window play, and none
// while another window (a message box, a file dialog) is modal over it. A key that plays still
// ends its note when released anywhere. The keyboard must outlive the filter, or the filter
// must be removed first.
class PcKeyboardFilter : public QObject
{
    Q_OBJECT
public:
    // Native key codes as the running window system reports them.
    PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation, QObject* parent = nullptr);
    PcKeyboardFilter(PianoKeyboard& keys, QAbstractButton* activation,
                     PcKeyMap::NativeKeyCodes nativeCodes, QObject* parent = nullptr);
    ~PcKeyboardFilter() override;

    // The window whose keys play; none: every window's.
    void setHomeWindow(QWidget* window) { mHome = window; }

    // Installs the filter on the application; false when there is no application.
    [[nodiscard]] bool install();
    void remove();
    [[nodiscard]] bool installed() const { return mInstalled; }

    [[nodiscard]] static PcKeyMap::NativeKeyCodes platformKeyCodes();
    // Whether a widget takes typed letters (a text field that is not read-only).
    [[nodiscard]] static bool takesTyping(const QObject* object);

    // How long the release of a held key waits for the press that would make it half of an
    // auto-repeat pair (X11); 0: releases are never held back. The window system's default
    // (kRepeatPairMilliseconds on X11, 0 elsewhere) is set at construction.
    void setRepeatPairWindow(int milliseconds);
    [[nodiscard]] int repeatPairWindow() const { return mRepeatPairWindow; }
    static constexpr int kRepeatPairMilliseconds = 15;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void confirmPendingRelease();
    // Whether a key event for watched may play: it is for the home window, and nothing is
    // modal over it.
    [[nodiscard]] bool forHomeWindow(QObject* watched) const;

    PianoKeyboard& mKeys;
    QPointer<QAbstractButton> mActivation;
    QPointer<QWidget> mHome;
    PcKeyMap::NativeKeyCodes mNativeCodes;
    bool mInstalled = false;
    int mRepeatPairWindow = 0;
    QTimer mPendingRelease;
};
