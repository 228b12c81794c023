/*
 * Paints a check box in colours asked from the control registry, where the box is entered from
 * construction to destruction. Each paint first fills behind the text, then lets the style draw
 * box and label on top; the highlight changes only what is drawn.
 */
#include "widgets/ocheckbox.h"

#include "widgets/controlregistry.h"

#include <QAccessible>
#include <QStyleOptionButton>
#include <QStylePainter>

OCheckBox::OCheckBox(QWidget* parent) : OCheckBox(QString(), parent) {}

OCheckBox::OCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    ControlRegistry::instance().registerControl(this, this);
}

OCheckBox::~OCheckBox()
{
    ControlRegistry::instance().unregisterControl(this);
}

void OCheckBox::setHighlight(bool highlight)
{
    if (mHighlight != highlight) {
        mHighlight = highlight;
        update();
        // A screen reader hears "partly checked" while the value is unknown.
        QAccessible::State changed;
        changed.checked = true;
        changed.checkStateMixed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void OCheckBox::applyColours()
{
    applyPalette(*this);
    update();
}

void OCheckBox::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    const QRect textRect = style()->itemTextRect(fontMetrics(), contents,
                                                 Qt::AlignLeft | Qt::AlignVCenter, isEnabled(), text());
    paintTextBackground(*this, textRect, CtlColorKind::Button);

    // On and Off are cleared first so that the option carries just one check state, the
    // half-filled one.
    if (mHighlight) {
        option.state &= ~(QStyle::State_On | QStyle::State_Off);
        option.state |= QStyle::State_NoChange | QStyle::State_Sunken;
    }
    // The painter inside paintTextBackground has ended by now; a widget can have only one active
    // painter.
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_CheckBox, option);
}

void OCheckBox::nextCheckState()
{
    // Cleared before the toggle, so code run by the toggle's signals already finds the highlight
    // off.
    setHighlight(false);
    QCheckBox::nextCheckState();
}
