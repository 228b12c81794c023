/*
 * Keeps one parameter's value and known flag and tells the owning program, if there is one, about
 * changes. Both fields are updated before the owner is called.
 */
#include "sound/paramvalue.h"

#include "sound/kv5data.h"

ParamValue& ParamValue::operator=(const ParamValue& other)
{
    mKnown = other.mKnown;
    mValue = other.mValue;
    return *this;
}

void ParamValue::reset(KV5Data* owner)
{
    mOwner = owner;
    mKnown = false;
    mValue = 255;
}

bool ParamValue::set(uint8_t v)
{
    const bool changed = v != mValue;
    mValue = v;
    // An unknown parameter holding 255 that is set to 255 returns false yet still notifies.
    bool notify = changed;
    if (!mKnown) {
        mKnown = true;
        if (mOwner) {
            mOwner->onKnownChanged(this, true);
        }
        notify = true;
    }
    if (notify && mOwner) {
        mOwner->markModified();
        mOwner->onValueChanged(*this);
    }
    return changed;
}

void ParamValue::clear()
{
    if (!mKnown) {
        return;
    }
    mValue = 0;
    mKnown = false;
    if (mOwner) {
        mOwner->onKnownChanged(this, false);
        mOwner->markModified();
    }
}
