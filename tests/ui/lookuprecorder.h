#pragma once

#include "ui/fileprobe.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

// Records the threads the file look-ups run on, and can hold the look-up of one path until
// released (a file on a mount that stopped answering, made to order). Create it on the GUI thread.
class LookUpRecorder
{
public:
    explicit LookUpRecorder(const QString& held = QString())
    {
        FileProbe::setLookUpHook([this, held](const QString& path) {
            {
                const QMutexLocker lock(&m_mutex);
                m_threads.append(QThread::currentThread());
            }
            // Held on the GUI thread, it would wait for ever: the test fails instead.
            if (!held.isEmpty() && path == held && QThread::currentThread() != m_creator) {
                m_entered.release();
                m_gate.acquire();
            }
        });
    }
    ~LookUpRecorder()
    {
        release();
        FileProbe::pool()->waitForDone();
        FileProbe::setLookUpHook({});
    }
    LookUpRecorder(const LookUpRecorder&) = delete;
    LookUpRecorder& operator=(const LookUpRecorder&) = delete;

    // Waits until the held look-up has begun; false at once when one ran on the GUI thread.
    bool waitHeld(int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (ranOn(m_creator))
                return false;
            if (m_entered.tryAcquire(1, 20))
                return true;
        }
        return false;
    }
    void release() { m_gate.release(1000); }
    // Some look-up ran, and none on the calling (GUI) thread.
    bool onlyOffTheGuiThread() const
    {
        const QMutexLocker lock(&m_mutex);
        return !m_threads.isEmpty() && !m_threads.contains(m_creator);
    }

private:
    bool ranOn(QThread* thread) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_threads.contains(thread);
    }

    QThread* const m_creator = QThread::currentThread();
    mutable QMutex m_mutex;
    QList<QThread*> m_threads;
    QSemaphore m_entered;
    QSemaphore m_gate;
};
