#pragma once
// The routing of incoming short messages: each is filtered by the channel of its input
// port (with detect mode) and handed by its status byte to the notes, learn mode, the
// bypass option, the modulation wheel, the sound page or the outputs. Runs on the UI
// thread; receivers that are absent are skipped.
#include "midi/mididevicemanager.h"

class ControllerBypass;
class ControllerLearner;
class DlgBridge;
class MidiOutput;
class ModulationWheel;
class SoundPageLink;
class VelocityOverride;

class MidiRouter final : public IncomingMidiHandler
{
public:
    explicit MidiRouter(MidiOutput& outputs);

    void setDlgBridge(DlgBridge* bridge) { mBridge = bridge; }
    void setVelocityOverride(VelocityOverride* velocity) { mVelocity = velocity; }
    void setModulationWheel(ModulationWheel* wheel) { mWheel = wheel; }
    void setSoundPage(SoundPageLink* soundPage) { mSoundPage = soundPage; }
    void setControllerLearner(ControllerLearner* learner) { mLearner = learner; }
    void setControllerBypass(ControllerBypass* bypass) { mBypass = bypass; }

    void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber) override;

private:
    void routeSystem(int status, int portNumber);

    MidiOutput& mOutputs;
    DlgBridge* mBridge = nullptr;
    VelocityOverride* mVelocity = nullptr;
    ModulationWheel* mWheel = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    ControllerLearner* mLearner = nullptr;
    ControllerBypass* mBypass = nullptr;
};
