/*
 * Each paint shortens the text afresh to the width of that moment and draws it through the style,
 * so a resize leaves no stale shortened copy behind.
 */
#include "widgets/noticeline.h"

#include <QPainter>
#include <QStyle>

NoticeLine::NoticeLine(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

QString NoticeLine::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void NoticeLine::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}
