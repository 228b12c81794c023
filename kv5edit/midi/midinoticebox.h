#pragma once
// The MIDI transport's messages to the user: a message box over the main window for a
// device the user has just picked, the notice line for everything else.
#include "midi/midireceivers.h"
#include "common/noticesink.h"

#include <string>

class QWidget;

class MidiNoticeBox final : public MidiNotice
{
public:
    // notices: the window's notice line, for what needs no answer.
    MidiNoticeBox(QWidget* parent, NoticeSink* notices) : mParent(parent), mNotices(notices) {}
    void showOpenDeviceError() override;
    void showNotice(const std::string& text) override
    {
        if (mNotices != nullptr)
            mNotices->showNotice(text);
    }
    void showNoticeAbout(const std::string& subject, const std::string& text) override
    {
        if (mNotices != nullptr)
            mNotices->showNoticeAbout(subject, text);
    }

private:
    QWidget* mParent;
    NoticeSink* mNotices;
};
