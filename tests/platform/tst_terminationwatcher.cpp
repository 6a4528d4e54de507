// SIGTERM, SIGINT and SIGHUP become one Qt signal each; the handler leaves errno alone, since it
// may interrupt any code between a failing call and its errno check.
#include "common/platform/terminationwatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

using platform::TerminationWatcher;

class TstTerminationWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalsBecomeQtSignals_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalsBecomeQtSignals()
    {
        QFETCH(int, signo);
        TerminationWatcher watcher;
        QVERIFY(watcher.isActive());
        QSignalSpy spy(&watcher, &TerminationWatcher::terminationRequested);
        QCOMPARE(::raise(signo), 0);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.first().first().toInt(), signo);
    }

    // Signals that nobody reads fill the channel until the handler's write fails; errno must
    // still be what the interrupted code left there.
    void handlerKeepsErrno()
    {
        TerminationWatcher watcher;
        QVERIFY(watcher.isActive());
        for (int i = 0; i < 200000; ++i) {
            errno = EDOM;
            ::raise(SIGTERM);
            if (errno != EDOM)
                QFAIL(qPrintable(
                    QStringLiteral("errno changed after %1 signals: %2").arg(i + 1).arg(errno)));
        }
    }
};

QTEST_GUILESS_MAIN(TstTerminationWatcher)
#include "tst_terminationwatcher.moc"
