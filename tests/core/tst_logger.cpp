// The rotating file logger, each case in a child process of its own (the logger is process-wide
// and a fatal message ends the process).
#include "common/logger.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Runs one logger scenario, picked by mode, inside the child process, before any QCoreApplication
// exists. An unknown mode does nothing and returns 0. The lines marked "[t]" are the ones the
// parent looks for, either in the log file or in the merged output.
int runChild(const QString& mode, const QString& path)
{
    if (mode == "drop") {
        installLogger(path);
        qDebug() << "[t]"
                 << "kept debug";
        // The parent expects these two warnings, which are known platform noise, to be absent from
        // the file, while the "[t]" lines around them stay.
        qWarning("QWindowsWindow::setGeometry: Unable to set geometry");
        qWarning("Warning: QProcess: Destroyed while process (\"x\") is still running.");
        qWarning("[t] kept warning");
        uninstallLogger();
    } else if (mode == "keep-noise") {
        // Called before installLogger. With noise dropping off, the parent expects the setGeometry
        // warning in the file.
        setLoggerDropsNoise(false);
        installLogger(path);
        qWarning("QWindowsWindow::setGeometry: Unable to set geometry");
        uninstallLogger();
    } else if (mode == "rotate") {
        installLogger(path);
        // Each line carries the 200-character filler plus the stamp and the index. That makes
        // about 210 bytes a line, or roughly 8.4 MB over 40000 lines, so the logger has to rotate
        // more than once.
        const QString filler(200, QLatin1Char('x'));
        for (int i = 0; i < 40000; ++i) // about 8 MiB: more than two files' worth
            qDebug().noquote() << "[t]" << i << filler;
        uninstallLogger();
    } else if (mode == "fatal") {
        installLogger(path);
        qDebug() << "[t]"
                 << "before the end";
        // qFatal aborts the child, so uninstallLogger is never reached. The parent sees a crash
        // exit and still expects this text in the file.
        qFatal("[t] the reason we stop");
    } else if (mode == "unwritable") {
        installLogger(path);
        // The path cannot be opened. The parent expects an "error: " report, and this warning on
        // the default output instead of the file.
        qWarning("[t] still visible");
    } else if (mode == "after-shutdown") {
        installLogger(path);
        uninstallLogger();
        // Sent after the handler is removed, so it should show only in the merged output and not
        // in the file.
        qWarning("[t] after shut-down");
    }
    return 0;
}

// Holds what the parent collects from one child run. The output is standard output and standard
// error together.
struct ChildResult
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray output;
};

// Starts this same test executable again, with the mode and path in its environment. main sees the
// mode and runs runChild instead of the test cases. The wait is at most 60 s, and readAll after
// the finish returns everything the child printed.
ChildResult child(const QString& mode, const QString& path)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NESTREL_LOGGER_CHILD", mode);
    env.insert("NESTREL_LOGGER_PATH", path);
    p.setProcessEnvironment(env);
    // Merged, so messages written by Qt's default handler to standard error land in output
    // alongside standard output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {});
    p.waitForFinished(60000);
    return {p.exitCode(), p.exitStatus(), p.readAll()};
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run. init empties it before each case, so a file listing
    // shows only that case's files.
    QTemporaryDir m_dir;
    QString logPath() const { return m_dir.path() + "/Nestrel.log"; }

private Q_SLOTS:
    void init()
    {
        // removeRecursively deletes the directory itself as well, which is why mkpath recreates it
        // next.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void linesCarryTheStampAndNoiseIsDropped()
    {
        const ChildResult r = child("drop", logPath());
        QCOMPARE(r.exitCode, 0);
        const QString log = QString::fromUtf8(readAll(logPath()));
        QVERIFY(log.contains("[t] kept debug"));
        QVERIFY(log.contains("[t] kept warning"));
        QVERIFY(!log.contains("setGeometry"));
        QVERIFY(!log.contains("Destroyed while"));
        // Anchored per line by the multiline option: a bracketed stamp of year/month/day
        // hour:minute:second.milliseconds, then two spaces, then the message.
        const QRegularExpression stamped(
            R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\]  \[t\] kept debug$)",
            QRegularExpression::MultilineOption);
        QVERIFY(stamped.match(log).hasMatch());
        // The log records its own path, quoted, after "log: ".
        QVERIFY(log.contains(QStringLiteral("log: \"%1\"").arg(logPath())));
        // The path is announced on standard output.
        QVERIFY(r.output.contains(logPath().toUtf8()));
    }

    void setupKeepsNoise()
    {
        QCOMPARE(child("keep-noise", logPath()).exitCode, 0);
        QVERIFY(readAll(logPath()).contains("setGeometry"));
    }

    void rotatesToExactlyTwoFiles()
    {
        QCOMPARE(child("rotate", logPath()).exitCode, 0);
        // entryList sorts by name, so the rotated file comes first. Exactly two names means older
        // rotated content was dropped.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files),
                 QStringList({"Nestrel.1.log", "Nestrel.log"}));
        // The rotated file must be over 2 MiB and at most 3 MiB.
        QVERIFY(QFileInfo(m_dir.path() + "/Nestrel.1.log").size() <= 3 * 1024 * 1024);
        QVERIFY(QFileInfo(m_dir.path() + "/Nestrel.1.log").size() > 2 * 1024 * 1024);
        // The newest lines are in the current file, nothing is torn.
        QVERIFY(readAll(logPath()).contains("[t] 39999 "));
    }

    void fatalMessageReachesTheFile()
    {
        const ChildResult r = child("fatal", logPath());
        // An abort from qFatal shows as CrashExit, not as a nonzero exit code.
        QCOMPARE(r.status, QProcess::CrashExit);
        const QByteArray log = readAll(logPath());
        QVERIFY(log.contains("[t] before the end"));
        QVERIFY2(log.contains("[t] the reason we stop"), log.constData());
    }

    void unwritablePathKeepsDefaultOutput()
    {
        // The path has a control character in it and passes through x, which the next line creates
        // as a plain file, so the folder for the log cannot be made.
        const QString bad = m_dir.path() + "/no-such-folder/\x01/../../x/Nestrel.log";
        QVERIFY(writeFile(m_dir.path() + "/x", "a file, not a folder"));
        const ChildResult r = child("unwritable", bad);
        QCOMPARE(r.exitCode, 0);
        // On failure, the child's output is printed with the message.
        QVERIFY2(r.output.contains("error: "), r.output.constData());
        QVERIFY(r.output.contains("[t] still visible"));
    }

    void afterShutdownMessagesGoToDefaultOutput()
    {
        const ChildResult r = child("after-shutdown", logPath());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.output.contains("[t] after shut-down"));
        QVERIFY(!readAll(logPath()).contains("after shut-down"));
    }
};

// The mode is checked before QCoreApplication is built, so child runs never start the test
// framework. The parent run, with no mode set, executes the test cases.
int main(int argc, char* argv[])
{
    const QString mode = qEnvironmentVariable("NESTREL_LOGGER_CHILD");
    if (!mode.isEmpty())
        return runChild(mode, qEnvironmentVariable("NESTREL_LOGGER_PATH"));
    QCoreApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
