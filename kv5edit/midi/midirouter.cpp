/*
 * Sorts incoming short messages by status byte. System messages leave first, the channel filter
 * comes next, and the rest go by kind to the notes, the learner, the wheel, the sound page or the
 * outputs. routeNote records in mSounding what inputs 1 and 2 hold down, and inputClosed uses that
 * record to end the notes. What a real-time lane has already sent on is not sent a second time.
 */
#include "midi/midirouter.h"

#include "midi/midimessage.h"
#include "midi/midioutput.h"
#include "midi/midireceivers.h"
#include "midi/dlgbridge.h"

MidiRouter::MidiRouter(MidiOutput& outputs)
    : mOutputs(outputs)
{
}

void MidiRouter::dispatchIncoming(MidiPort& port, uint32_t message, int portNumber,
                                  const IncomingContext& context)
{
    const int status = statusOf(message);
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    const int data1 = data1Of(message);
    const int data2 = data2Of(message);
    const bool laneRouted = (context.laneFlags & LaneReport::kRouted) != 0;

    // Must come before the channel filter: here the low four bits belong to the status, so a clock
    // byte 0xF8 would otherwise pass for channel 8.
    if (kind == 0xF0) {
        routeSystem(status, portNumber, laneRouted);
        return;
    }
    // Channel pressure is not routed and takes no part in detecting the channel.
    if (kind == 0xD0) {
        return;
    }
    if (laneRouted) {
        // The lane decided on the channel; the port shows a channel it detected.
        if ((context.laneFlags & LaneReport::kAccepted) == 0) {
            return;
        }
        if ((context.laneFlags & LaneReport::kDetected) != 0) {
            port.detectChannel(channel);
        }
    } else {
        const bool accepted = port.channel() == MidiPort::kOmni || port.channel() == channel;
        // With the port on channel 3, a message on 5 is dropped. In detect mode the port adopts 5
        // and this same message is still routed.
        if (!accepted && !port.detectChannel(channel)) {
            return;
        }
    }

    bool changed = false;
    switch (kind) {
    case 0x80:
    case 0x90:
        routeNote(kind, data1, data2, portNumber, context, changed);
        break;
    case 0xA0:
        // The lane has already put it on the outputs; sending it here too would double it.
        if (!laneRouted) {
            mOutputs.sendToOutputs(0xA0, data1, data2);
        }
        break;
    case 0xB0:
        // Learn mode is asked first, so it can take a controller even while the bypass is on.
        if (mLearner != nullptr && mLearner->learnControlChange(data1, data2)) {
            break;
        }
        if (mBypass != nullptr && mBypass->bypassMidiControllers()) {
            mOutputs.sendToOutputs(0xB0, data1, data2);
        } else if (data1 == 1) {
            // Controller 1 ends here even without a wheel; the sound page does not get it.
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
        if (!laneRouted) {
            mOutputs.sendToOutputs(0xE0, data1, data2);
        }
        break;
    default:
        break;
    }
    if (changed && mBridge != nullptr) {
        mBridge->repaint();
    }
}

void MidiRouter::routeNote(int kind, int note, int velocity, int portNumber,
                           const IncomingContext& context, bool& changed)
{
    // A note-on with velocity 0 is a note-off in MIDI: 0x90, 60, 0 releases note 60.
    const bool on = kind == 0x90 && velocity != 0;
    if (portNumber == 1 || portNumber == 2) {
        // Recorded ahead of the returns below, so notes are tracked even with no bridge set. Port
        // 1 uses index 0.
        mSounding[static_cast<size_t>(portNumber - 1)].set(static_cast<size_t>(note), on);
    }
    if (mBridge == nullptr) {
        return;
    }
    if ((context.laneFlags & LaneReport::kRouted) != 0) {
        // Played already, with the velocity that went out; a note-on the lane held back
        // (the note was sounding) changes nothing here either.
        if ((context.laneFlags & LaneReport::kPlayed) != 0) {
            mBridge->notePlayed(on, note, velocity, context.microseconds, changed);
        }
        return;
    }
    if (!on) {
        // Only a real 0x80 carries a release velocity; the note-on form passes 0.
        mBridge->noteOff(note, kind == 0x80 ? velocity : 0, changed);
        return;
    }
    if (mVelocity != nullptr && mVelocity->useForMidiIn()) {
        velocity = mVelocity->velocity();
    }
    mBridge->noteOn(note, velocity, changed);
}

void MidiRouter::inputClosed(int portNumber)
{
    if (portNumber < 1 || portNumber > 2 || mBridge == nullptr) {
        return;
    }
    std::bitset<128>& sounding = mSounding[static_cast<size_t>(portNumber - 1)];
    bool changed = false;
    for (int note = 0; note < 128; ++note) {
        if (sounding.test(static_cast<size_t>(note))) {
            // A fresh flag for each note, merged below, keeps one key's result apart from the next
            // and lets a single repaint cover them all.
            bool keyChanged = false;
            mBridge->noteOff(note, 0, keyChanged);
            changed = changed || keyChanged;
        }
    }
    // Emptied so that closing the input again releases nothing twice.
    sounding.reset();
    if (changed) {
        mBridge->repaint();
    }
}

void MidiRouter::routeSystem(int status, int portNumber, bool laneRouted)
{
    if (status == 0xF8) {
        if (mSoundPage != nullptr) {
            mSoundPage->onClockIn(portNumber);
        }
    } else if (status == 0xFE && !laneRouted) {
        // Active sensing is a single byte, hence no data bytes. System messages other than this
        // and the clock are dropped.
        mOutputs.sendToOutputs(0xFE, kNoDataByte, kNoDataByte);
    }
}
