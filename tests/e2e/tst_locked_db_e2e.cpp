// The real Nestrel while another program (sqlite3) holds its database: the first hotkey shows the
// window at once, a pin and a delete neither freeze the window nor change anything half-way
// (the user is told that the history is busy), and a copy made meanwhile is stored once the
// lock is gone.

#include "mainwindowsession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

// The window must answer within a fraction of a second; the bound leaves room for a loaded
// machine and still lies far below the five seconds that a wait for the lock takes.
constexpr int kAnswerMs = 1500;
const char kBusyLine[] = "history busy";

} // namespace

class TestLockedDbE2e : public QObject
{
    Q_OBJECT

private:
    // Shows the window with the hotkey; the time until it is visible, -1 when it never is.
    static qint64 timeToShow(MainWindowSession& s)
    {
        QElapsedTimer timer;
        timer.start();
        s.key("ctrl+shift+c");
        if (!s.waitVisible(true, 10000))
            return -1;
        return timer.elapsed();
    }

    // Presses keys in the shown window, then Escape: the time until the window is hidden.
    static qint64 answerTime(MainWindowSession& s, const QString& keys)
    {
        if (!s.waitActive())
            return -1;
        // The window manager's answer reaches the program a moment later; keys before it are
        // lost.
        QTest::qWait(300);
        QElapsedTimer timer;
        timer.start();
        s.key(keys);
        s.key("Escape");
        if (!s.waitVisible(false, 10000))
            return -1;
        return timer.elapsed();
    }

private Q_SLOTS:
    void windowAnswersWhileLocked_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::newRow("exclusive lock") << "BEGIN EXCLUSIVE;";
        QTest::newRow("write lock") << "BEGIN IMMEDIATE;";
    }

    void windowAnswersWhileLocked()
    {
        QFETCH(QString, begin);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        for (const char* text : {"one", "two", "three"})
            QVERIFY(s.copyText(text));

        // Another program holds the database; the window has not been shown yet.
        QProcess locker;
        locker.start("sqlite3", {env.dataDir() + "nestrel.db"});
        QVERIFY(locker.waitForStarted());
        locker.write(begin.toUtf8() + "\nSELECT 'locked';\n");
        QVERIFY(waitUntil([&] { return locker.readAllStandardOutput().contains("locked"); }));

        const qint64 shown = timeToShow(s);
        qInfo() << "first show during the lock took" << shown << "ms";
        QVERIFY(shown >= 0);
        QVERIFY2(shown < kAnswerMs, qPrintable(QString::number(shown)));

        // A pin, then a delete: each refused at once, and said so.
        const qint64 pin = answerTime(s, "p");
        qInfo() << "pin and hide took" << pin << "ms";
        QVERIFY(pin >= 0);
        QVERIFY2(pin < kAnswerMs, qPrintable(QString::number(pin)));
        QVERIFY(s.waitLog(kBusyLine));
        QVERIFY(timeToShow(s) >= 0);
        const qint64 del = answerTime(s, "Delete");
        qInfo() << "delete and hide took" << del << "ms";
        QVERIFY(del >= 0);
        QVERIFY2(del < kAnswerMs, qPrintable(QString::number(del)));
        QVERIFY(waitUntil([&] { return s.logCount(kBusyLine) == 2; }));

        // A copy during the lock: the window still answers.
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard"});
        QVERIFY(xclip.waitForStarted());
        xclip.write("four");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QVERIFY(s.waitLog("db locked by another program"));
        const qint64 again = timeToShow(s);
        QVERIFY(again >= 0);
        QVERIFY2(again < kAnswerMs, qPrintable(QString::number(again)));
        QVERIFY(answerTime(s, "") >= 0);

        locker.write("ROLLBACK;\n.quit\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(5000));

        // Nothing was changed by the refused edits; the copy is stored after the release.
        QVERIFY(waitUntil([&] { return s.historyTexts().value(0) == "four"; }, 10000));
        QCOMPARE(s.historyTexts(), (QStringList {"four", "three", "two", "one"}));
        QCOMPARE(s.pinTexts(), QStringList());

        // Once released, a pin and a delete are written at once.
        QVERIFY(s.showByHotkey());
        s.key("p");
        QVERIFY(waitUntil([&] { return s.pinTexts() == QStringList {"four"}; }));
        s.key("Down Delete");
        QVERIFY(waitUntil([&] { return s.historyTexts().size() == 3; }));
        QCOMPARE(s.historyTexts(), (QStringList {"four", "two", "one"}));
        QCOMPARE(s.logCount(kBusyLine), 2);
        QVERIFY(s.quitBySignal());
    }
};

QTEST_MAIN(TestLockedDbE2e)
#include "tst_locked_db_e2e.moc"
