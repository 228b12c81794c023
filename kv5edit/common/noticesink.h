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
};
