#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TestEnv;

// The preview program as Nestrel sees it: a copy-data channel "OcellusWindowClass" of this user,
// served on a thread of its own (Nestrel's calls block the thread that makes them).
class FakeOcellus : public QThread
{
public:
    struct Call
    {
        quint64 command;
        QByteArray payload;
    };

    explicit FakeOcellus(bool visible = false);
    ~FakeOcellus() override;

    // Starts serving; false when the channel cannot be served.
    bool listen();
    void setVisible(bool visible) { m_visible = visible; }
    QList<Call> calls() const;
    QList<quint64> commands() const;
    // The path of an open command: UTF-16LE up to the terminating zero.
    static QString pathOf(const QByteArray& payload);

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    std::atomic_bool m_visible;
    QSemaphore m_ready;
    bool m_listening = false;
};

// A peer that takes the connection and never answers.
class SilentOcellus
{
public:
    SilentOcellus();
    ~SilentOcellus();
    bool listen();

private:
    class QLocalServer* m_server;
};

// Runs `run` under Nestrel's application object with its settings (no log file), in a fresh test
// home, without a session bus (revealing falls back to opening the folder).
int execUnderNestrelApp(char* argv0, const std::function<int(const TestEnv&)>& run);

// Runs a test object under Nestrel's application object, as execUnderNestrelApp does.
int execHubTest(int argc, char** argv,
                const std::function<std::unique_ptr<QObject>(const TestEnv&)>& make);
