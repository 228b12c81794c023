#include "widgets/octabctrl.h"

#include "widgets/controlregistry.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>

namespace {

// Tab texts are read into a buffer of 100 characters.
constexpr int kMaxTabText = 99;
// Room above and below a tab's text, in pixels.
constexpr int kTabTextMargin = 6;

} // namespace

class OCTabCtrl::TabBar : public QTabBar
{
public:
    explicit TabBar(OCTabCtrl& owner) : QTabBar(&owner), mOwner(owner) {}

protected:
    // The tabs are as high as their text needs, as the window's template has them: a taller
    // row would take the room the pages' bottom rows need above the frame.
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        size.setHeight(std::min(size.height(), fontMetrics().height() + kTabTextMargin));
        return size;
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (!mOwner.ownerDrawnTabs()) {
            QTabBar::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        auto drawOne = [&](int index) {
            QStyleOptionTab option;
            initStyleOption(&option, index);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            mOwner.drawTab(painter, index, tabRect(index).adjusted(2, 2, -2, -1));
        };
        for (int i = 0; i < count(); ++i) {
            if (i != currentIndex()) {
                drawOne(i);
            }
        }
        if (currentIndex() >= 0) {
            drawOne(currentIndex());
            // With the keyboard on the tabs, the chosen tab is framed: the arrows move it.
            if (hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = tabRect(currentIndex()).adjusted(4, 4, -4, -3);
                focus.backgroundColor = palette().color(QPalette::Window);
                painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
            }
        }
    }

private:
    OCTabCtrl& mOwner;
};

OCTabCtrl::OCTabCtrl(QWidget* parent) : QTabWidget(parent), mTabBar(new TabBar(*this))
{
    setTabBar(mTabBar);
    ControlRegistry::instance().registerControl(this, this);
}

OCTabCtrl::~OCTabCtrl()
{
    ControlRegistry::instance().unregisterControl(this);
}

void OCTabCtrl::setOwnerDrawnTabs(bool ownerDrawn)
{
    mOwnerDrawn = ownerDrawn;
    mTabBar->update();
}

QRect OCTabCtrl::displayArea() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

void OCTabCtrl::drawTab(QPainter& painter, int index, const QRect& rect) const
{
    const QString text = tabText(index).left(kMaxTabText);
    if (brush()) {
        painter.fillRect(rect, *brush());
    }
    painter.save();
    painter.setPen(textColour() != kUnsetColour ? toQColor(textColour())
                                                : palette().color(QPalette::WindowText));
    if (textBackgroundColour() != kUnsetColour) {
        painter.setBackground(toQColor(textBackgroundColour()));
        painter.setBackgroundMode(Qt::OpaqueMode);
    }
    // Windows-style edges: right and bottom lie outside the rectangle.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    const int x = (rect.x() + right) / 2 - painter.fontMetrics().horizontalAdvance(text) / 2;
    painter.drawText(QPoint(x, bottom - 2), text);
    painter.restore();
}

void OCTabCtrl::applyColours()
{
    applyPalette(*this);
    applyPalette(*mTabBar);
    // Only the dialog's background shows around the tabs, as with the native control.
    mTabBar->setAutoFillBackground(false);
    mTabBar->update();
    update();
}
