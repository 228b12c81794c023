/*
 * Installs itself as the debug output hook for its lifetime and stores a copy of each piece under
 * a mutex, so output may arrive from other threads. The destructor clears the hook instead of
 * restoring an earlier one, so captures must not overlap.
 */
#pragma once
// Collects the debug output of a test piece by piece.
#include "ovcore/debug.h"

#include <mutex>
#include <string>
#include <vector>

class DebugCapture
{
public:
    DebugCapture() { Debug::setOutputHook(&DebugCapture::append, this); }
    ~DebugCapture() { Debug::setOutputHook(nullptr, nullptr); }
    // The hook holds this object's address, so a copy would not receive output.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> pieces() const
    {
        std::lock_guard lock(mMutex);
        return mPieces;
    }
    std::string text() const
    {
        std::string all;
        // Iterates over a copy taken under the lock; locking here as well would deadlock, since
        // the mutex is not recursive.
        for (const std::string& piece : pieces())
            all += piece;
        return all;
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mPieces.clear();
    }

private:
    static void append(const char* text, void* user)
    {
        auto* self = static_cast<DebugCapture*>(user);
        std::lock_guard lock(self->mMutex);
        self->mPieces.emplace_back(text);
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mPieces;
};
