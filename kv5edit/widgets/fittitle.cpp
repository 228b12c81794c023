#include "widgets/fittitle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

void fitTitle(QWidget& dialog)
{
    // The title bar's font is the window system's; a bold one of the application's size is
    // as wide as the usual ones.
    QFont font = QApplication::font();
    font.setBold(true);
    const int needed =
        QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + kTitleBarExtraWidth;
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), needed));
    // A dialog whose layout sets its size (an input dialog's does) takes its width from the
    // layout: a strut across a column layout holds it open. Such a dialog may make its layout
    // only when it is first measured.
    (void)dialog.sizeHint();
    auto* column = qobject_cast<QBoxLayout*>(dialog.layout());
    if (column != nullptr && (column->direction() == QBoxLayout::TopToBottom ||
                              column->direction() == QBoxLayout::BottomToTop)) {
        const QMargins margins = column->contentsMargins();
        column->addStrut(needed - margins.left() - margins.right());
    }
}
