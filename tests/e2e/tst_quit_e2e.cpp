// The real Nestrel quits at once while work whose result goes away with it still runs: an image
// copied back from the window or pasted, whose worker never ends (a test hook holds it, as a
// thread stuck in a file system call or in a photo's long encode). What the user copied last is
// stored, the database is whole and the temp folder is removed.
#include "mainwindowsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <memory>

namespace {

// A quit takes well under a second; the margin is for a loaded machine. A quit that waits for
// the held worker never ends.
constexpr int kQuitMs = 10000;

} // namespace

class TestQuitE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("NESTREL_TEST_HOLD_IMAGE_CONTENT", "1"); }

    void cleanup() { qunsetenv("NESTREL_TEST_HOLD_IMAGE_CONTENT"); }

    void quitLeavesImageWorkBehind_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("byTray");
        QTest::newRow("copy back, SIGTERM") << "space" << false;
        QTest::newRow("copy back, tray's Quit") << "space" << true;
        QTest::newRow("direct paste, SIGTERM") << "Return" << false;
    }

    void quitLeavesImageWorkBehind()
    {
        QFETCH(QString, action);
        QFETCH(bool, byTray);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = env.root() + "/small.png";
        QVERIFY(image.save(path));
        QVERIFY(s.copyFromSource({"imagefile", path}));

        // The image row is the newest: its content is made on a worker, which holds.
        QVERIFY(s.showByHotkey());
        s.key(action);
        QVERIFY2(s.waitLog("image content held"), qPrintable(s.run().log().right(2000)));

        // Copied while the worker holds, and read just before the quit.
        const int captures = s.logCount("capture queued");
        QVERIFY(s.startSource({"text", "copied last"}));
        QVERIFY(waitUntil([&] { return s.logCount("capture queued") > captures; }));

        QElapsedTimer quitTime;
        if (byTray) {
            QVERIFY(s.openTrayMenu());
            quitTime.start();
            s.key("Up Return");
            QVERIFY2(s.run().waitForExit(kQuitMs), qPrintable(s.run().log().right(2000)));
        } else {
            quitTime.start();
            QVERIFY2(s.run().terminate(kQuitMs), qPrintable(s.run().log().right(2000)));
        }
        qInfo() << "quit took" << quitTime.elapsed() << "ms";
        QCOMPARE(s.run().exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.run().exitCode(), 0);

        QCOMPARE(itemDbQuery(env, "pragma integrity_check"), QStringList({"ok"}));
        QCOMPARE(s.historyTexts().value(0), QString("copied last"));
        QCOMPARE(itemDbQuery(env, "select count(*) from kx_table where display_type = 3"),
                 QStringList({"1"}));
        // Only the log is left of the temp folder.
        QVERIFY(s.run().log().contains("rm temp folder true"));
        const QStringList left
            = QDir(env.tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& name : left)
            QVERIFY2(name.endsWith(".log"), qPrintable(name));
    }
};

QTEST_MAIN(TestQuitE2e)
#include "tst_quit_e2e.moc"
