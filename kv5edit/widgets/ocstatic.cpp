/*
 * Fills the area behind the label's text when the registry answers with an opaque text background,
 * then lets QLabel draw the words. The fill has to come first, or it would cover them.
 */
#include "widgets/ocstatic.h"

#include "widgets/controlregistry.h"

#include <QStyle>

OCStatic::OCStatic(QWidget* parent) : OCStatic(QString(), parent) {}

OCStatic::OCStatic(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    ControlRegistry::instance().registerControl(this, this);
}

OCStatic::~OCStatic()
{
    ControlRegistry::instance().unregisterControl(this);
}

void OCStatic::applyColours()
{
    applyPalette(*this);
    update();
}

void OCStatic::paintEvent(QPaintEvent* event)
{
    const QRect textRect = style()->itemTextRect(fontMetrics(), contentsRect(), alignment(),
                                                 isEnabled(), text());
    paintTextBackground(*this, textRect, CtlColorKind::Static);
    QLabel::paintEvent(event);
}
