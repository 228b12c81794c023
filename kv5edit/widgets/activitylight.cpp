/*
 * Draws a round light from the cached state mShownLit, not from the activity object. refresh()
 * copies isLit() into that cache and asks for a repaint when the two differ. No timer runs here,
 * so a caller has to keep calling refresh() for the light to go out again.
 */
#include "widgets/activitylight.h"

#include "widgets/controlregistry.h"

#include <QPainter>

ActivityLight::ActivityLight(MidiActivity::Port port, QWidget* parent)
    : QWidget(parent), mPort(port)
{
    ControlRegistry::instance().registerControl(this, this);
    setBackgroundColour(kDialogBackgroundColour);
    setTextColour(kDialogTextColour);
    // The circle leaves the corners unpainted, so Qt must still fill the background first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

ActivityLight::~ActivityLight()
{
    ControlRegistry::instance().unregisterControl(this);
}

void ActivityLight::setActivity(const MidiActivity* activity)
{
    // Kept but not owned: the activity must outlive the light or be replaced by null first.
    mActivity = activity;
    refresh();
}

bool ActivityLight::isLit() const
{
    return mActivity != nullptr && mActivity->isLit(mPort);
}

void ActivityLight::refresh()
{
    const bool lit = isLit();
    if (lit != mShownLit) {
        mShownLit = lit;
        update();
    }
}

void ActivityLight::applyColours()
{
    applyPalette(*this);
    update();
}

void ActivityLight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel stays free on each side for the ring: a 12 by 10 widget gets a circle of 8 at (2,
    // 1).
    const int side = std::max(3, std::min(width(), height()) - 2);
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor ink = toQColor(textColour());
    painter.setPen(QPen(ink, 1));
    // Lit: filled in the text's black; dark: only its ring, on the dialog's beige.
    painter.setBrush(mShownLit ? QBrush(ink) : QBrush(Qt::NoBrush));
    painter.drawEllipse(circle);
}
