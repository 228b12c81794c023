#pragma once
// The MIDI transport's messages to the user, as message boxes over the main window.
#include "midi/midireceivers.h"

class QWidget;

class MidiNoticeBox final : public MidiNotice
{
public:
    explicit MidiNoticeBox(QWidget* parent) : mParent(parent) {}
    void showOpenDeviceError() override;

private:
    QWidget* mParent;
};
