#pragma once
// The routing of incoming short messages: each is filtered by the channel of its input
// port (with detect mode) and handed by its status byte to the notes, learn mode, the
// bypass option, the modulation wheel, the sound page or the outputs. Runs on the UI
// thread; receivers that are absent are skipped.
//
// Where a real-time lane runs, it has already filtered the message and put what passes
// straight through (notes, pressure, pitch bend, active sensing, the followed clock) on the
// outputs in the cycle it arrived in; here the window then only follows: keys, held notes,
// recorder, the detected channel. Controllers and program changes are handled here either
// way.
#include "midi/mididevicemanager.h"

#include <array>
#include <bitset>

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

    void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber,
                          const IncomingContext& context) override;
    void dispatchIncoming(MidiPort& port, uint32_t message, int portNumber)
    {
        dispatchIncoming(port, message, portNumber, IncomingContext{});
    }
    void inputClosed(int portNumber) override;

private:
    void routeSystem(int status, int portNumber, bool laneRouted);
    void routeNote(int kind, int note, int velocity, int portNumber,
                   const IncomingContext& context, bool& changed);

    MidiOutput& mOutputs;
    DlgBridge* mBridge = nullptr;
    VelocityOverride* mVelocity = nullptr;
    ModulationWheel* mWheel = nullptr;
    SoundPageLink* mSoundPage = nullptr;
    ControllerLearner* mLearner = nullptr;
    ControllerBypass* mBypass = nullptr;
    // The notes each input started that still sound, so that they end when it closes.
    std::array<std::bitset<128>, 2> mSounding{};
};
