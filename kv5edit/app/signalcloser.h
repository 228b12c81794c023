#pragma once
// Turns SIGINT and SIGTERM into a close request on the UI thread, so that an interrupted
// editor closes like its close box (settings written, instrument silenced, ports closed),
// without a question, after ending a running firmware update cleanly.
#include <QObject>

class QSocketNotifier;

class SignalCloser : public QObject
{
    Q_OBJECT
public:
    explicit SignalCloser(QObject* parent = nullptr);
    ~SignalCloser() override;
    bool isInstalled() const { return mNotifier != nullptr; }

signals:
    void closeRequested();

private:
    void onReadable();
    QSocketNotifier* mNotifier = nullptr;
};
