#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C) into a Qt signal on the thread that
// created the watcher, so the program can shut down in order instead of dying mid-write.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* m_notifier = nullptr;
};

// A background program whose terminal or log pipe went away must not die on its next write.
void ignoreBrokenPipe();

} // namespace platform
