#include "widgets/fittitle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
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
    // A dialog whose layout sets its size (an input dialog's, a message box's) takes its width
    // from the layout: a strut across it holds it open. Such a dialog may make its layout only
    // when it is first measured.
    (void)dialog.sizeHint();
    QLayout* layout = dialog.layout();
    if (layout == nullptr) {
        return;
    }
    const QMargins margins = layout->contentsMargins();
    const int inner = needed - margins.left() - margins.right();
    if (auto* column = qobject_cast<QBoxLayout*>(layout)) {
        if (column->direction() == QBoxLayout::TopToBottom ||
            column->direction() == QBoxLayout::BottomToTop) {
            column->addStrut(inner);
        }
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    }
}

bool askYesNo(QWidget* parent, const QString& title, const QString& question)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

void showWarning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    fitTitle(box);
    (void)box.exec();
}
