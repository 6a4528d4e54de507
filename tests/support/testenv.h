#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// A fresh HOME with its XDG folders and a private runtime folder, set in this process's
// environment for the test's lifetime (and handed to child processes).
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString runtimeDir() const;
    QString configHome() const;

    // Where Nestrel puts its files under this environment (each ends with "/").
    QString dataDir() const;
    QString documentsDir() const;
    QString tempDir() const;

    QProcessEnvironment processEnvironment() const;

    // Hands the whole tree to another user (tests that run Nestrel unprivileged as root).
    bool chownTree(uint uid, uint gid) const;
    // Runs body in a forked child that cannot write what its user may not (as root: the tree is
    // handed to nobody, who runs it); the child's exit code is body's result, -1 on a failure to
    // run it. File permissions mean nothing to root, so such checks run this way.
    int runUnprivileged(const std::function<int()>& body) const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
};

// Path of a program built by this project (build/bin).
QString binPath(const QString& name);

// Waits, processing events, until cond holds or timeoutMs passes. The default bound is for what
// never comes when something is broken; a loaded machine can take seconds for what comes.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 15000);

// Counts the turns of a 10 ms timer from its making: what shows that the event loop kept turning
// while a test waited for work on a worker.
class TickCounter
{
public:
    TickCounter();
    // Also read from a worker that waits for the loop to turn.
    int ticks() const { return m_ticks.load(); }

private:
    QTimer m_timer;
    std::atomic<int> m_ticks {0};
};

// Holds a worker at one point of its work until the test lets it go on.
class WorkerGate
{
public:
    // On the worker: tells that it got here, then waits until open() or until the work is
    // cancelled (at most 30 s, so that a test that failed meanwhile does not hang).
    void pass(const std::atomic<bool>& cancelled);
    bool reached() const { return m_reached.load(); }
    void open() { m_open = true; }

private:
    std::atomic<bool> m_reached {false};
    std::atomic<bool> m_open {false};
};

// A hook for a worker that counts its steps: holds it at the given step in the gate.
std::function<void(int, const std::atomic<bool>&)> gateAt(const std::shared_ptr<WorkerGate>& gate,
                                                          int step);

QByteArray readAll(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);
// The permission bits of a file (set-id and sticky bits included); -1 when it cannot be read.
int fileMode(const QString& path);
// An executable shell script: "#!/bin/sh" and body.
bool writeScript(const QString& path, const QByteArray& body);
