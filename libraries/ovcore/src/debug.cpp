#include "ovcore/debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Debug {

namespace {

constexpr int kPieceLength = 1023;

std::atomic<bool> sMute{false};

// Guards the hook and keeps pieces from different threads apart.
std::mutex& outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

OutputHook sHook = nullptr;
void* sHookUser = nullptr;

bool channelIsStandardError()
{
    return std::getenv("KV5EDIT_DEBUG") != nullptr;
}

void writeToChannel(const char* text)
{
    if (sHook != nullptr) {
        sHook(text, sHookUser);
        return;
    }
    if (channelIsStandardError()) {
        // Standard error is unbuffered: one call hands the piece to the system in one write.
        std::fwrite(text, 1, std::strlen(text), stderr);
    }
}

struct PrintTarget
{
    char* buffer;
};

// Hands each piece of the formatter on terminated, at most kPieceLength characters at a time.
void flushPiece(const char* text, int length, void* user)
{
    auto* target = static_cast<PrintTarget*>(user);
    if (text == target->buffer && length <= kPieceLength) {
        target->buffer[length] = '\0';
        output(target->buffer, false);
        return;
    }
    char piece[kPieceLength + 1];
    while (length > 0) {
        int n = length < kPieceLength ? length : kPieceLength;
        std::memcpy(piece, text, static_cast<size_t>(n));
        piece[n] = '\0';
        output(piece, false);
        text += n;
        length -= n;
    }
}

} // namespace

void output(const char* text, bool forced)
{
    if (text == nullptr || (!forced && sMute.load()))
        return;
    std::lock_guard lock(outputMutex());
    writeToChannel(text);
}

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printV(format, args);
    va_end(args);
}

void printV(const char* format, va_list args)
{
    char buffer[kPieceLength + 1];
    PrintTarget target{buffer};
    // One byte of the buffer stays free for the terminator of each piece.
    Core::TextSink sink(buffer, kPieceLength, &flushPiece, &target);
    Core::formatV(sink, format, args);
}

void setMute(bool mute)
{
    sMute.store(mute);
}

bool isMuted()
{
    return sMute.load();
}

void setOutputHook(OutputHook hook, void* user)
{
    std::lock_guard lock(outputMutex());
    sHook = hook;
    sHookUser = user;
}

void assertFailed(const char* expression, const char* file, int line)
{
    char text[kPieceLength + 1];
    Core::formatToBuffer(text, sizeof text, "Assertion failed \"%s\" in file %s at line %d\n",
                         expression, file, line);
    output(text, true);
    // The reason for the stop must be seen even when the debug channel goes elsewhere.
    bool wentToStandardError;
    {
        std::lock_guard lock(outputMutex());
        wentToStandardError = sHook == nullptr && channelIsStandardError();
    }
    if (!wentToStandardError)
        std::fwrite(text, 1, std::strlen(text), stderr);
    debugBreak();
}

void debugBreak()
{
    std::fflush(nullptr);
    std::abort();
}

} // namespace Debug
