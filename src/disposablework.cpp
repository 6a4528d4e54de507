/*
 * Keeps the process-wide quit state for throwaway work: a flag abandon sets once, the pools whose
 * queues it clears, and locks that order file work against it. createFiles runs under the mutex
 * abandon takes to set the flag, so a creation either ends before the flag is set or sees it and
 * does nothing. keepFile counts its writes so finishKeptFiles can wait for them.
 */
#include "disposablework.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>

namespace DisposableWork {

namespace {

std::atomic<bool> g_abandoned {false};
// Held while files are created and while the quit closes their folder.
QMutex g_filesMutex;
QMutex g_poolsMutex;
// Counts the writes of files the user keeps under way.
QMutex g_keptMutex;
QWaitCondition g_keptDone;
int g_keptWriting = 0;

QList<QThreadPool*>& pools()
{
    static QList<QThreadPool*> list;
    return list;
}

} // namespace

QThreadPool* newPool(int maxThreads)
{
    // No parent: the application's end would join it.
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    track(pool);
    return pool;
}

void track(QThreadPool* pool)
{
    const QMutexLocker lock(&g_poolsMutex);
    pools().append(pool);
}

void abandon()
{
    {
        const QMutexLocker lock(&g_filesMutex);
        g_abandoned.store(true);
    }
    const QMutexLocker lock(&g_poolsMutex);
    for (QThreadPool* pool : std::as_const(pools()))
        pool->clear();
}

bool abandoned()
{
    // A relaxed load: running work polls it between steps, and the flag orders no other data.
    return g_abandoned.load(std::memory_order_relaxed);
}

bool running()
{
    const QMutexLocker lock(&g_poolsMutex);
    for (const QThreadPool* pool : std::as_const(pools())) {
        if (pool->activeThreadCount() > 0)
            return true;
    }
    return false;
}

QString createFiles(const std::function<QString()>& create)
{
    const QMutexLocker lock(&g_filesMutex);
    if (g_abandoned.load())
        return {};
    return create();
}

QString keepFile(const std::function<QString()>& write)
{
    {
        const QMutexLocker lock(&g_keptMutex);
        if (g_abandoned.load())
            return {};
        ++g_keptWriting;
    }
    const QString path = write();
    const QMutexLocker lock(&g_keptMutex);
    // Every waiter wakes on each finished write; finishKeptFiles rechecks the count in its loop,
    // so a wake while other writes remain only waits again.
    --g_keptWriting;
    g_keptDone.wakeAll();
    return path;
}

void finishKeptFiles()
{
    QMutexLocker lock(&g_keptMutex);
    while (g_keptWriting > 0)
        g_keptDone.wait(&g_keptMutex);
}

} // namespace DisposableWork
