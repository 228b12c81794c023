#pragma once
// Showing a value in a control without the control reporting it as the user's choice.
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

// Selects value in a combo box, or nothing when the list has no such item.
inline void showIndex(QComboBox& combo, int value)
{
    const QSignalBlocker blocker(&combo);
    combo.setCurrentIndex(value >= 0 && value < combo.count() ? value : -1);
}

inline void setCheckedQuietly(QCheckBox& box, bool checked)
{
    const QSignalBlocker blocker(&box);
    box.setChecked(checked);
}
