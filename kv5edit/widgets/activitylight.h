#pragma once
// A small round light in the window's colours that is lit for a tenth of a second whenever a
// message passes one of the editor's MIDI ports: the user sees at a glance that the keyboard
// reaches the editor and the editor reaches the instrument.
#include "midi/midiactivity.h"
#include "widgets/ovbasecontrol.h"

#include <QWidget>

class ActivityLight : public QWidget, public OvBaseControl
{
    Q_OBJECT
public:
    ActivityLight(MidiActivity::Port port, QWidget* parent = nullptr);
    ~ActivityLight() override;

    // Where the light reads its port's activity (none: it stays dark).
    void setActivity(const MidiActivity* activity);
    [[nodiscard]] bool isLit() const;
    // Repaints when the light went on or off since the last refresh.
    void refresh();

protected:
    void applyColours() override;
    void paintEvent(QPaintEvent* event) override;

private:
    MidiActivity::Port mPort;
    const MidiActivity* mActivity = nullptr;
    bool mShownLit = false;
};
