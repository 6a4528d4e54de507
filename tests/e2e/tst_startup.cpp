// The real Nestrel under Xvfb: folders, log file, single instance, teardown, elevation and
// restart through the helper.
#include "nestrelrun.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where this test's temporary folders (and the programs staged there) live.
const QString kOwnTemp = QDir::tempPath() + "/" + QStringLiteral(TEST_NAME);

// Matches a log line that opens with a bracketed timestamp (four-digit year, two-digit month, day,
// hour, minute and second, then three-digit milliseconds) followed by two spaces; only such lines
// count toward the stamped total below.
const QRegularExpression
    kLogLine(QStringLiteral(R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\]  )"));
const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));

// Uses lstat, so a symlink is reported as the link itself and not its target; if lstat fails, the
// zeroed struct comes back and the S_ISDIR and S_ISREG checks fail.
struct stat statOf(const QString& path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool hasVisibleWindow(const QString& title)
{
    return !visibleWindowId(title).isEmpty();
}

// Only processes that runningNestrelPids ties to kOwnTemp, the folder this test stages its
// programs in, are returned, so cleanup leaves other instances alone.
QStringList ownNestrelPids()
{
    return runningNestrelPids(kOwnTemp);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after each test function; SIGKILL ends an instance even if it is stuck.
    void cleanup()
    {
        // No instance may outlive its test: the single-instance check is per user.
        for (const QString& pid : ownNestrelPids())
            ::kill(pid.toInt(), SIGKILL);
    }

    void firstStartCreatesFoldersAndLog()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY2(nestrel.waitForLog(kReady), qPrintable(nestrel.output()));

        QVERIFY(QFileInfo(env.dataDir()).isDir());
        QVERIFY(QFileInfo(env.documentsDir()).isDir());
        // The temp folder must be a real directory, not a link, with mode exactly 0700 and owned
        // by the effective user; masking with 07777 keeps the setuid, setgid and sticky bits, so
        // these must be clear too.
        const struct stat st = statOf(env.tempDir());
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, 0700u);
        QCOMPARE(st.st_uid, ::geteuid());

        const QStringList lines = nestrel.log().split('\n');
        int stamped = 0;
        for (const QString& line : lines) {
            if (kLogLine.match(line).hasMatch())
                ++stamped;
        }
        // Eight is a lower bound on stamped lines, not an exact count, so extra startup lines do
        // not break the test.
        QVERIFY2(stamped >= 8, qPrintable(nestrel.log()));
        for (const char* expected : {"[app] ini", "[app] temp path", "privilege", "log: \""}) {
            QVERIFY2(nestrel.log().contains(QLatin1String(expected)), expected);
        }
        // The update checker is made during initialisation, not at its first use.
        const qsizetype updater = nestrel.log().indexOf("[app] module: updater AppUpdater(");
        // Requiring an index above 0 rejects the -1 of a missing line; a real match cannot be at
        // 0, because each line starts with its timestamp.
        QVERIFY2(updater > 0, qPrintable(nestrel.log()));
        // The updater line must come before the temp path line.
        QVERIFY(updater < nestrel.log().indexOf("[app] temp path"));

        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(nestrel.exitCode(), 0);
    }

    // The data folder holds the history and the settings with the search history: only the user
    // reads them, also where an older install left them readable by everyone.
    void dataFolderIsPrivate_data()
    {
        QTest::addColumn<bool>("olderInstall");
        QTest::newRow("first start") << false;
        QTest::newRow("older install") << true;
    }
    void dataFolderIsPrivate()
    {
        QFETCH(bool, olderInstall);
        TestEnv env;
        const QString config = env.dataDir() + "config.ini";
        // With umask 022, files the program creates default to readable by everyone, so the later
        // mode checks show that the program itself restricts them.
        const mode_t old = ::umask(022);
        if (olderInstall) {
            QVERIFY(writeFile(config, "[stack]\ndv_pos=1\n"));
            QVERIFY(::chmod(QFile::encodeName(config).constData(), 0644) == 0);
            QVERIFY(::chmod(QFile::encodeName(env.dataDir()).constData(), 0755) == 0);
        }
        NestrelRun nestrel(env);
        // The result is kept and the umask restored before QVERIFY, because a failing QVERIFY
        // returns at once and would leave the changed umask for later tests.
        const bool started = nestrel.start();
        ::umask(old);
        QVERIFY(started);
        QVERIFY2(nestrel.waitForLog(kReady), qPrintable(nestrel.output()));
        QVERIFY(nestrel.terminate());

        // After one run, both cases must end with the folder at 0700 and no group or other bits on
        // any of the three files, whether they were new or left open by the older install.
        QCOMPARE(statOf(env.dataDir()).st_mode & 07777, 0700u);
        for (const char* name : {"config.ini", "user.ini", "nestrel.db"}) {
            const struct stat st = statOf(env.dataDir() + name);
            QVERIFY2(S_ISREG(st.st_mode), name);
            QVERIFY2((st.st_mode & 077) == 0, name);
        }
        // Root bypasses file modes, so the cross-user read is only checked when running as root,
        // by dropping to uid and gid 65534 through setpriv; cat must fail and print nothing.
        if (::geteuid() != 0)
            return;
        // Another user cannot read the settings.
        QProcess cat;
        cat.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "cat", config});
        QVERIFY(cat.waitForFinished(5000));
        QVERIFY(cat.exitCode() != 0);
        QVERIFY(cat.readAllStandardOutput().isEmpty());
    }

    void secondStartShowsFirstAndExits255()
    {
        TestEnv env;
        NestrelRun first(env);
        QVERIFY(first.start());
        QVERIFY(first.waitForLog(kReady));
        QVERIFY(!hasVisibleWindow("Nestrel"));
        // The log size before the second start marks where appended text begins, for the check
        // after it exits.
        const qint64 logSize = QFileInfo(first.logPath()).size();

        NestrelRun second(env);
        QVERIFY(second.start());
        QVERIFY(second.waitForExit());
        // The second instance exits with 255 and asks the first to show its window, which was
        // hidden until then.
        QCOMPARE(second.exitCode(), 255);
        QVERIFY(waitUntil([] { return hasVisibleWindow("Nestrel"); }));
        // The second process left the log alone (only the first one's line was added).
        QVERIFY(!first.log().mid(logSize).contains("[app] ini"));
        QVERIFY(first.terminate());
    }

    void closingTheWindowOnlyHidesIt()
    {
        TestEnv env;
        NestrelRun first(env);
        QVERIFY(first.start());
        QVERIFY(first.waitForLog(kReady));
        NestrelRun second(env);
        QVERIFY(second.start() && second.waitForExit());
        QVERIFY(waitUntil([] { return hasVisibleWindow("Nestrel"); }));
        // As a user closes it: the window manager's close request (Alt+F4 in openbox).
        QProcess::execute("xdotool",
                          {"windowactivate", "--sync", visibleWindowId("Nestrel"), "key", "alt+F4"});
        QVERIFY(waitUntil([] { return !hasVisibleWindow("Nestrel"); }));
        // The pause gives a program that wrongly quits on close time to exit before isRunning is
        // checked.
        QTest::qWait(300);
        QVERIFY(first.isRunning());
        QVERIFY(first.terminate());
        QCOMPARE(first.exitCode(), 0);
    }

    // Nothing can be stored: the user is told why in a message box, and the program ends with a
    // failure code instead of an abort.
    void unusableDatabaseIsReported()
    {
        TestEnv env;
        // A directory at the database path makes the database unusable; the program shows a
        // message box, and pressing Return dismisses it, after which it exits with code 1.
        QVERIFY(QDir().mkpath(env.dataDir() + "nestrel.db"));
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY2(waitUntil([] { return hasVisibleWindow("Nestrel"); }), qPrintable(nestrel.log()));
        QVERIFY(nestrel.isRunning());
        QVERIFY(nestrel.log().contains("It is a folder, not a file."));
        QProcess::execute("xdotool",
                          {"windowactivate", "--sync", visibleWindowId("Nestrel"), "key", "Return"});
        QVERIFY(nestrel.waitForExit());
        QCOMPARE(nestrel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(nestrel.exitCode(), 1);
        QVERIFY(nestrel.log().contains("cannot start:"));
        QVERIFY(!nestrel.log().contains("[main] ready"));
    }

    void minusLWritesNoLogFile()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        // Startup must still reach ready with the unknown option present; readiness is read from
        // output because -l means no log file exists to wait on.
        QVERIFY(nestrel.start({"-x", "-l", "--unknown"}));
        QVERIFY(waitUntil([&] { return nestrel.output().contains("[main] ready"); }));
        QVERIFY(!QFileInfo::exists(nestrel.logPath()));
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
        // The log file is checked again after exit, so it must not be written at shutdown either.
        QVERIFY(!QFileInfo::exists(nestrel.logPath()));
    }

    void exitRemovesTempFolderButKeepsLogs()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));
        QVERIFY(writeFile(env.tempDir() + "scratch/export.png", "png"));
        QVERIFY(writeFile(env.tempDir() + "drag.txt", "text"));
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
        // Everything written into the temp folder, including a subfolder, is removed at exit; only
        // Nestrel.log stays, since the log lives in that folder.
        QCOMPARE(QDir(env.tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList {"Nestrel.log"});
        QVERIFY(nestrel.log().contains("[app] rm temp folder true"));
    }

    void refusedTempFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symlink") << "symlink";
        QTest::newRow("foreign") << "foreign";
    }
    void refusedTempFolder()
    {
        QFETCH(QString, kind);
        TestEnv env;
        const QString target = env.root() + "/victim";
        QDir().mkpath(target);
        QDir().mkpath(env.runtimeDir());
        // tempDir ends with a separator; chopping it lets the link or folder be made at the temp
        // path itself rather than inside it.
        const QString temp = env.tempDir().chopped(1);
        if (kind == "symlink") {
            QVERIFY(QFile::link(target, temp));
        } else {
            if (::geteuid() != 0)
                QSKIP("needs root to make a folder of another user");
            QDir().mkpath(temp);
            ::chmod(QFile::encodeName(temp).constData(), 0700);
            // Folder and file belong to uid and gid 65534, so the program sees a temp folder it
            // does not own.
            QVERIFY(::chown(QFile::encodeName(temp).constData(), 65534, 65534) == 0);
            QVERIFY(writeFile(temp + "/their-file", "theirs"));
        }
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        // The temp folder is refused, so readiness and the refusal are read from output rather
        // than a log there.
        QVERIFY(waitUntil([&] { return nestrel.output().contains("[main] ready"); }));
        QVERIFY2(nestrel.output().contains("temp folder refused"), nestrel.output());
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
        // Nothing may be written through the link into the target.
        QVERIFY(QDir(target).isEmpty());
        if (kind == "foreign") {
            // The other user's file stays unchanged and no log is placed in their folder.
            QCOMPARE(readAll(temp + "/their-file"), QByteArray("theirs"));
            QVERIFY(!QFileInfo::exists(temp + "/Nestrel.log"));
        }
    }
};

// The test runner needs no GUI of its own; Nestrel runs as a separate process under the display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
