// The real Nestrel while another program (sqlite3) holds its database: the first hotkey shows the
// window at once, a pin and a delete neither freeze the window nor change anything half-way
// (the user is told that the history is busy), and a copy made meanwhile is stored once the
// lock is gone, also one made while the lock kept the start-up from reading the file. A data
// folder that cannot be written shows its history and stores copies once it can be written.

#include "mainwindowsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

// What a fault looks like: a window that waits for the lock is frozen for the five seconds of the
// busy timeout. A show is bounded below that; an edit is compared with a show and hide without
// it, measured in the same run, so a loaded machine's slow keys count on both sides. How fast
// the window answers is measured by the benchmarks.
constexpr int kAnswerMs = 4000;
constexpr int kFrozenMs = 3000;
const char kBusyLine[] = "history busy";
// A copy was read and waits for the database.
const char kQueuedLine[] = "capture queued";
// Copies are seen from here on.
const char kMonitorLine[] = "startMonitor";

// Puts text on the clipboard; xclip keeps owning it in the background.
bool copyWithXclip(const QString& text)
{
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard"});
    if (!xclip.waitForStarted())
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000);
}

// sqlite3 on the database as the program's user (files it makes stay usable by the program),
// holding it with the statements given until it is told to end.
bool startLocker(QProcess& locker, const QString& dbPath, const QString& statements)
{
    QStringList command = MainWindowSession::prefix();
    command << "sqlite3" << dbPath;
    locker.start(command.takeFirst(), command);
    if (!locker.waitForStarted())
        return false;
    locker.write(statements.toUtf8() + "\nSELECT 'locked';\n");
    return waitUntil([&] { return locker.readAllStandardOutput().contains("locked"); });
}

} // namespace

class TestLockedDbE2e : public QObject
{
    Q_OBJECT

private:
    // Shows the window with the hotkey; the time until it is visible, -1 when it never is.
    static qint64 timeToShow(MainWindowSession& s)
    {
        const int focused = s.focusCount();
        QElapsedTimer timer;
        timer.start();
        s.key("ctrl+shift+c");
        if (!s.waitVisible(true, 10000)) {
            qWarning() << "not shown";
            return -1;
        }
        const qint64 shown = timer.elapsed();
        // Keys before the program knows it has the focus are lost.
        if (!s.waitFocus(focused)) {
            qWarning().noquote() << "no focus; active:" << s.isActive()
                                 << s.run().log().right(1500);
            return -1;
        }
        return shown;
    }

    // Presses keys in the shown window, then Escape: the time until the window is hidden.
    static qint64 answerTime(MainWindowSession& s, const QString& keys)
    {
        if (!s.waitActive(15000))
            return -1;
        QElapsedTimer timer;
        timer.start();
        s.key(keys);
        s.key("Escape");
        if (!s.waitVisible(false, 10000))
            return -1;
        return timer.elapsed();
    }

