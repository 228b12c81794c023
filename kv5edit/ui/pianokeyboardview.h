#pragma once
#include "ui/keylabels.h"

#include <QPointer>
#include <QWidget>

#include <bitset>

class PianoKeyboard;
class QAbstractButton;

// Paints the on-screen keyboard and plays it with the mouse. The keys keep the main window's
// client coordinates; the view covers their area and translates. Labels of the playing
// computer keys are drawn while the "Activate PC keyboard  input" check box is on; they follow
// the user's keyboard layout and are read again when the layout changes.
// From the keyboard alone: with the focus on the view, the arrow keys move a key cursor
// (Left and Right by a key, Up and Down by an octave where the keyboard has one, Home and
// End to the ends), Space or
// Enter plays the key under it while held, Page Up and Page Down move the keyboard by octaves.
// The cursor's key is framed while the view has the focus.
// The keyboard and its DlgBridge must outlive the view: hiding the view ends a mouse press
// through them, so a window that holds the keyboard as a member deletes the view first.
class PianoKeyboardView : public QWidget
{
    Q_OBJECT
public:
    PianoKeyboardView(PianoKeyboard& keys, QWidget* parent);

    // w: width of a white key, h: height of a white key, bh: height of a black key; in the
    // parent's coordinates.
    void layoutKeys(int x, int y, int w, int h, int bh);
    // Lays the keys out between the controls of the main window (all children of the parent).
    void layoutKeysFromControls(const QWidget& activationBox, const QWidget& tabControl,
                                const QWidget& tempoEdit);
    // Labels are drawn while the box is checked; each click redraws.
    void setLabelSource(QAbstractButton* box);
    void setKeyLabels(const KeyLabels& labels);

    [[nodiscard]] const PianoKeyboard& keyboard() const { return mKeys; }
    // The key the cursor is on.
    [[nodiscard]] int cursorKey() const { return mCursorKey; }
    void setCursorKey(int keyIndex);
    // Plays a key for a moment, as a screen reader's press does.
    void playKeyBriefly(int keyIndex);
    // The keys changed (played, released, moved by octaves): redraws them and tells
    // assistive technology which keys now sound.
    void keysChanged();

    [[nodiscard]] static QColor keyColour(bool white, bool pressed);
    // Draws keys and labels with the painter in the parent's coordinates.
    void drawKeys(QPainter& painter) const;

signals:
    // Page Up (+1) or Page Down (-1) while the keyboard has the focus.
    void octaveStepRequested(int octaves);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A point of the view in the keys' coordinates.
    [[nodiscard]] QPoint toKeys(const QPointF& point) const;
    void drawLabels(QPainter& painter, bool white) const;
    void drawOctaveNames(QPainter& painter) const;
    [[nodiscard]] bool showsKeyLabels() const;
    void endMousePress();
    // Ends the note the Space or Enter key holds.
    void endKeyPress();
    void drawFocusMark(QPainter& painter) const;
    // Tells assistive technology that the cursor's key has the focus.
    void announceCursor();

    PianoKeyboard& mKeys;
    int mCursorKey;
    // The key Space or Enter holds; -1: none.
    int mHeldByKey = -1;
    // The keys' sounding state as assistive technology last heard it.
    std::bitset<64> mAnnouncedPressed;
    QPointer<QAbstractButton> mLabelSource;
    KeyLabels mLabels;
};
