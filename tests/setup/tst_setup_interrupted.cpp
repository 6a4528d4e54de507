// Installer runs killed part-way (SIGKILL at a chosen system call, sent by strace) and what the
// next run makes of what they left: an uninstall cut short is finished by a rerun, and the user's
// portable data survives an update killed at the swap.
#include "setupsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kStrace = QStringLiteral("/usr/bin/strace");

// The call to kill a run at: the nth invocation of a system call, counted (as strace counts) in
// the process that makes it.
struct KillPoint
{
    QString call;
    int nth = 0;
};

// The kill point of the occurrence-th line of traces (strace output, one process each) that is
// a call of call matching line.
KillPoint killPointIn(const QStringList& traces, const QString& call,
                      const QRegularExpression& line, int occurrence = 1)
{
    int seen = 0;
    for (const QString& trace : traces) {
        int nth = 0;
        for (const QString& text : trace.split(u'\n')) {
            if (!text.startsWith(call + u'('))
                continue;
            ++nth;
            if (line.match(text).hasMatch() && ++seen == occurrence)
                return {call, nth};
        }
    }
    return {};
}

// Runs program to its end under strace, tracing calls; the trace of each process.
QStringList traceRun(const SetupSandbox& box, const QString& program, const QStringList& args,
                     const QString& calls)
{
    const QString trace = box.env().root() + QStringLiteral("/trace");
    QProcess strace;
    strace.setProcessEnvironment(box.environment());
    strace.start(
        kStrace,
        QStringList {"-f", "-ff", "-qq", "-y", "-o", trace, "-e", "trace=" + calls, program}
            + args);
    if (!strace.waitForFinished(120000))
        return {};
    QStringList traces;
    const QDir folder(box.env().root());
    for (const QString& name : folder.entryList({"trace.*"}, QDir::Files)) {
        traces << QString::fromUtf8(readAll(folder.filePath(name)));
        QFile::remove(folder.filePath(name));
    }
    return traces;
}

// Runs program and kills it (and whatever it started) at point; true when the run was started.
bool runKilledAt(const SetupSandbox& box, const KillPoint& point, const QString& program,
                 const QStringList& args)
{
    QProcess strace;
    strace.setProcessEnvironment(box.environment());
    strace.start(
        kStrace,
        QStringList {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + point.call, "-e",
                     QStringLiteral("inject=%1:signal=KILL:when=%2").arg(point.call).arg(point.nth),
                     program}
            + args);
    return strace.waitForFinished(120000);
}

bool install(const SetupSandbox& box)
{
    return box.run(box.stageInstaller(), {"/S"}).exitCode == 0
        && QFileInfo(box.installDir() + "uninst").isExecutable();
}

// An installation as a user has it: portable data beside the program, the program's launcher on
// the desktop and its autostart entry.
bool installWithUserFiles(const SetupSandbox& box)
{
    if (!install(box))
        return false;
    QDir().mkpath(box.installDir() + "data");
    QDir().mkpath(box.env().home() + "/Desktop");
    QDir().mkpath(box.env().configHome() + "/autostart");
    return writeFile(box.installDir() + "data/nestrel.db", "history")
        && writeFile(box.installDir() + "config.ini", "settings")
        && writeFile(box.env().home() + "/Desktop/Nestrel.desktop", "x")
        && writeFile(box.env().configHome() + "/autostart/Nestrel.desktop", "x");
}

// The machine and the home: every entry (links not followed), the log left out.
QStringList machineState(const SetupSandbox& box)
{
    QStringList state = treeOf(box.root());
    state.removeAll("run/Nestrel/setup.log");
    for (const QString& entry : treeOf(box.env().home()))
        state << "~/" + entry;
    return state;
}

// The installed uninstaller when it is still there, else the installer with the uninstall option.
SetupSandbox::Run uninstallAgain(const SetupSandbox& box)
{
    if (QFileInfo(box.installDir() + "uninst").isExecutable())
        return box.run(box.installDir() + "uninst", {"/S"});
    return box.run(box.stageInstaller(), {"/uninstall", "/S"});
}

} // namespace

