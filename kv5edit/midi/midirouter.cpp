#include "midi/midirouter.h"

#include "midi/midimessage.h"
#include "midi/midioutput.h"
#include "midi/midireceivers.h"
#include "ui/dlgbridge.h"

MidiRouter::MidiRouter(MidiOutput& outputs)
    : mOutputs(outputs)
{
}

void MidiRouter::dispatchIncoming(MidiPort& port, uint32_t message, int portNumber)
{
    const int status = statusOf(message);
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    const int data1 = data1Of(message);
    const int data2 = data2Of(message);

    if (kind == 0xF0) {
        routeSystem(status, portNumber);
        return;
    }
    // Channel pressure is not routed and takes no part in detecting the channel.
    if (kind == 0xD0) {
        return;
    }
    const bool accepted = port.channel() == MidiPort::kOmni || port.channel() == channel;
    if (!accepted && !port.detectChannel(channel)) {
        return;
    }

    bool changed = false;
    switch (kind) {
    case 0x80:
        if (mBridge != nullptr) {
            mBridge->noteOff(data1, data2, changed);
        }
        break;
    case 0x90:
        if (mBridge == nullptr) {
            break;
        }
        if (data2 == 0) {
            mBridge->noteOff(data1, 0, changed);
        } else {
            int velocity = data2;
            if (mVelocity != nullptr && mVelocity->useForMidiIn()) {
                velocity = mVelocity->velocity();
            }
            mBridge->noteOn(data1, velocity, changed);
        }
        break;
    case 0xA0:
        mOutputs.sendToOutputs(0xA0, data1, data2);
        break;
    case 0xB0:
        if (mLearner != nullptr && mLearner->learnControlChange(data1, data2)) {
            break;
        }
        if (mBypass != nullptr && mBypass->bypassMidiControllers()) {
            mOutputs.sendToOutputs(0xB0, data1, data2);
        } else if (data1 == 1) {
            if (mWheel != nullptr) {
                mWheel->setBoundedValue(data2);
            }
        } else if (mSoundPage != nullptr) {
            mSoundPage->onControllerIn(data1, data2);
        }
        break;
    case 0xC0:
        if (mSoundPage != nullptr) {
            mSoundPage->selectProgram(data1);
        }
        break;
    case 0xE0:
        mOutputs.sendToOutputs(0xE0, data1, data2);
        break;
    default:
        break;
    }
    if (changed && mBridge != nullptr) {
        mBridge->repaint();
    }
}

void MidiRouter::routeSystem(int status, int portNumber)
{
    if (status == 0xF8) {
        if (mSoundPage != nullptr) {
            mSoundPage->onClockIn(portNumber);
        }
    } else if (status == 0xFE) {
        mOutputs.sendToOutputs(0xFE, kNoDataByte, kNoDataByte);
    }
}
