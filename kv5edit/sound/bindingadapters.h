#pragma once
// The sound page's widgets as the controls a binding works with. Programmatic changes
// never come back as the user's: the adapters block the widgets' signals while they set.
#include "sound/bindingcontrols.h"

class OCheckBox;
class OCSliderCtrl;
class QLineEdit;

class LineEditText : public TextControl
{
public:
    explicit LineEditText(QLineEdit& edit) : mEdit(edit) {}
    [[nodiscard]] std::string text() const override;
    void setText(const std::string& text) override;

private:
    QLineEdit& mEdit;
};

class SliderPosition : public SliderControl
{
public:
    explicit SliderPosition(OCSliderCtrl& slider) : mSlider(slider) {}
    [[nodiscard]] int position() const override;
    void setPosition(int position) override;

private:
    OCSliderCtrl& mSlider;
};

class CheckBoxState : public CheckControl
{
public:
    explicit CheckBoxState(OCheckBox& box) : mBox(box) {}
    [[nodiscard]] bool isChecked() const override;
    void setChecked(bool checked) override;
    void setHighlight(bool on) override;

private:
    OCheckBox& mBox;
};
