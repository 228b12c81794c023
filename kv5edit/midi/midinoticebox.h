#pragma once
// The MIDI transport's messages to the user, as message boxes over the main window.
#include "midi/midireceivers.h"

#include <functional>
#include <string>
#include <utility>

class QWidget;

class MidiNoticeBox final : public MidiNotice
{
public:
    // line shows a text in the window's notice line.
    explicit MidiNoticeBox(QWidget* parent, std::function<void(const std::string&)> line = {})
        : mParent(parent), mLine(std::move(line))
    {
    }
    void showOpenDeviceError() override;
    void showNotice(const std::string& text) override
    {
        if (mLine) {
            mLine(text);
        }
    }

private:
    QWidget* mParent;
    std::function<void(const std::string&)> mLine;
};
