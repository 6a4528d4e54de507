#include "panestepfinder.h"

#include "content/panetext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One thread, kept while steps come: it keeps the fonts it has loaded (each thread has its own
// font cache), and steps are found one after the other anyway. A step still being found at quit
// is waited for while the fonts it lays out are still there.
QThreadPool* stepPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, p,
                         [p] { p->waitForDone(); });
        return p;
    }();
    return pool;
}

} // namespace

PaneStepFinder::PaneStepFinder(QObject* parent)
    : QObject(parent)
{ }

void PaneStepFinder::find(const QString& text, int blockStart, int from, const QFont& font,
                          qreal width, qreal height)
{
    if (m_busy)
        return;
    const quint64 generation = ++m_generation;
    setBusy(true);
    auto* watcher = new QFutureWatcher<Content::PaneStep>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, from] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        setBusy(false);
        const Content::PaneStep step = watcher->result();
        qDebug() << "[details]"
                 << "show more from" << from << "to" << step.end;
        Q_EMIT found(int(step.end), int(step.lineStart));
    });
    watcher->setFuture(QtConcurrent::run(stepPool(), [=] {
        return Content::paneStep(text, blockStart, from, font, width, height);
    }));
}

void PaneStepFinder::cancel()
{
    ++m_generation;
    setBusy(false);
}

void PaneStepFinder::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
