/*
 * Holds the selector lists in plain memory and builds the channel entries for both kinds of
 * channel selector. A position is either a valid index or -1, which is what lets currentText index
 * the list after testing only for a negative value.
 */
#include "midi/midiselectors.h"

void PlainDeviceSelector::clear()
{
    mItems.clear();
    // The old position would point past the emptied list.
    mPosition = -1;
}

void PlainDeviceSelector::addItem(const std::string& text)
{
    mItems.push_back(text);
}

void PlainDeviceSelector::setPosition(int position)
{
    // Like a drop-down list, a position outside the entries selects nothing.
    mPosition = position >= 0 && position < static_cast<int>(mItems.size()) ? position : -1;
}

std::string PlainDeviceSelector::currentText() const
{
    return mPosition < 0 ? std::string() : mItems[static_cast<size_t>(mPosition)];
}

std::vector<std::string> channelSelectorEntries(bool forInput)
{
    std::vector<std::string> entries;
    if (forInput) {
        entries.push_back("omni");
    }
    // An output has "1" at position 0; an input has "omni" there, "1" at 1 and "detect" at 17.
    for (int channel = 1; channel <= 16; ++channel) {
        entries.push_back(std::to_string(channel));
    }
    if (forInput) {
        entries.push_back("detect");
    }
    return entries;
}

PlainChannelSelector::PlainChannelSelector(bool forInput)
    : mItems(channelSelectorEntries(forInput))
{
}

void PlainChannelSelector::setPosition(int position)
{
    mPosition = position >= 0 && position < static_cast<int>(mItems.size()) ? position : -1;
}

std::string PlainChannelSelector::currentText() const
{
    return mPosition < 0 ? std::string() : mItems[static_cast<size_t>(mPosition)];
}
