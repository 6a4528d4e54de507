// Elevation and restart of the real Nestrel through NestrelHelper.
#include "nestrelrun.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Where this test's temporary folders (and the programs staged there) live.
const QString kOwnTemp = QDir::tempPath() + "/" + QStringLiteral(TEST_NAME);

const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));

QStringList nestrelPids()
{
    return runningNestrelPids(kOwnTemp);
}

} // namespace

class TestRestart : public QObject
{
    Q_OBJECT

private:
    // Copies of the built programs in a folder of the test, so it decides what lies beside them.
    static QString stage(const TestEnv& env, const QStringList& programs)
    {
        const QString dir = env.root() + "/prog";
        QDir().mkpath(dir);
        for (const QString& name : programs)
            QFile::copy(binPath(name), dir + "/" + name);
        return dir;
    }

    // Elevation is only missing for an ordinary user: as root, run the program as nobody. It
    // exits or is asked to quit before it needs a display.
    static bool startAsOrdinaryUser(const TestEnv& env, NestrelRun& nestrel)
    {
        QStringList prefix;
        if (::geteuid() == 0) {
            if (!env.chownTree(65534, 65534))
                return false;
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        QProcessEnvironment penv = env.processEnvironment();
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        nestrel.setEnvironment(penv);
        return nestrel.start({}, prefix);
    }

private Q_SLOTS:
    void cleanup()
    {
        for (const QString& pid : nestrelPids())
            ::kill(pid.toInt(), SIGKILL);
    }

    void elevationWantedStartsHelperWith2AndExits254()
    {
        TestEnv env;
        const QString dir = stage(env, {"Nestrel"});
        QVERIFY(writeScript(dir + "/NestrelHelper", "printf '%s\\n' \"$@\" > \"$0.args\"\n"));
        QVERIFY(writeFile(env.dataDir() + "config.ini", "[%General]\nrun_as_admin=true\n"));

        NestrelRun nestrel(env, dir + "/Nestrel");
        QVERIFY(startAsOrdinaryUser(env, nestrel));
        QVERIFY(nestrel.waitForExit());
        QCOMPARE(nestrel.exitCode(), 254);
        QVERIFY(waitUntil([&] { return QFileInfo::exists(dir + "/NestrelHelper.args"); }));
        QCOMPARE(readAll(dir + "/NestrelHelper.args"), QByteArray("2\n"));
        QVERIFY(nestrel.log().contains("[app] admin need"));
    }

    void elevationWantedWithoutHelperRunsOn()
    {
        TestEnv env;
        const QString dir = stage(env, {"Nestrel"}); // no helper beside it
        QVERIFY(writeFile(env.dataDir() + "config.ini", "[%General]\nrun_as_admin=true\n"));
        NestrelRun nestrel(env, dir + "/Nestrel");
        QVERIFY(startAsOrdinaryUser(env, nestrel));
        QVERIFY(nestrel.waitForLog(kReady));
        QVERIFY(nestrel.log().contains("running unelevated"));
        QVERIFY(nestrel.isRunning());
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
    }

    void restartRequestStartsHelperWith1AndANewInstance()
    {
        TestEnv env;
        const QString dir = stage(env, {"Nestrel"});
        QFile::copy(binPath("NestrelHelper"), dir + "/NestrelHelper.real");
        QVERIFY(writeScript(dir + "/NestrelHelper",
                            "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                            "echo \"$NESTREL_RESTART_PID\" > \"$0.pid\"\n"
                            "exec \"$0.real\" \"$@\"\n"));
        NestrelRun old(env, dir + "/Nestrel");
        QProcessEnvironment penv = env.processEnvironment();
        penv.insert("NESTREL_TEST_RESTART_MS", "300");
        old.setEnvironment(penv);
        QVERIFY(old.start());
        const qint64 oldPid = old.pid();
        QVERIFY(old.waitForExit());
        QCOMPARE(old.exitCode(), 0);
        QCOMPARE(readAll(dir + "/NestrelHelper.args"), QByteArray("1\n"));
        QCOMPARE(readAll(dir + "/NestrelHelper.pid").trimmed(), QByteArray::number(oldPid));

        // The new instance comes up and stays (it is the only one now).
        QVERIFY(waitUntil([] { return nestrelPids().size() == 1; }, 8000));
        QVERIFY2(waitUntil([&] { return old.log().count("[main] ready") == 2; }, 12000),
                 qPrintable(old.log()));
        QTest::qWait(500);
        const QStringList pids = nestrelPids();
        QCOMPARE(pids.size(), 1);
        ::kill(pids.first().toInt(), SIGTERM);
        QVERIFY(waitUntil([] { return nestrelPids().isEmpty(); }));
    }

    void restartedInstanceWaitsForSlowPredecessor()
    {
        TestEnv env;
        const QString dir = stage(env, {"Nestrel", "NestrelHelper"});
        // The old instance, slow to shut down: a process of the same name that lingers.
        const QString oldDir = env.root() + "/old";
        QDir().mkpath(oldDir);
        QVERIFY(QFile::copy("/bin/sleep", oldDir + "/Nestrel"));
        QFile::setPermissions(oldDir + "/Nestrel", QFile::ReadOwner | QFile::ExeOwner);
        QProcess old;
        old.start(oldDir + "/Nestrel", {"4"});
        QVERIFY(old.waitForStarted());

        QProcess helper;
        QProcessEnvironment penv = env.processEnvironment();
        penv.insert("NESTREL_RESTART_PID", QString::number(old.processId()));
        helper.setProcessEnvironment(penv);
        helper.start(dir + "/NestrelHelper", {"1"});
        QVERIFY(helper.waitForFinished(5000));
        QCOMPARE(helper.exitCode(), 1);

        // Without the wait the new one would count two and give up; with it, it stays.
        QVERIFY(old.waitForFinished(8000));
        const QString logPath = env.tempDir() + "Nestrel.log";
        QVERIFY2(waitUntil([&] { return readAll(logPath).contains("[main] ready"); }, 12000),
                 readAll(logPath).constData());
        QTest::qWait(300);
        const QStringList pids = nestrelPids();
        QCOMPARE(pids.size(), 1);
        ::kill(pids.first().toInt(), SIGTERM);
        QVERIFY(waitUntil([] { return nestrelPids().isEmpty(); }));
    }
};

QTEST_GUILESS_MAIN(TestRestart)
#include "tst_restart.moc"
