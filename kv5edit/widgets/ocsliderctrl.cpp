#include "widgets/ocsliderctrl.h"

#include "widgets/controlregistry.h"

OCSliderCtrl::OCSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // From the keyboard: the arrows move by one, Page Up and Page Down by eight.
    setSingleStep(1);
    setPageStep(kPageStep);
    ControlRegistry::instance().registerControl(this, this);
}

OCSliderCtrl::~OCSliderCtrl()
{
    ControlRegistry::instance().unregisterControl(this);
}

void OCSliderCtrl::applyColours()
{
    applyPalette(*this);
    update();
}
