#pragma once
// The setup page's drop-down lists as the device manager sees them. Positions count from 0;
// -1 is "no selection".
#include <string>
#include <vector>

class DeviceSelector
{
public:
    virtual ~DeviceSelector() = default;
    virtual void clear() = 0;
    virtual void addItem(const std::string& text) = 0;
    virtual void setPosition(int position) = 0;
    [[nodiscard]] virtual int position() const = 0;
};

// Holds fixed entries: "1".."16" for an output; "omni", "1".."16", "detect" for an input.
class ChannelSelector
{
public:
    virtual ~ChannelSelector() = default;
    virtual void setPosition(int position) = 0;
    [[nodiscard]] virtual int position() const = 0;
};

// In-memory lists, for tests and for a window without a setup page.
class PlainDeviceSelector final : public DeviceSelector
{
public:
    void clear() override;
    void addItem(const std::string& text) override;
    void setPosition(int position) override;
    [[nodiscard]] int position() const override { return mPosition; }

    [[nodiscard]] const std::vector<std::string>& items() const { return mItems; }
    // The text at the current position; empty with no selection.
    [[nodiscard]] std::string currentText() const;

private:
    std::vector<std::string> mItems;
    int mPosition = -1;
};

class PlainChannelSelector final : public ChannelSelector
{
public:
    explicit PlainChannelSelector(bool forInput);
    void setPosition(int position) override;
    [[nodiscard]] int position() const override { return mPosition; }

    [[nodiscard]] const std::vector<std::string>& items() const { return mItems; }
    [[nodiscard]] std::string currentText() const;

private:
    std::vector<std::string> mItems;
    int mPosition = -1;
};

// The entries of a channel selector, in position order.
[[nodiscard]] std::vector<std::string> channelSelectorEntries(bool forInput);
