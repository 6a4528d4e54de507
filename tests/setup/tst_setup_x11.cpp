// The installed Nestrel runs: installed silently into the sandbox root, started from the install
// folder under X, it captures what another program copies.
#include "nestrelrun.h"
#include "setupsandbox.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestSetupX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedNestrelStartsAndCaptures()
    {
        SetupSandbox box;
        QCOMPARE(box.run(box.stageInstaller(), {"/S"}).exitCode, 0);

        NestrelRun nestrel(box.env(), box.installDir() + "Nestrel");
        QProcessEnvironment env = box.env().processEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        nestrel.setEnvironment(env);
        QVERIFY(nestrel.start());
        QVERIFY2(nestrel.waitForLog(QRegularExpression("startMonitor"), 20000),
                 nestrel.output().constData());

        QProcess source;
        source.start(binPath("nestrel_clipsource"), {"text", "installed and capturing"});
        QVERIFY(source.waitForStarted());
        // Reads every plain_text row from the sandbox's nestrel.db through the sqlite3 tool,
        // waiting up to 5 s; the trimmed output is compared as a whole, so a second row also fails
        // the match.
        const auto stored = [&] {
            QProcess sqlite;
            sqlite.start("sqlite3",
                         {box.env().dataDir() + "nestrel.db", "select plain_text from kx_table"});
            sqlite.waitForFinished(5000);
            return sqlite.readAllStandardOutput().trimmed();
        };
        // Polled for up to 10 s: capture happens after the source starts, so a single read could
        // come too early.
        QVERIFY(waitUntil([&] { return stored() == "installed and capturing"; }, 10000));
        source.kill();
        source.waitForFinished();
        // A clean stop is required too: terminate must succeed and the exit code must be 0.
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSetupX11)
#include "tst_setup_x11.moc"
