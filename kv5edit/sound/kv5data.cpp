/*
 * Holds one program's parameters, reached through operator[], and tracks whether the program is
 * fully known, Controller3Mode aside. Parameters report to the program, which passes value changes
 * straight on to its listener but reports known changes only when the overall state flips. That
 * state is cached in mAllKnown, so initialize and assignment set it themselves.
 */
#include "sound/kv5data.h"

namespace {

constexpr int kFirstArrayParam = static_cast<int>(Param::Portamento);

} // namespace

KV5Data::KV5Data()
{
    initialize(nullptr);
}

KV5Data& KV5Data::operator=(const KV5Data& other)
{
    if (this == &other) {
        return *this;
    }
    mModified = other.mModified;
    for (int i = 0; i < kParamCount; ++i) {
        (*this)[static_cast<Param>(i)] = other[static_cast<Param>(i)];
    }
    mAllKnown = other.mAllKnown;
    return *this;
}

void KV5Data::initialize(ChangeListener* listener)
{
    mOscillatorMode.reset(this);
    mWaveform.reset(this);
    mNoteFlags.reset(this);
    mController3Mode.reset(this);
    for (ParamValue& p : mParams) {
        p.reset(this);
    }
    mAllKnown = false;
    mModified = false;
    mListener = listener;
}

ParamValue& KV5Data::operator[](Param p)
{
    return const_cast<ParamValue&>(static_cast<const KV5Data&>(*this)[p]);
}

const ParamValue& KV5Data::operator[](Param p) const
{
    switch (p) {
    case Param::OscillatorMode:
        return mOscillatorMode;
    case Param::Waveform:
        return mWaveform;
    case Param::NoteFlags:
        return mNoteFlags;
    case Param::Controller3Mode:
        return mController3Mode;
    default:
        // Portamento is 3, so the array index is p minus 3; ModWheelMode, 25, lands on 22, the
        // last slot.
        return mParams.at(static_cast<size_t>(static_cast<int>(p) - kFirstArrayParam));
    }
}

bool KV5Data::isAllKnown() const
{
    for (int i = 0; i < kParamCount; ++i) {
        const auto p = static_cast<Param>(i);
        if (p != Param::Controller3Mode && !(*this)[p].isKnown()) {
            return false;
        }
    }
    return true;
}

bool KV5Data::isAnyKnown() const
{
    for (int i = 0; i < kParamCount; ++i) {
        const auto p = static_cast<Param>(i);
        if (p != Param::Controller3Mode && (*this)[p].isKnown()) {
            return true;
        }
    }
    return false;
}

bool KV5Data::isDrumMode(int firmwareType) const
{
    if (firmwareType < 1 || firmwareType > 3) {
        return false;
    }
    // The known checks matter: an initialized, unknown controller 3 mode holds 255, whose lowest
    // bit is set and would pass for drum mode.
    return mController3Mode.isKnown() && mWaveform.isKnown() && mWaveform.value() == 0 &&
           (mController3Mode.value() & 1) != 0;
}

void KV5Data::onKnownChanged(const void*, bool known)
{
    // A parameter changing towards the state already cached cannot flip it, so the scan is
    // skipped. Otherwise the scan decides: with two unknown, learning one leaves the result false.
    if (known == mAllKnown) {
        return;
    }
    const bool allKnown = isAllKnown();
    if (allKnown == mAllKnown) {
        return;
    }
    mAllKnown = allKnown;
    if (mListener) {
        mListener->onKnownChanged(this, allKnown);
    }
}

void KV5Data::onValueChanged(const ParamValue& source)
{
    if (mListener) {
        mListener->onValueChanged(source);
    }
}
