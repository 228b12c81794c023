#pragma once
#include "widgets/ovbasecontrol.h"

#include <QTabWidget>

class QPainter;

// The tab control in the dialog's colours. With owner-drawn tabs each tab is filled with the
// background colour and labelled in the text colours, centred on a base line 2 pixels above
// its bottom edge; the style still draws the tab's outline, which marks the selected tab.
class OCTabCtrl : public QTabWidget, public OvBaseControl
{
    Q_OBJECT
public:
    explicit OCTabCtrl(QWidget* parent = nullptr);
    ~OCTabCtrl() override;

    void setOwnerDrawnTabs(bool ownerDrawn);
    [[nodiscard]] bool ownerDrawnTabs() const { return mOwnerDrawn; }
    // The page area below the tabs, in the control's coordinates.
    [[nodiscard]] QRect displayArea() const;
    // Draws the label of one tab into its rectangle (tab bar coordinates).
    void drawTab(QPainter& painter, int index, const QRect& rect) const;

protected:
    void applyColours() override;

private:
    class TabBar;
    TabBar* mTabBar;
    bool mOwnerDrawn = false;
};
