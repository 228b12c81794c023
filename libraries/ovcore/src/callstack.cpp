/*
 * Keeps a linked stack of caller-owned entries and prints enter and leave lines for traced scopes.
 * push links an entry in at the top, pop accepts nothing but the current top, and a refused call
 * reports the problem through print and leaves the stack unchanged.
 */
#include "ovcore/callstack.h"

#include "ovcore/debug.h"

namespace Debug {

void CallStack::push(CallStackEntry& entry)
{
    if (entry.mpCallStack != nullptr) {
        print("ERROR %s - cStackEntry.mpCallStack is not NULL\n", "Debug::CallStack::push");
        return;
    }
    // Depth counts from zero at the bottom: the first entry gets 0, the next one 1.
    entry.mDepth = mpTop != nullptr ? mpTop->mDepth + 1 : 0;
    entry.mpCallStack = this;
    entry.mpNext = mpTop;
    mpTop = &entry;
}

void CallStack::pop(CallStackEntry* entry)
{
    if (entry == nullptr) {
        dump("CallStack::dump: illegal pop of NULL ptr");
        return;
    }
    if (entry != mpTop) {
        dump("CallStack::dump: illegal pop");
        print("try to pop: %s\n", entry->mName);
        return;
    }
    mpTop = entry->mpNext;
    // Clearing both links lets the same entry be pushed again, since push refuses one whose
    // mpCallStack is set.
    entry->mpNext = nullptr;
    entry->mpCallStack = nullptr;
}

void CallStack::dump(const char* title) const
{
    print("+CallStack::dump %s\n", title);
    for (const CallStackEntry* entry = mpTop; entry != nullptr; entry = entry->mpNext)
        print("    %s(%d): %s\n", entry->mFile, entry->mLine, entry->mName);
    print("-CallStack::dump\n");
}

TraceScope::TraceScope(const char* name, const void* pointer, bool enabled)
    : mName(name), mPointer(pointer), mEnabled(enabled)
{
    if (!mEnabled)
        return;
    if (mPointer != nullptr)
        print("+enter %s(%p)\n", mName, mPointer);
    else
        print("+enter %s\n", mName);
}

TraceScope::~TraceScope()
{
    if (!mEnabled)
        return;
    if (mPointer != nullptr)
        print("-leave %s(%p)\n", mName, mPointer);
    else
        print("-leave %s\n", mName);
}

} // namespace Debug
