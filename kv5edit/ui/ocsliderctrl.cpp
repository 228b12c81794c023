/*
 * A horizontal slider that stays in the control registry from construction to destruction and
 * repaints when its colours are applied.
 */
#include "ui/ocsliderctrl.h"

#include "ui/controlregistry.h"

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