    static constexpr qint64 kNoAnswer = -100000;
    // With the window shown: keys then Escape, less a plain Escape (the window shown again by the
    // hotkey between them); kNoAnswer when the window did not answer.
    static qint64 editOverPlainHide(MainWindowSession& s, const QString& keys)
    {
        const qint64 plain = answerTime(s, "");
        if (plain < 0 || timeToShow(s) < 0)
            return kNoAnswer;
        const qint64 edit = answerTime(s, keys);
        qInfo() << "plain hide" << plain << "ms, with" << keys << edit << "ms";
        return edit < 0 ? kNoAnswer : edit - plain;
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
        QVERIFY(startLocker(locker, env.dataDir() + "nestrel.db", begin));

        const qint64 shown = timeToShow(s);
        qInfo() << "first show during the lock took" << shown << "ms";
        QVERIFY(shown >= 0);
        QVERIFY2(shown < kAnswerMs, qPrintable(QString::number(shown)));

        // A pin, then a delete: each refused at once, and said so.
        const qint64 pin = editOverPlainHide(s, "p");
        qInfo() << "pin and hide took" << pin << "ms more than a plain hide";
        QVERIFY(pin != kNoAnswer);
        QVERIFY2(pin < kFrozenMs, qPrintable(QString::number(pin)));
        QVERIFY(s.waitLog(kBusyLine));
        QVERIFY(timeToShow(s) >= 0);
        const qint64 del = editOverPlainHide(s, "Delete");
        qInfo() << "delete and hide took" << del << "ms more than a plain hide";
        QVERIFY(del != kNoAnswer);
        QVERIFY2(del < kFrozenMs, qPrintable(QString::number(del)));
        QVERIFY(waitUntil([&] { return s.logCount(kBusyLine) == 2; }));

        // A copy during the lock: the window still answers once it has read the copy.
        const int queued = s.logCount(kQueuedLine);
        QVERIFY(copyWithXclip("four"));
        QVERIFY(waitUntil([&] { return s.logCount(kQueuedLine) == queued + 1; }));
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

    // Another program holds the database, readers shut out too, while Nestrel starts: the item
    // table cannot even be read. A copy made then is in the history once the lock ends.
    void copyDuringLockedStartIsStored()
    {
        TestEnv env;
        {
            MainWindowSession first(env);
            QVERIFY(first.start());
            QVERIFY(first.copyText("before"));
            QVERIFY(first.quitBySignal());
        }
        QProcess locker;
        QVERIFY(startLocker(locker, env.dataDir() + "nestrel.db",
                            "PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n"
                            "UPDATE kx_table SET selection = selection;"));

        // The log goes on from the first run.
        MainWindowSession s(env);
        const int monitors = s.logCount(kMonitorLine);
        QVERIFY(s.start());
        QVERIFY(s.waitLog("db is in use", 15000));
        QVERIFY(waitUntil([&] { return s.logCount("[main] ready") == 2; }, 15000));
        QVERIFY(waitUntil([&] { return s.logCount(kMonitorLine) > monitors; }, 15000));
        QVERIFY(copyWithXclip("while locked"));
        QVERIFY(waitUntil([&] { return s.logCount(kQueuedLine) == 2; }));

        // Exclusive locking mode holds the file until sqlite3 ends.
        locker.write("ROLLBACK;\n.quit\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(5000));
        QVERIFY(waitUntil([&] { return s.historyTexts().value(0) == "while locked"; }, 10000));
        QCOMPARE(s.historyTexts(), (QStringList {"while locked", "before"}));
        QCOMPARE(s.logCount("insert failed"), 0);
        QVERIFY(s.quitBySignal());
    }

    // A data folder that cannot be written is said to be so (not a lock of another program), the
    // window shows the history the file holds, and a copy is stored once it can be written.
    void readOnlyFolderShowsTheHistory()
    {
        TestEnv env;
        {
            MainWindowSession first(env);
            QVERIFY(first.start());
            for (const char* text : {"one", "two", "three"})
                QVERIFY(first.copyText(text));
            QVERIFY(first.quitBySignal());
        }
        const QByteArray folder = QFile::encodeName(env.dataDir());
        QVERIFY(::chmod(folder.constData(), 0500) == 0);

        MainWindowSession s(env);
        const int monitors = s.logCount(kMonitorLine);
        QVERIFY(s.start());
        QVERIFY(waitUntil([&] { return s.logCount("[main] ready") == 2; }, 15000));
        QVERIFY(waitUntil([&] { return s.logCount(kMonitorLine) > monitors; }, 15000));
        QCOMPARE(s.logCount("db is in use"), 0);
        const int queued = s.logCount(kQueuedLine);
        QVERIFY(copyWithXclip("copied meanwhile"));
        QVERIFY(waitUntil([&] { return s.logCount(kQueuedLine) == queued + 1; }));

        // The newest row is the newest one the file holds: Enter copies it back.
        QVERIFY(s.showByHotkey());
        s.key("Return");
        QVERIFY(s.waitVisible(false));
        QVERIFY(waitUntil([&] { return s.clipboardText() == "three"; }));

        QVERIFY(::chmod(folder.constData(), 0700) == 0);
        QVERIFY(waitUntil([&] { return s.historyTexts().value(0) == "copied meanwhile"; }, 10000));
        QCOMPARE(s.historyTexts(), (QStringList {"copied meanwhile", "three", "two", "one"}));
        QVERIFY(s.quitBySignal());
    }
};

QTEST_MAIN(TestLockedDbE2e)
#include "tst_locked_db_e2e.moc"
