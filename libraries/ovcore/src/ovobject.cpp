/*
 * Counts references inside the object: release deletes it when the count falls below one, unless a
 * release hook is set, whose return value then decides. Messages get the answer 0 by default.
 */
#include "ovcore/ovobject.h"

#include "ovcore/debug.h"

namespace Core {

Object::~Object()
{
    OV_ASSERT(mRefCounter == 0);
}

intptr_t Object::handleMessage(intptr_t /*user*/, intptr_t /*argument1*/, intptr_t /*argument2*/)
{
    return 0;
}

int Object::addRef()
{
    return mRefCounter.fetch_add(1) + 1;
}

int Object::release()
{
    int value = mRefCounter.fetch_sub(1) - 1;
    OV_ASSERT(value >= 0);
    bool destroy = mReleaseHook != nullptr ? mReleaseHook(this, value) : value < 1;
    if (destroy)
        delete this;
    return value;
}

} // namespace Core
