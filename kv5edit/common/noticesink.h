#pragma once
// A short notice in the window, for what the user should know but need not answer (a file
// that is not a preset, a map that fits no firmware, a full recorder). No Qt: models and
// pages report through it; the main window shows it for a few seconds.
#include <string>

class NoticeSink
{
public:
    virtual ~NoticeSink() = default;
    virtual void showNotice(const std::string& text) = 0;
    // A notice about the state of one thing (a MIDI port's device): it gives way to a newer
    // notice about the same subject, shown or waiting, so that the line never tells a state
    // that has changed since.
    virtual void showNoticeAbout(const std::string& subject, const std::string& text)
    {
        (void)subject;
        showNotice(text);
    }
};
