/*
 * Gives a line edit, a slider and a check box plain read and set calls. The value setters block
 * the widget's signals while they run, so that a value set by code does not reach the slots
 * connected to it as an edit.
 */
#include "sound/bindingadapters.h"

#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"

#include <QLineEdit>
#include <QSignalBlocker>

std::string LineEditText::text() const
{
    return mEdit.text().toStdString();
}

void LineEditText::setText(const std::string& text)
{
    const QSignalBlocker blocker(&mEdit);
    mEdit.setText(QString::fromStdString(text));
}

int SliderPosition::position() const
{
    return mSlider.value();
}

void SliderPosition::setPosition(int position)
{
    const QSignalBlocker blocker(&mSlider);
    mSlider.setValue(position);
}

bool CheckBoxState::isChecked() const
{
    return mBox.isChecked();
}

void CheckBoxState::setChecked(bool checked)
{
    const QSignalBlocker blocker(&mBox);
    mBox.setChecked(checked);
}

void CheckBoxState::setHighlight(bool on)
{
    mBox.setHighlight(on);
}
