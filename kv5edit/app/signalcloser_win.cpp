#include "app/signalcloser.h"

// Windows sends a window program no SIGINT or SIGTERM: logging off or shutting down reaches
// the editor as a close of its window, which it handles as its close box. Nothing to install.
SignalCloser::SignalCloser(QObject* parent) : QObject(parent) {}

SignalCloser::~SignalCloser() = default;

void SignalCloser::onReadable() {}
