/*
 * Keeps a position within a range; arrow clicks, buddy keys and wheel turns move it through
 * stepBy, the one place that emits stepped. The buddy's events arrive through eventFilter, which
 * uses up those it handles, while a wheel turned over the control itself arrives in wheelEvent.
 * Both wheel paths share one remainder, so small turns add up to whole notches.
 */
#include "widgets/updownctrl.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;
constexpr int kPageSteps = 10;

QToolButton* makeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The focus stays in the text box, where typing a number goes on.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    return button;
}

} // namespace

UpDownCtrl::UpDownCtrl(QWidget* parent)
    : QWidget(parent), mUp(makeArrow(this, Qt::UpArrow, QStringLiteral("One up"))),
      mDown(makeArrow(this, Qt::DownArrow, QStringLiteral("One down")))
{
    connect(mUp, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(mDown, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDownCtrl::setRange(int minimum, int maximum)
{
    // A maximum below the minimum is raised to it: setRange(5, 3) gives the range 5 to 5. The
    // value is pulled into the new range without a signal.
    mMinimum = minimum;
    mMaximum = std::max(minimum, maximum);
    mValue = std::clamp(mValue, mMinimum, mMaximum);
}

void UpDownCtrl::setValue(int value)
{
    mValue = std::clamp(value, mMinimum, mMaximum);
}

void UpDownCtrl::setBuddy(QWidget* buddy)
{
    if (mBuddy != nullptr)
        mBuddy->removeEventFilter(this);
    mBuddy = buddy;
    if (mBuddy != nullptr)
        mBuddy->installEventFilter(this);
    // The keyboard steps the control in its text box: the focus goes there.
    setFocusProxy(buddy);
}

void UpDownCtrl::stepBy(int steps)
{
    const int value = std::clamp(mValue + steps, mMinimum, mMaximum);
    // Nothing is signalled when the position stays put: in 0 to 99, ten steps up from 95 signal
    // 99, and ten more are silent.
    if (value == mValue)
        return;
    mValue = value;
    emit stepped(mValue);
}

void UpDownCtrl::resizeEvent(QResizeEvent* event)
{
    // An odd height gives its spare pixel to the lower arrow: 21 becomes 10 and 11.
    const int upper = height() / 2;
    mUp->setGeometry(0, 0, width(), upper);
    mDown->setGeometry(0, upper, width(), height() - upper);
    QWidget::resizeEvent(event);
}

int UpDownCtrl::wheelSteps(const QWheelEvent& event)
{
    mWheelRemainder += event.angleDelta().y();
    // Division rounds toward zero and the rest keeps its sign: -150 gives -1 step and leaves -30
    // for the next event.
    const int steps = mWheelRemainder / kWheelNotch;
    mWheelRemainder -= steps * kWheelNotch;
    return steps;
}

bool UpDownCtrl::takesWheel() const
{
    // A wheel turned while scrolling past must not change a value on the way: only the control
    // being worked in takes it.
    return isEnabled() && (mBuddy ? mBuddy->hasFocus() : hasFocus());
}

void UpDownCtrl::wheelEvent(QWheelEvent* event)
{
    if (!takesWheel()) {
        event->ignore();
        return;
    }
    stepBy(wheelSteps(*event));
    event->accept();
}

bool UpDownCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mBuddy || !isEnabled())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        int steps = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            steps = 1;
            break;
        case Qt::Key_Down:
            steps = -1;
            break;
        case Qt::Key_PageUp:
            steps = kPageSteps;
            break;
        case Qt::Key_PageDown:
            steps = -kPageSteps;
            break;
        default:
            return QWidget::eventFilter(watched, event);
        }
        // The key is used up even at an end of the range, so the text box does not act on it.
        stepBy(steps);
        return true;
    }
    if (event->type() == QEvent::Wheel) {
        if (!takesWheel())
            return QWidget::eventFilter(watched, event);
        stepBy(wheelSteps(*static_cast<QWheelEvent*>(event)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
