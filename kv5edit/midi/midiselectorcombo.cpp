/*
 * Drives QComboBox lists through the selector interfaces. Each call that changes a list blocks the
 * combo's signals until it returns, and positions are read straight from the widget, so there is
 * no second copy to keep in step.
 */
#include "midi/midiselectorcombo.h"

#include <QComboBox>
#include <QSignalBlocker>

void ComboDeviceSelector::clear()
{
    const QSignalBlocker blocker(&mCombo);
    mCombo.clear();
}

void ComboDeviceSelector::addItem(const std::string& text)
{
    const QSignalBlocker blocker(&mCombo);
    // Qt selects the first entry added to an empty list, so a refilled list needs setPosition
    // afterwards, with -1 for no selection.
    mCombo.addItem(QString::fromStdString(text));
}

void ComboDeviceSelector::setPosition(int position)
{
    const QSignalBlocker blocker(&mCombo);
    mCombo.setCurrentIndex(position >= 0 && position < mCombo.count() ? position : -1);
}

int ComboDeviceSelector::position() const
{
    return mCombo.currentIndex();
}

ComboChannelSelector::ComboChannelSelector(QComboBox& combo, bool forInput)
    : mCombo(combo)
{
    const QSignalBlocker blocker(&mCombo);
    // Entries already in the widget would shift the positions.
    mCombo.clear();
    for (const std::string& entry : channelSelectorEntries(forInput)) {
        mCombo.addItem(QString::fromStdString(entry));
    }
}

void ComboChannelSelector::setPosition(int position)
{
    const QSignalBlocker blocker(&mCombo);
    mCombo.setCurrentIndex(position >= 0 && position < mCombo.count() ? position : -1);
}

int ComboChannelSelector::position() const
{
    return mCombo.currentIndex();
}
