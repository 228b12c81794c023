#pragma once
#include "widgets/ovbasecontrol.h"

#include <QSlider>

// A horizontal slider on the dialog's background: the area around the channel takes the
// background colour, the channel and thumb are the style's own.
class OCSliderCtrl : public QSlider, public OvBaseControl
{
    Q_OBJECT
public:
    static constexpr int kPageStep = 8;

    explicit OCSliderCtrl(QWidget* parent = nullptr);
    ~OCSliderCtrl() override;

protected:
    void applyColours() override;
};
