#pragma once
// A wake-up from one thread to another on an eventfd: any thread signals it (a real-time one
// too: one non-blocking write, no lock), the woken side waits on fd() (poll, or the window's
// socket notifier) and drains it. Wakes that come before the drain count as one.
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

class WakeEvent
{
public:
    WakeEvent() : mFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeEvent()
    {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    [[nodiscard]] int fd() const { return mFd; }

    void signal() const
    {
        if (mFd >= 0) {
            const uint64_t one = 1;
            // A full counter means the other side has been woken already.
            const ssize_t written = ::write(mFd, &one, sizeof one);
            (void)written;
        }
    }

    void drain() const
    {
        if (mFd >= 0) {
            uint64_t count = 0;
            const ssize_t got = ::read(mFd, &count, sizeof count);
            (void)got;
        }
    }

private:
    int mFd;
};
