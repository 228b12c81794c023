/*
 * Turns the colours kept for a control into palettes and painter settings. The setters store a
 * value and call applyColours, in which a derived control hands its widget to applyPalette. While
 * painting, paintTextBackground asks the registry for the text colours and reads the answer from
 * the painter's background mode.
 */
#include "widgets/ovbasecontrol.h"

#include "widgets/controlregistry.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

QColor toQColor(ControlColour colour)
{
    // Red is the low byte: 0x94C4D2 gives red 0xD2 (210), green 0xC4 (196) and blue 0x94 (148).
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

void applyDialogBackground(QWidget& dialog)
{
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, toQColor(kDialogBackgroundColour));
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
}

void applyDialogColours(OvBaseControl& control)
{
    control.setBackgroundColour(kDialogBackgroundColour);
    control.setTextColour(kDialogTextColour);
}

QBrush OvBaseControl::onCtlColor(const QBrush& defaultBrush, QPainter& painter, QWidget*,
                                 CtlColorKind)
{
    // The painter is left untouched here, so a fresh one stays in transparent mode.
    if (mText == kUnsetColour) {
        return mBrush ? *mBrush : defaultBrush;
    }
    painter.setPen(toQColor(mText));
    if (mTextBackground == kUnsetColour) {
        painter.setBackgroundMode(Qt::TransparentMode);
    } else {
        painter.setBackground(toQColor(mTextBackground));
        painter.setBackgroundMode(Qt::OpaqueMode);
    }
    return defaultBrush;
}

void OvBaseControl::setBackgroundColour(ControlColour colour)
{
    mBackground = colour;
    mBrush = QBrush(toQColor(colour));
    if (mTextBackground == kUnsetColour) {
        mTextBackground = colour;
    }
    applyColours();
}

void OvBaseControl::setTextColour(ControlColour colour)
{
    mText = colour;
    applyColours();
}

void OvBaseControl::setTextBackgroundColour(ControlColour colour)
{
    mTextBackground = colour;
    applyColours();
}

void OvBaseControl::applyPalette(QWidget& widget) const
{
    // Starting from the widget's present palette keeps the roles that are not set below.
    QPalette palette = widget.palette();
    if (mBrush) {
        // Buttons fill their background from the button role, the others from the window role.
        palette.setBrush(QPalette::Window, *mBrush);
        palette.setBrush(widget.backgroundRole(), *mBrush);
    }
    if (mText != kUnsetColour) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, toQColor(mText));
            palette.setColor(group, QPalette::ButtonText, toQColor(mText));
        }
    }
    widget.setPalette(palette);
    widget.setAutoFillBackground(mBrush.has_value());
}

void OvBaseControl::paintTextBackground(QWidget& widget, const QRect& textRect,
                                        CtlColorKind kind) const
{
    QPainter painter(&widget);
    const QWidget* parent = widget.parentWidget();
    // A widget without a parent takes the default brush from its own palette.
    const QBrush defaultBrush = (parent ? parent : &widget)->palette().window();
    // The returned brush is not used: the answer is read from the painter. A new painter starts
    // transparent, so nothing is filled unless the request makes it opaque.
    ControlRegistry::instance().colourFor(defaultBrush, painter, &widget, kind);
    if (painter.backgroundMode() == Qt::OpaqueMode && !textRect.isEmpty()) {
        painter.fillRect(textRect, painter.background());
    }
}
