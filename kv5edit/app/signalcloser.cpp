/*
 * Carries signals into Qt's event loop through a socket pair: onSignal writes a byte to one end,
 * mNotifier watches the other, and onReadable empties it and emits closeRequested. The pair is
 * process-wide, so one SignalCloser at a time owns it.
 */
#include "app/signalcloser.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The signal handler may only write to a descriptor; the notifier reads it on the UI thread.
int gSignalFds[2] = {-1, -1};

void onSignal(int signalNumber)
{
    char c = static_cast<char>(signalNumber);
    ssize_t ignored = ::write(gSignalFds[0], &c, 1);
    (void)ignored;
}
} // namespace

SignalCloser::SignalCloser(QObject* parent) : QObject(parent)
{
    if (gSignalFds[0] >= 0)
        return; // one per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    mNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &SignalCloser::onReadable);
}

SignalCloser::~SignalCloser()
{
    if (mNotifier == nullptr)
        return;
    struct sigaction action {};
    // The default action returns before the descriptors close, so later signals no longer reach
    // onSignal.
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    gSignalFds[0] = gSignalFds[1] = -1;
}

void SignalCloser::onReadable()
{
    char buffer[16];
    // Several waiting signals give one closeRequested; the socket is non-blocking, so the read
    // fails once it is empty and the loop ends.
    while (::read(gSignalFds[1], buffer, sizeof buffer) > 0) {
    }
    emit closeRequested();
}
