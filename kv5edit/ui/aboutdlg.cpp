/*
 * Paints the program's icon in code and shows it in a fixed-size dialog with the editor's name and
 * version. The icon function draws the same small keyboard once per size, and the dialog takes its
 * 32-pixel picture from the result.
 */
#include "ui/aboutdlg.h"

#include "widgets/fittitle.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

QIcon kv5EditIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(QColor(210, 196, 148));
        QPainter p(&pixmap);
        const int margin = size / 8;
        // At size 32 the margin is 4, so the keyboard is 24 by 20 pixels at (4, 8), with a double
        // margin above it.
        const QRect keys(margin, margin * 2, size - 2 * margin, size - 3 * margin);
        p.fillRect(keys, QColor(16, 16, 16));
        // Each white key starts one pixel in, so the dark ground shows through as the dividing
        // line.
        const int whiteWidth = keys.width() / 4;
        for (int i = 0; i < 4; ++i)
            p.fillRect(keys.left() + i * whiteWidth + 1, keys.top() + 1, whiteWidth - 1,
                       keys.height() - 2, QColor(248, 248, 240));
        // Drawn after the white keys because each black key straddles the border between two. At
        // size 32 the first starts at 4 + 6 - 1 = 9 and is 3 wide and 10 high.
        for (int i : {1, 2, 3})
            p.fillRect(keys.left() + i * whiteWidth - whiteWidth / 4, keys.top() + 1,
                       whiteWidth / 2, keys.height() * 8 / 15, QColor(16, 16, 16));
        icon.addPixmap(pixmap);
    }
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About KV5Edit"));
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(kv5EditIcon().pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Ornvek KV5 Editor"), this);
    text->setObjectName(QStringLiteral("aboutText"));
    // Which version runs, for a bug report or a look at what is new.
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(KV5EDIT_VERSION)),
                               this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(version);
    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    row->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    fitTitle(*this);
    // Comes last, since the size hint depends on the rows already being in the layout.
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}
