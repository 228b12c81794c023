#include "widgets/ocsliderctrl.h"

#include "widgets/controlregistry.h"

OCSliderCtrl::OCSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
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
