#pragma once
#include "ui/keylabels.h"

#include <QPointer>
#include <QWidget>

class PianoKeyboard;
class QAbstractButton;

// Paints the on-screen keyboard and plays it with the mouse. The keys keep the main window's
// client coordinates; the view covers their area and translates. Labels of the playing
// computer keys are drawn while the "Activate PC keyboard  input" check box is on; they follow
// the user's keyboard layout and are read again when the layout changes.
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

    [[nodiscard]] static QColor keyColour(bool white, bool pressed);
    // Draws keys and labels with the painter in the parent's coordinates.
    void drawKeys(QPainter& painter) const;

signals:
    // Page Up (+1) or Page Down (-1) while the keyboard has the focus.
    void octaveStepRequested(int octaves);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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

    PianoKeyboard& mKeys;
    QPointer<QAbstractButton> mLabelSource;
    KeyLabels mLabels;
};
