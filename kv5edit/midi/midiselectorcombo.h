#pragma once
// The setup page's drop-down lists as the device manager's selectors. Setting a position
// from the program does not count as the user's choice: the page reacts to
// QComboBox::activated only.
#include "midi/midiselectors.h"

class QComboBox;

class ComboDeviceSelector final : public DeviceSelector
{
public:
    explicit ComboDeviceSelector(QComboBox& combo) : mCombo(combo) {}
    void clear() override;
    void addItem(const std::string& text) override;
    void setPosition(int position) override;
    [[nodiscard]] int position() const override;

private:
    QComboBox& mCombo;
};

// Fills the list with the channel entries of an input ("omni", "1".."16", "detect") or an
// output ("1".."16").
class ComboChannelSelector final : public ChannelSelector
{
public:
    ComboChannelSelector(QComboBox& combo, bool forInput);
    void setPosition(int position) override;
    [[nodiscard]] int position() const override;

private:
    QComboBox& mCombo;
};
