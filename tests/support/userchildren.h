#pragma once

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

// This process's children that run as uid; with notYetStarted, only those that have not
// exec'd a program yet (they still run this test's own program).
QList<pid_t> childrenRunningAs(uint uid, bool notYetStarted = false);

// Whether no process pid exists any more (not even one waiting to be reaped).
bool isGone(pid_t pid);

// Kills this process's children that run as uid once afterMs pass: a wait on them that is not
// bounded then ends, and the test fails instead of hanging.
class Rescue
{
public:
    Rescue(uint uid, int afterMs);
    ~Rescue();
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;
    // Whether it had to kill anything.
    bool stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    bool m_rescued = false;
    std::thread m_thread;
};

// A write lease on a file of root's: until it is released, whoever opens the file waits (up to
// the kernel's lease-break time), as a child that does not get on.
class FileLease
{
public:
    explicit FileLease(const QString& path);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;
    bool isHeld() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
    void (*m_previous)(int) = nullptr;
};