class TestSetupInterrupted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kStrace).isExecutable(), "strace is missing");
        // A clean uninstall, traced: the state it leaves and where the kill points lie.
        SetupSandbox reference;
        QVERIFY(installWithUserFiles(reference));
        m_traces = traceRun(reference, reference.installDir() + "uninst", {"/S"},
                            "unlink,unlinkat,rmdir,rename");
        QVERIFY2(reference.log().contains("[main] exit: 0"),
                 qPrintable(reference.log().right(2000)));
        m_clean = machineState(reference);
        QVERIFY(m_clean.contains("opt/Nestrel/data/nestrel.db"));
        QVERIFY(!m_clean.contains("opt/Nestrel/uninst"));
    }

    // An uninstall killed at one of its steps: running the uninstaller again (the installed one
    // while it is there) leaves the machine exactly as a clean uninstall does, and says so.
    void killedUninstallIsFinishedByARerun_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("occurrence");
        QTest::newRow("program folder half emptied") << "unlinkat"
                                                     << "opt/Nestrel[/>]" << 3;
        // Killed on entering the call: the launcher stays, the program folder holds only data.
        QTest::newRow("launcher being removed") << "unlink"
                                                << "share/applications/Nestrel.desktop\"" << 1;
        QTest::newRow("records being rewritten") << "rename"
                                                 << "HKLM64\\.ini\\.\\w+\", \"" << 1;
        QTest::newRow("records emptied, staged copy being removed")
            << "unlinkat"
            << "NestrelSetup/[0-9]+>, \"uninst\"" << 1;
        QTest::newRow("work folder being removed") << "rmdir"
                                                   << "Maelor/NestrelSetup\"\\)" << 1;
    }
    void killedUninstallIsFinishedByARerun()
    {
        QFETCH(QString, call);
        QFETCH(QString, pattern);
        QFETCH(int, occurrence);
        // Where the kill point lies in the clean run.
        const KillPoint point
            = killPointIn(m_traces, call, QRegularExpression(pattern), occurrence);
        QVERIFY2(point.nth > 0, qPrintable(pattern));

        SetupSandbox box;
        QVERIFY(installWithUserFiles(box));
        int exits = box.exitLines();
        QVERIFY(runKilledAt(box, point, box.installDir() + "uninst", {"/S"}));
        // Cut short indeed: the run did not log its end, and something is left to do.
        QVERIFY2(box.exitLines() == exits, qPrintable(box.log().right(2000)));
        QVERIFY(machineState(box) != m_clean);

        exits = box.exitLines();
        const SetupSandbox::Run rerun = uninstallAgain(box);
        QVERIFY(box.waitForStagedExit(exits));
        QVERIFY2(rerun.exitCode == 0, qPrintable(box.log().right(3000)));
        QCOMPARE(machineState(box), m_clean);
        QCOMPARE(readAll(box.installDir() + "data/nestrel.db"), QByteArray("history"));
        QCOMPARE(readAll(box.installDir() + "config.ini"), QByteArray("settings"));
    }

    // An update killed right at the swap has moved the user's portable data into the new tree
    // beside the installation; an uninstall and a new install later, the data is in the new
    // installation.
    void portableDataSurvivesAnUpdateKilledAtTheSwap()
    {
        // The exchange of the old and the new tree, found in a traced update of another machine.
        KillPoint swap;
        {
            SetupSandbox other;
            QVERIFY(installWithUserFiles(other));
            swap = killPointIn(traceRun(other, other.stageInstaller(), {"/S"}, "renameat2"),
                               "renameat2", QRegularExpression("RENAME_EXCHANGE"));
            QVERIFY(swap.nth > 0);
        }
        SetupSandbox box;
        QVERIFY(installWithUserFiles(box));
        const QString setup = box.stageInstaller();

        QVERIFY(runKilledAt(box, swap, setup, {"/S"}));
        QVERIFY(!QFileInfo::exists(box.installDir() + "config.ini"));
        const QStringList aside
            = QDir(box.path("/opt")).entryList({".Nestrel-setup-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFileInfo::exists(box.path("/opt/") + aside.first() + "/config.ini"));

        const int exits = box.exitLines();
        QCOMPARE(box.run(box.installDir() + "uninst", {"/S"}).exitCode, 0);
        QVERIFY(box.waitForStagedExit(exits));
        QCOMPARE(treeOf(box.installDir()), (QStringList {"config.ini", "data", "data/nestrel.db"}));

        QCOMPARE(box.run(setup, {"/S"}).exitCode, 0);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QCOMPARE(readAll(box.installDir() + "data/nestrel.db"), QByteArray("history"));
        QCOMPARE(readAll(box.installDir() + "config.ini"), QByteArray("settings"));
        QCOMPARE(QDir(box.path("/opt"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {"Nestrel"});
    }

    // Portable data that an earlier run left aside and that cannot go back (the installation has
    // its own of that name) stays aside through a later update, whatever process id that gets.
    void dataKeptAsideSurvivesALaterUpdate()
    {
        SetupSandbox box;
        QVERIFY(installWithUserFiles(box));
        // What killed runs with each of the next process ids would have left.
        bool ok = false;
        const int last = readAll("/proc/sys/kernel/ns_last_pid").trimmed().toInt(&ok);
        QVERIFY(ok);
        QStringList aside;
        for (int pid = last + 1; pid <= last + 300; ++pid) {
            for (const QString kind : {"new", "old"}) {
                const QString folder = box.path("/opt/.Nestrel-setup-%1-%2").arg(kind).arg(pid);
                QVERIFY(writeFile(folder + "/config.ini", "set aside"));
                aside << folder;
            }
        }
        QCOMPARE(box.run(box.stageInstaller(), {"/S"}).exitCode, 0);
        QCOMPARE(readAll(box.installDir() + "config.ini"), QByteArray("settings"));
        for (const QString& folder : std::as_const(aside))
            QVERIFY2(readAll(folder + "/config.ini") == "set aside", qPrintable(folder));
    }

    // Runs that end without an installation leave nothing the installer made but its log (and
    // the lock beside it); so do runs cut short and the rerun and uninstall after them.
    void runsWithoutAnInstallationLeaveOnlyTheLog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("failed fresh install") << "failed install";
        QTest::newRow("uninstall with nothing installed") << "uninstall";
        QTest::newRow("install killed writing the records, then uninstall") << "killed records";
        QTest::newRow("update killed writing the launcher, then rerun and uninstall")
            << "killed launcher";
        QTest::newRow("install killed making the work folder, then rerun and uninstall")
            << "killed work folder";
        QTest::newRow("install killed making the launchers' folder, then rerun and uninstall")
            << "killed launchers' folder";
        QTest::newRow("/var/lib a link to another disk, install and uninstall") << "var/lib";
        QTest::newRow("/var/lib/Maelor a link, install, rerun and uninstall") << "var/lib/Maelor";
        QTest::newRow("records folder a link, install, rerun and uninstall")
            << "var/lib/Maelor/registry";
    }
    void runsWithoutAnInstallationLeaveOnlyTheLog()
    {
        QFETCH(QString, kind);
        // Where the run is cut, found in a traced run of another machine.
        KillPoint cut;
        if (kind == "killed records") {
            SetupSandbox other;
            cut = killPointIn(traceRun(other, other.stageInstaller(), {"/S"}, "rename"), "rename",
                              QRegularExpression("HKLM64\\.ini\\.\\w+\", \""));
        } else if (kind == "killed launcher") {
            SetupSandbox other;
            QVERIFY(other.linkTool("update-desktop-database"));
            QVERIFY(install(other));
            cut = killPointIn(traceRun(other, other.stageInstaller(), {"/S"}, "rename"), "rename",
                              QRegularExpression("Nestrel\\.desktop\\.\\w{6}\", \""));
        } else if (kind == "killed work folder") {
            SetupSandbox other;
            cut = killPointIn(traceRun(other, other.stageInstaller(), {"/S"}, "mkdir"), "mkdir",
                              QRegularExpression("Maelor/NestrelSetup/?\""));
        } else if (kind == "killed launchers' folder") {
            SetupSandbox other;
            cut = killPointIn(traceRun(other, other.stageInstaller(), {"/S"}, "mkdir"), "mkdir",
                              QRegularExpression("usr/local/share\""));
        }
        if (kind.startsWith("killed"))
            QVERIFY(cut.nth > 0);

        SetupSandbox box;
        const QString setup = box.stageInstaller();
        const auto uninstall = [&] {
            const int exits = box.exitLines();
            const SetupSandbox::Run run = uninstallAgain(box);
            return run.exitCode == 0 && box.waitForStagedExit(exits);
        };
        // A folder of the machine that is a link to another disk, which must stay as it was.
        const QString disk = box.path("/mnt/disk");
        if (kind.startsWith("var/")) {
            QVERIFY(QDir().mkpath(disk + "/folder"));
            QVERIFY(QDir().mkpath(QFileInfo(box.path("/" + kind)).absolutePath()));
            QVERIFY(QFile::link(disk + "/folder", box.path("/" + kind)));
        }
        if (kind == "killed launcher")
            QVERIFY(box.linkTool("update-desktop-database"));
        const QStringList before = treeOf(box.root());
        if (kind == "killed launcher")
            QVERIFY(install(box));
        if (kind == "failed install") {
            // An archive without the program: the run fails after its work folder was made.
            const QString content = box.env().root() + "/content";
            QVERIFY(writeFile(content + "/readme.txt", "no program"));
            QVERIFY(makeArchive(box.env().root() + "/p.7z", content));
            QCOMPARE(box.run(box.stageInstaller(box.env().root() + "/p.7z"), {"/S"}).exitCode, 1);
            QVERIFY(box.log().contains("onInstallError"));
        } else if (kind == "uninstall") {
            QVERIFY(uninstall());
        } else if (kind == "killed records") {
            QVERIFY(runKilledAt(box, cut, setup, {"/S"}));
            QVERIFY(!QDir(box.path("/var/lib/Maelor/registry"))
                         .entryList({"HKLM64.ini.*"}, QDir::Files)
                         .isEmpty());
            QVERIFY(uninstall());
            QVERIFY(!QFileInfo::exists(box.installDir()));
        } else if (kind.startsWith("killed")) {
            QVERIFY(runKilledAt(box, cut, setup, {"/S"}));
            if (kind == "killed launcher") {
                QCOMPARE(QDir(box.path("/usr/local/share/applications"))
                             .entryList({"Nestrel.desktop.*"}, QDir::Files)
                             .size(),
                         1);
            } else if (kind == "killed launchers' folder") {
                QVERIFY(QFileInfo::exists(box.path("/usr/local")));
            } else {
                QVERIFY(QFileInfo::exists(box.path("/var/lib/Maelor")));
            }
            QCOMPARE(box.run(setup, {"/S"}).exitCode, 0);
            QVERIFY(uninstall());
        } else if (kind == "var/lib/Maelor/registry") {
            // Refused before the new files go in: nothing of the program stays.
            QCOMPARE(box.run(setup, {"/S"}).exitCode, 1);
            QVERIFY2(box.log().contains("records folder cannot be made root-only"),
                     qPrintable(box.log().right(2000)));
            // The message says which folder and why.
            QVERIFY2(box.log().contains("onInstallError: \"Failed to write system registry "
                                        "entries.\\n"
                                        + box.path("/" + kind) + " is a link to " + disk
                                        + "/folder, not a folder of its own.\""),
                     qPrintable(box.log().right(2000)));
            QVERIFY(!QFileInfo::exists(box.installDir()));
            QCOMPARE(box.run(setup, {"/S"}).exitCode, 1);
            QVERIFY(!QFileInfo::exists(box.installDir()));
            QVERIFY(uninstall());
        } else {
            // Folders of the machine behind a link: made there, and removed there again.
            QVERIFY2(box.run(setup, {"/S"}).exitCode == 0, qPrintable(box.log().right(2000)));
            if (kind == "var/lib/Maelor")
                QVERIFY2(box.run(setup, {"/S"}).exitCode == 0, qPrintable(box.log().right(2000)));
            QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
            QVERIFY(uninstall());
            QVERIFY(!QFileInfo::exists(box.installDir()));
        }
        QStringList added = treeOf(box.root());
        for (const QString& entry : before)
            added.removeAll(entry);
        QCOMPARE(added,
                 (QStringList {"run", "run/Nestrel", "run/Nestrel/setup.log",
                               "run/NestrelSetup_SingleInstance_Mutex.lock"}));
        QCOMPARE(treeOf(disk), kind.startsWith("var/") ? QStringList {"folder"} : QStringList());
    }

    // Runs that end before they start any work make nothing at all: options that only print,
    // options refused, and a run that another one's lock holds off.
    void earlyExitsMakeNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("locked");
        QTest::newRow("--version") << QStringList {"--version"} << 0 << false;
        QTest::newRow("/?") << QStringList {"/?"} << 0 << false;
        QTest::newRow("/update /uninstall") << QStringList {"/update", "/uninstall"} << 1 << false;
        QTest::newRow("install refused by the lock") << QStringList {"/S"} << 1 << true;
        QTest::newRow("uninstall refused by the lock")
            << QStringList {"/uninstall", "/S"} << 1 << true;
    }
    void earlyExitsMakeNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, locked);
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        int lock = -1;
        if (locked) {
            QVERIFY(QDir().mkpath(box.path("/run")));
            lock = ::open(QFile::encodeName(box.path("/run/NestrelSetup_SingleInstance_Mutex.lock"))
                              .constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(lock >= 0);
            QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        const QStringList before = treeOf(box.root());
        const SetupSandbox::Run run = box.run(setup, args);
        if (lock >= 0)
            ::close(lock);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(treeOf(box.root()), before);
    }

private:
    QStringList m_clean;
    QStringList m_traces;
};

QTEST_GUILESS_MAIN(TestSetupInterrupted)
#include "tst_setup_interrupted.moc"
