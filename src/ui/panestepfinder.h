#pragma once

#include <QFont>
#include <QObject>
#include <QString>

// Finds the details pane's next "Show more" step (Content::paneStep) on a thread of its own:
// laying a pane's height of text out to find where its lines wrap costs as much as showing it,
// and colour emoji cost dearly, so the window never waits on it. One step at a time: a find
// while one runs is ignored; an answer that cancel() or the finder's end overtook is dropped.
class PaneStepFinder : public QObject
{
    Q_OBJECT
    // True from find() until found() or cancel().
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PaneStepFinder(QObject* parent = nullptr);

    bool busy() const { return m_busy; }

    // Finds the step of text after from (see Content::paneStep); found() gives it.
    Q_INVOKABLE void find(const QString& text, int blockStart, int from, const QFont& font,
                          qreal width, qreal height);
    // Drops the answer of a find still running.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    // Where the text shown ends after the step, and where a block starts inside a paragraph (-1
    // for none).
    void found(int end, int lineStart);
    void busyChanged();

private:
    void setBusy(bool busy);

    quint64 m_generation = 0;
    bool m_busy = false;
};
