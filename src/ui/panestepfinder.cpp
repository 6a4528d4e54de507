#include "panestepfinder.h"

#include "content/panetext.h"
#include "disposablework.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One thread, kept while steps come: it keeps the fonts it has loaded (each thread has its own
// font cache), and steps are found one after the other anyway. The quit does not wait for a step:
// it stops at its next window of text, and the process ends before the fonts go.
QThreadPool* stepPool()
{
    static QThreadPool* pool = DisposableWork::newPool(1);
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
        // A step the quit cut short is no answer.
        if (generation != m_generation || DisposableWork::abandoned())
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
