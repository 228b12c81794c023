#pragma once
#include <QPointer>
#include <QWidget>

class QToolButton;

// An up-down control: two arrow buttons beside a text box (its buddy) that step a position
// through a range. The upper arrow, the mouse wheel turned away from the user and the Up key
// in the buddy count up; the lower arrow, the wheel turned back and Down count down; Page Up
// and Page Down in the buddy step by ten. The wheel steps only while the buddy has the focus;
// otherwise it goes on to the parent (which may scroll). Holding an arrow repeats. The position stops at the
// ends of the range. Only steps the user makes are signalled; setValue is silent.
class UpDownCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit UpDownCtrl(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    [[nodiscard]] int minimum() const { return mMinimum; }
    [[nodiscard]] int maximum() const { return mMaximum; }
    // Limited to the range.
    void setValue(int value);
    [[nodiscard]] int value() const { return mValue; }
    // The text box whose Up, Down, Page Up and Page Down keys and wheel step the control.
    void setBuddy(QWidget* buddy);

    [[nodiscard]] QToolButton* upButton() const { return mUp; }
    [[nodiscard]] QToolButton* downButton() const { return mDown; }

    // Moves the position by steps (negative: down), as a click on an arrow does.
    void stepBy(int steps);

signals:
    // The user moved the position to value.
    void stepped(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Wheel turns of one notch each, counting up away from the user; 0 when the event is not
    // a whole notch yet.
    int wheelSteps(const QWheelEvent& event);
    [[nodiscard]] bool takesWheel() const;

    QToolButton* mUp;
    QToolButton* mDown;
    QPointer<QWidget> mBuddy;
    int mMinimum = 0;
    int mMaximum = 99;
    int mValue = 0;
    int mWheelRemainder = 0;
};
