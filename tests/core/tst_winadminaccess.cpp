/*
 * Tests the POSIX side of the winadminaccess helpers. initTestCase builds bin and shared
 * directories under TestEnv's root and points NESTREL_ELEVATOR at a fake elevator script that
 * records its arguments to NESTREL_TEST_RECORD. init clears that record and the per-row variables
 * before every test. The runWithAdmin tests read the record back through record(). The runWithUser
 * and runAsUser tests need root and take the target uid from PKEXEC_UID or SUDO_UID. They use
 * FileLease, childrenRunningAs, Rescue and isGone to stall the user's child, find it, bound the
 * wait and check the child was reaped.
 */
#include "common/winadminaccess.h"

#include "testenv.h"
#include "userchildren.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Stands in for pkexec: records its arguments (NUL-separated), then either exits with
// NESTREL_TEST_ELEVATOR_EXIT or, as pkexec does once the user agreed, execs them.
const QByteArray kElevator = R"sh(#!/bin/sh
printf '%s\0' "$@" > "$NESTREL_TEST_RECORD.part" && mv "$NESTREL_TEST_RECORD.part" "$NESTREL_TEST_RECORD"
[ -n "$NESTREL_TEST_ELEVATOR_EXIT" ] && exit "$NESTREL_TEST_ELEVATOR_EXIT"
exec "$@"
)sh";

// Runs until the file $1 appears, then leaves $1.done.
const QByteArray kWaiter = R"sh(#!/bin/sh
while [ ! -e "$1" ]; do sleep 0.02; done
: > "$1.done"
)sh";

const QByteArray kExiter = "#!/bin/sh\nexit \"$1\"\n";

// Writes who and where it runs, and its environment, to $1.
const QByteArray kReporter = R"sh(#!/bin/sh
{ echo "uid=$(id -u)"; echo "groups=$(id -G)"; echo "cwd=$(pwd)"; env; } > "$1.part"
mv "$1.part" "$1"
)sh";

// Matches a warning from winadminaccess.cpp: the eprint prefix, a number and a path ending in that
// file name, then the escaped message literally somewhere after it.
QRegularExpression eprintPattern(const QString& message)
{
    return QRegularExpression(QStringLiteral("^eprint \\d+ \\S*winadminaccess\\.cpp .*")
                              + QRegularExpression::escape(message));
}

// Target uid of the root-only tests; the runWithUserSwitchesUser rows pair this value with user
// nobody.
constexpr uint kUser = 65534;

// Decimal digits of value, for a child that may only make system calls.
void writeNumber(int fd, unsigned long value, char end)
{
    char text[24];
    int at = sizeof(text);
    text[--at] = end;
    do {
        text[--at] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    [[maybe_unused]] const ssize_t n = ::write(fd, text + at, sizeof(text) - size_t(at));
}

} // namespace

class TestWinAdminAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void quoteArg_data();
    void quoteArg();
    void winErrorText_data();
    void winErrorText();
    void hasAdminRights();
    void runWithAdminPassesEnvironmentAndArguments_data();
    void runWithAdminPassesEnvironmentAndArguments();
    void runWithAdminRefused_data();
    void runWithAdminRefused();
    void runWithAdminReturnsWhileProgramRuns();
    void runWithAdminNotStarted();
    void runWithAdminAndWaitReadsExitCode_data();
    void runWithAdminAndWaitReadsExitCode();
    void runWithUserFails();
    void runWithUserSwitchesUser_data();
    void runWithUserSwitchesUser();
    void runWithUserWaitIsBounded_data();
    void runWithUserWaitIsBounded();
    void runWithUserChildHoldsNothingOfOurs();
    void runAsUserChildHoldsNothingOfOurs();
    void runAsUserWaitIsBounded_data();
    void runAsUserWaitIsBounded();
    void runAsUserLetsTheGuiThreadGoOn();

private:
    QString script(const QString& name, const QByteArray& text);
    // A copy of the shell of this test's own, for scripts whose interpreter a test holds.
    QString shellCopy();
    // Splits the record at NUL. The NUL the fake elevator writes after its last argument is
    // chopped first, so it adds no empty entry. An empty argument in the middle survives, so a,
    // empty, b stays three entries.
    QStringList record() const;

    TestEnv m_env;
    QString m_bin;
    QString m_shared;
    QString m_record;
};

void TestWinAdminAccess::initTestCase()
{
    QVERIFY(m_env.isValid());
    // 0755 on bin lets the other user search the directory and run the scripts in it; 0777 on
    // shared lets that user write its reports there.
    m_bin = m_env.root() + "/bin";
    m_shared = m_env.root() + "/shared";
    QVERIFY(QDir().mkpath(m_bin));
    QVERIFY(QDir().mkpath(m_shared));
    // The reporter runs as another user in runWithUserSwitchesUser.
    QCOMPARE(::chmod(QFile::encodeName(m_bin).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_shared).constData(), 0777), 0);
    qputenv("NESTREL_ELEVATOR", QFile::encodeName(script("fake-pkexec", kElevator)));
    m_record = m_env.root() + "/record";
    qputenv("NESTREL_TEST_RECORD", QFile::encodeName(m_record));
}

void TestWinAdminAccess::init()
{
    // A stale record would show a test the arguments of an earlier one. A leftover
    // NESTREL_TEST_ELEVATOR_EXIT would make the fake elevator exit instead of exec.
    // NESTREL_RESTART_PID, set by one data row, is cleared here rather than restored.
    QFile::remove(m_record);
    qunsetenv("NESTREL_TEST_ELEVATOR_EXIT");
    qunsetenv("NESTREL_RESTART_PID");
}

QString TestWinAdminAccess::script(const QString& name, const QByteArray& text)
{
    const QString path = m_bin + "/" + name;
    if (!writeFile(path, text) || ::chmod(QFile::encodeName(path).constData(), 0755) != 0)
        return {};
    return path;
}

QString TestWinAdminAccess::shellCopy()
{
    // Copied afresh to a fixed path on each call, so a lease taken on it stalls only scripts whose
    // #! line names this copy, not /bin/sh.
    const QString path = m_bin + "/held-sh";
    QFile::remove(path);
    if (!QFile::copy("/bin/sh", path) || ::chmod(QFile::encodeName(path).constData(), 0755) != 0)
        return {};
    return path;
}

QStringList TestWinAdminAccess::record() const
{
    QByteArray data = readAll(m_record);
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList args;
    for (const QByteArray& arg : data.split('\0'))
        args << QString::fromLocal8Bit(arg);
    return args;
}

void TestWinAdminAccess::quoteArg_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("empty") << ""
                           << R"("")";
    QTest::newRow("plain") << "abc"
                           << "abc";
    QTest::newRow("backslash without blank") << R"(C:\dir\)"
                                             << R"(C:\dir\)";
    QTest::newRow("blank") << R"(C:\Program Files\Nestrel)"
                           << R"("C:\Program Files\Nestrel")";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
    QTest::newRow("trailing backslash") << R"(C:\my dir\)"
                                        << R"("C:\my dir\\")";
    QTest::newRow("two trailing backslashes") << R"(a b\\)"
                                              << R"("a b\\\\")";
    QTest::newRow("quote") << R"(say "hi")"
                           << R"("say \"hi\"")";
    QTest::newRow("backslash before quote") << R"(a\"b)"
                                            << R"("a\\\"b")";
    QTest::newRow("inner backslashes") << R"(a\\b c)"
                                       << R"("a\\b c")";
}

void TestWinAdminAccess::quoteArg()
{
    QFETCH(QString, arg);
    QFETCH(QString, quoted);
    QCOMPARE(::quoteArg(arg), quoted);
}

void TestWinAdminAccess::winErrorText_data()
{
    // Known codes map to their system text; any other code is printed as "Unknown Error: 0x" plus
    // lowercase hex without padding, so 99999 gives 0x1869f.
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("ENOENT") << uint(ENOENT) << "No such file or directory";
    QTest::newRow("EACCES") << uint(EACCES) << "Permission denied";
    QTest::newRow("unknown") << 99999u << "Unknown Error: 0x1869f";
    QTest::newRow("large") << 0xDEADBEEFu << "Unknown Error: 0xdeadbeef";
}

void TestWinAdminAccess::winErrorText()
{
    QFETCH(uint, code);
    QFETCH(QString, text);
    QCOMPARE(::winErrorText(code), text);
}

void TestWinAdminAccess::hasAdminRights()
{
    QCOMPARE(::hasAdminRights(), ::geteuid() == 0);
}

void TestWinAdminAccess::runWithAdminPassesEnvironmentAndArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("xauthority");
    QTest::addColumn<QByteArray>("restartPid");
    QTest::addColumn<QStringList>("expected");

    // Expected argv: /usr/bin/env, then the DISPLAY, XAUTHORITY and NESTREL_RESTART_PID
    // assignments in that order and only when set, then the program and its arguments unchanged.
    // The empty argument and $(touch x) arrive verbatim, so nothing splits or expands them.
    const QString exe = QStringLiteral("/opt/My Apps/Nestrel");
    QTest::newRow("no arguments, no display") << QStringList() << QByteArray() << QByteArray()
                                              << QByteArray() << QStringList {"/usr/bin/env", exe};
    QTest::newRow("display and arguments")
        << QStringList {"2", "a b", "", "$(touch x)"} << QByteArray(":7")
        << QByteArray("/home/u/.Xauthority") << QByteArray()
        << QStringList {
               "/usr/bin/env", "DISPLAY=:7", "XAUTHORITY=/home/u/.Xauthority", exe, "2", "a b", "",
               "$(touch x)"};
    QTest::newRow("restart pid") << QStringList() << QByteArray(":0") << QByteArray()
                                 << QByteArray("4242")
                                 << QStringList {"/usr/bin/env", "DISPLAY=:0",
                                                 "NESTREL_RESTART_PID=4242", exe};
}

void TestWinAdminAccess::runWithAdminPassesEnvironmentAndArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, xauthority);
    QFETCH(QByteArray, restartPid);
    QFETCH(QStringList, expected);

    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedXauthority = qgetenv("XAUTHORITY");
    // An empty value unsets the variable, so no row can set one to the empty string.
    auto setOrUnset = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    setOrUnset("DISPLAY", display);
    setOrUnset("XAUTHORITY", xauthority);
    setOrUnset("NESTREL_RESTART_PID", restartPid);
    // The elevator exits 0 instead of running the program, so the program path need not exist and
    // the call must still report success.
    qputenv("NESTREL_TEST_ELEVATOR_EXIT", "0");

    QTest::ignoreMessage(QtDebugMsg, "admin request: pass.");
    const bool started = ::runWithAdmin(QStringLiteral("/opt/My Apps/Nestrel"), args);
    // Restored before the checks, because a failing QVERIFY returns at once and would leave the
    // values set for later tests.
    setOrUnset("DISPLAY", savedDisplay);
    setOrUnset("XAUTHORITY", savedXauthority);
    QVERIFY(started);
    QCOMPARE(record(), expected);
}

void TestWinAdminAccess::runWithAdminRefused_data()
{
    QTest::addColumn<QByteArray>("elevatorExit");
    QTest::addColumn<bool>("started");
    QTest::newRow("dialog dismissed") << QByteArray("126") << false;
    QTest::newRow("not authorised") << QByteArray("127") << false;
    // Any other code is the program's own: it ran and already ended.
    QTest::newRow("program ended") << QByteArray("3") << true;
}

void TestWinAdminAccess::runWithAdminRefused()
{
    QFETCH(QByteArray, elevatorExit);
    QFETCH(bool, started);
    qputenv("NESTREL_TEST_ELEVATOR_EXIT", elevatorExit);
    if (started)
        QTest::ignoreMessage(QtDebugMsg, "admin request: pass.");
    else
        QTest::ignoreMessage(QtDebugMsg, "admin request failed: \"Operation canceled\"");
    QCOMPARE(::runWithAdmin(QStringLiteral("/opt/Nestrel/Nestrel"), {}), started);
}

void TestWinAdminAccess::runWithAdminReturnsWhileProgramRuns()
{
    const QString stop = m_env.root() + "/stop";
    // The waiter loops until the stop file exists, so runWithAdmin returning while .done is absent
    // shows it did not wait for the program.
    QVERIFY(::runWithAdmin(script("waiter", kWaiter), {stop}));
    // The elevated program is still waiting for the stop file: no wait for its end.
    QVERIFY(QFile::exists(m_record));
    QVERIFY(!QFile::exists(stop + ".done"));
    // Releases the waiter so no process outlives the test.
    QVERIFY(writeFile(stop, {}));
    QVERIFY(waitUntil([&] { return QFile::exists(stop + ".done"); }));
}

void TestWinAdminAccess::runWithAdminNotStarted()
{
    QTest::ignoreMessage(QtDebugMsg, "admin request failed: \"No such file or directory\"");
    qputenv("NESTREL_ELEVATOR", "/nonexistent/pkexec");
    const bool missing = ::runWithAdmin(QStringLiteral("/opt/Nestrel/Nestrel"), {});
    // The real elevator path is restored before the check, so a failure cannot leave later tests
    // pointing at the missing one.
    qputenv("NESTREL_ELEVATOR", QFile::encodeName(m_bin + "/fake-pkexec"));
    QVERIFY(!missing);

    // env would read such a path as a variable assignment.
    QTest::ignoreMessage(QtWarningMsg,
                         eprintPattern("program path holds '=': \"/opt/a=b/Nestrel\""));
    QTest::ignoreMessage(QtDebugMsg, "admin request failed: \"Invalid argument\"");
    QVERIFY(!::runWithAdmin(QStringLiteral("/opt/a=b/Nestrel"), {}));
    // No record means the path was rejected before the elevator ran.
    QVERIFY(!QFile::exists(m_record));
}

void TestWinAdminAccess::runWithAdminAndWaitReadsExitCode_data()
{
    QTest::addColumn<QByteArray>("elevatorExit");
    QTest::addColumn<QString>("programExit");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << QByteArray() << "0" << true << 0;
    QTest::newRow("program failed") << QByteArray() << "5" << true << 5;
    // When the elevator refuses, code keeps the caller's 42. Otherwise it receives the program's
    // exit status, such as 5 from the exiter given "5".
    QTest::newRow("refused") << QByteArray("126") << "0" << false << 42;
}

void TestWinAdminAccess::runWithAdminAndWaitReadsExitCode()
{
    QFETCH(QByteArray, elevatorExit);
    QFETCH(QString, programExit);
    QFETCH(bool, ran);
    QFETCH(int, exitCode);
    if (!elevatorExit.isEmpty())
        qputenv("NESTREL_TEST_ELEVATOR_EXIT", elevatorExit);
    int code = 42;
    QCOMPARE(::runWithAdminAndWait(script("exiter", kExiter), {programExit}, code), ran);
    QCOMPARE(code, exitCode);
}

void TestWinAdminAccess::runWithUserFails()
{
    // With neither variable set the call must fail, and the reporter must never write its file.
    qunsetenv("PKEXEC_UID");
    qunsetenv("SUDO_UID");
    QTest::ignoreMessage(QtWarningMsg, eprintPattern("Failed to get Explorer PID"));
    QVERIFY(!::runWithUser(script("reporter", kReporter), {m_shared + "/never"}));
    QVERIFY(!QFile::exists(m_shared + "/never"));

    // Here a user is known but the program does not exist; the execve failure must come back as
    // false along with its warning.
    qputenv("PKEXEC_UID", "65534");
    QTest::ignoreMessage(QtWarningMsg,
                         eprintPattern("execve failed: \"/nonexistent/Nestrel\" "
                                       "\"No such file or directory\""));
    const bool started = ::runWithUser(QStringLiteral("/nonexistent/Nestrel"), {});
    qunsetenv("PKEXEC_UID");
    QVERIFY(!started);
}

void TestWinAdminAccess::runWithUserSwitchesUser_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<QString>("groups");
    // nobody's home does not exist: the program starts in "/".
    QTest::newRow("pkexec") << QByteArray("PKEXEC_UID") << QByteArray("65534") << "nobody"
                            << "/nonexistent"
                            << "/"
                            << "65534";
    QTest::newRow("sudo") << QByteArray("SUDO_UID") << QByteArray("65534") << "nobody"
                          << "/nonexistent"
                          << "/"
                          << "65534";
    QTest::newRow("root") << QByteArray("PKEXEC_UID") << QByteArray("0") << "root"
                          << "/root"
                          << "/root"
                          << "0";
}

void TestWinAdminAccess::runWithUserSwitchesUser()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, uid);
    QFETCH(QString, user);
    QFETCH(QString, home);
    QFETCH(QString, cwd);
    QFETCH(QString, groups);

    qunsetenv("PKEXEC_UID");
    qunsetenv("SUDO_UID");
    // Both variables are cleared first, so only this row's variable decides the user.
    qputenv(variable.constData(), uid);
    // DISPLAY must reach the program, while NESTREL_TEST_PRIVATE and TestEnv's XDG_CONFIG_HOME
    // must not, as the checks below require.
    qputenv("DISPLAY", ":5");
    qputenv("NESTREL_TEST_PRIVATE", "root's own");
    // One report per data tag, so rows never read each other's file. runWithUser returns before
    // the reporter writes it, hence the wait below.
    const QString report = m_shared + "/report-" + QTest::currentDataTag();
    const bool started = ::runWithUser(script("reporter", kReporter), {report});
    qunsetenv(variable.constData());
    qunsetenv("NESTREL_TEST_PRIVATE");
    QVERIFY(started);
    QVERIFY(waitUntil([&] { return QFile::exists(report); }));

    const QStringList lines = QString::fromLocal8Bit(readAll(report)).split('\n');
    QVERIFY2(lines.contains("uid=" + uid), qPrintable(lines.join(' ')));
    QVERIFY(lines.contains("groups=" + groups));
    QVERIFY(lines.contains("cwd=" + cwd));
    QVERIFY(lines.contains("HOME=" + home));
    QVERIFY(lines.contains("USER=" + user));
    QVERIFY(lines.contains("LOGNAME=" + user));
    QVERIFY(lines.contains("DISPLAY=:5"));
    QVERIFY(!lines.contains("NESTREL_TEST_PRIVATE=root's own"));
    QVERIFY(!lines.contains(QStringLiteral("XDG_CONFIG_HOME=") + m_env.configHome()));
}

void TestWinAdminAccess::runWithUserWaitIsBounded_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("warning");
    QTest::newRow("held before it runs") << false << "did not answer within 5 s";
    QTest::newRow("stopped by the user before it runs") << true << "was stopped";
}

// The user's child may be kept from ever starting the program (here its interpreter is held by a
// lease; the user may stop it): root waits a few seconds at most, then kills and reaps it.
void TestWinAdminAccess::runWithUserWaitIsBounded()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    QFETCH(bool, stop);
    QFETCH(QString, warning);
    // A private copy of the interpreter lets the lease stall only this program's exec.
    const QString interpreter = shellCopy();
    QVERIFY(!interpreter.isEmpty());
    const QString program
        = script("launched", "#!" + QFile::encodeName(interpreter) + "\n: > \"$1\"\n");
    QVERIFY(!program.isEmpty());
    const QString ran = m_shared + "/ran";
    QFile::remove(ran);

    FileLease lease(interpreter);
    // Without a held lease the stall cannot be set up, so the test is skipped.
    if (!lease.isHeld())
        QSKIP("no file leases here");
    qputenv("PKEXEC_UID", QByteArray::number(kUser));
    QTest::ignoreMessage(QtWarningMsg, eprintPattern(warning));
    Rescue rescue(kUser, 30000);
    // Starts true, so a false result can only come from runWithUser.
    bool started = true;
    // runWithUser blocks, so it runs on another thread while this one finds the user's child and,
    // in the stop row, sends it SIGSTOP.
    std::thread caller([&] { started = ::runWithUser(program, {ran}); });
    QList<pid_t> children;
    const bool seen = waitUntil([&] { return !(children = childrenRunningAs(kUser)).isEmpty(); });
    if (seen && stop)
        ::kill(children.constFirst(), SIGSTOP);
    caller.join();
    // The lease is released only after the call returned, so the child could not have run the
    // program before it was killed; the missing ran file confirms this.
    const bool rescued = rescue.stop();
    lease.release();
    qunsetenv("PKEXEC_UID");
    QVERIFY(seen);

    QVERIFY2(!rescued, "runWithUser waited on the user's child without a bound");
    QVERIFY(!started);
    // Killed and reaped: with the lease gone it can never run the program.
    QVERIFY(isGone(children.constFirst()));
    QVERIFY(!QFileInfo::exists(ran));
}

// The program started as the user (Nestrel after an install) and the child that becomes the user
// before it runs keep nothing of root's: not the installer's lock while it waits to exec, and
// standard streams that lead nowhere once it runs (the user could write into root's log or
// terminal through them, and a caller reading root's output would wait for the program's end).
void TestWinAdminAccess::runWithUserChildHoldsNothingOfOurs()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    const QString lockPath = m_env.root() + "/installer.lock";
    // O_CLOEXEC closes this descriptor only once an exec succeeds. The child is examined while
    // still stalled in its exec, so a lock seen there would have been inherited and kept.
    const int lock
        = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Its interpreter is held for a moment: the child waits in its exec, as the user could make
    // it wait.
    const QString interpreter = shellCopy();
    QVERIFY(!interpreter.isEmpty());
    const QString program = script("streams",
                                   "#!" + QFile::encodeName(interpreter)
                                       + "\n"
                                         R"sh(r0=$(readlink /proc/$$/fd/0)
r1=$(readlink /proc/$$/fd/1)
r2=$(readlink /proc/$$/fd/2)
echo "$r0 $r1 $r2" > "$1.part" && mv "$1.part" "$1"
)sh");
    QVERIFY(!program.isEmpty());
    const QString report = m_shared + "/streams";
    QFile::remove(report);
    FileLease lease(interpreter);
    if (!lease.isHeld())
        QSKIP("no file leases here");

    qputenv("PKEXEC_UID", QByteArray::number(kUser));
    Rescue rescue(kUser, 30000);
    bool started = false;
    std::thread caller([&] { started = ::runWithUser(program, {report}); });
    QList<pid_t> children;
    const bool seen = waitUntil([&] { return !(children = childrenRunningAs(kUser)).isEmpty(); });
    // What the child holds while it waits to run the program.
    QStringList held;
    // A snapshot of the child's descriptors as name=target, taken while the child is stalled in
    // exec.
    if (seen) {
        const QString fds = QStringLiteral("/proc/%1/fd/").arg(children.constFirst());
        for (const QString& fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            held << fd + "=" + QFileInfo(fds + fd).symLinkTarget();
    }
    // Released before the join, unlike the bounded test, because here the exec must go through for
    // runWithUser to return true.
    lease.release();
    caller.join();
    const bool rescued = rescue.stop();
    ::close(lock);
    qunsetenv("PKEXEC_UID");
    QVERIFY(seen);
    QVERIFY(!rescued);
    QVERIFY(started);

    // The standard streams and the pipe that reports a failed start, nothing else.
    QCOMPARE(held.size(), 4);
    for (const QString& fd : std::as_const(held)) {
        QVERIFY2(!fd.contains(lockPath), qPrintable(held.join(' ')));
        if (fd.startsWith("0=") || fd.startsWith("1=") || fd.startsWith("2="))
            QVERIFY2(fd.endsWith("=/dev/null"), qPrintable(held.join(' ')));
        else
            QVERIFY2(fd.contains("pipe:["), qPrintable(held.join(' ')));
    }
    QVERIFY(waitUntil([&] { return QFile::exists(report); }));
    // Once it runs, the program's own descriptors 0 to 2 must all resolve to /dev/null.
    QCOMPARE(readAll(report), QByteArray("/dev/null /dev/null /dev/null\n"));
}

// A child that becomes the user keeps nothing of root's: not the installer's lock, not root's
// standard streams.
void TestWinAdminAccess::runAsUserChildHoldsNothingOfOurs()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    const int lock = ::open(QFile::encodeName(m_env.root() + "/installer.lock").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    qputenv("PKEXEC_UID", QByteArray::number(kUser));
    QByteArray output;
    // The callback runs in the child after it has become the user; whatever it writes to out
    // becomes output.
    const bool ran = ::runAsUser(
        [](int out) {
            // Scans the first 1024 descriptors, skipping out and any that are not open; makedev(1,
            // 3) is the /dev/null character device.
            for (int fd = 0; fd < 1024; ++fd) {
                struct stat st
                {
                };
                if (fd == out || ::fstat(fd, &st) != 0)
                    continue;
                // "null" for a standard stream that reads and writes nothing; "pipe" for the
                // pipe that tells root the child is getting on.
                if (fd < 3 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) {
                    [[maybe_unused]] const ssize_t n = ::write(out, "null ", 5);
                } else if (fd > 2 && S_ISFIFO(st.st_mode)) {
                    [[maybe_unused]] const ssize_t n = ::write(out, "pipe ", 5);
                } else {
                    // Any other open descriptor is written as its number, so a kept lock or stream
                    // would show up in output.
                    writeNumber(out, unsigned(fd), ' ');
                }
            }
        },
        &output);
    qunsetenv("PKEXEC_UID");
    ::close(lock);
    QVERIFY(ran);
    // Descriptors 0 to 2 on /dev/null and exactly one pipe above them, with out itself skipped.
    QCOMPARE(output, QByteArray("null null null pipe "));
}

void TestWinAdminAccess::runAsUserWaitIsBounded_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("warning");
    QTest::newRow("stopped by the user") << true << "was stopped";
    QTest::newRow("never answers") << false << "did not answer within 5 s";
}

// The user may stop root's child or keep it busy: root goes on without its answer within a few
// seconds, and the child is killed and reaped.
void TestWinAdminAccess::runAsUserWaitIsBounded()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    QFETCH(bool, stop);
    QFETCH(QString, warning);
    qputenv("PKEXEC_UID", QByteArray::number(kUser));
    QTest::ignoreMessage(QtWarningMsg, eprintPattern(warning));
    Rescue rescue(kUser, 30000);
    QByteArray output;
    // The child writes its pid first, then stops itself or pauses forever, so it never answers.
    const bool answered = ::runAsUser(
        [stop](int out) {
            writeNumber(out, unsigned(::getpid()), ' ');
            if (stop)
                ::kill(::getpid(), SIGSTOP);
            else
                for (;;)
                    ::pause();
            // Reached only if the child is resumed; output ending in the space after the pid shows
            // it never was.
            [[maybe_unused]] const ssize_t n = ::write(out, "late", 4);
        },
        &output);
    const bool rescued = rescue.stop();
    qunsetenv("PKEXEC_UID");
    QVERIFY2(!rescued, "runAsUser waited on the user's child without a bound");
    QVERIFY(!answered);
    QVERIFY2(output.endsWith(' '), output.constData());
    // Output "12345 " trims to 12345, the pid that must have been killed and reaped.
    QVERIFY(isGone(output.trimmed().toInt()));
}

// On the GUI thread (where the installer window runs its steps) the wait lets the thread's
// events through: the user's child may take seconds.
void TestWinAdminAccess::runAsUserLetsTheGuiThreadGoOn()
{
    if (::geteuid() != 0)
        QSKIP("switching users needs root");
    qputenv("PKEXEC_UID", QByteArray::number(kUser));
    // Counts timer ticks while runAsUser waits on this same thread. The child sleeps 300 ms, about
    // 30 ticks at 10 ms, so any tick shows events were served during the wait.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QByteArray output;
    const bool answered = ::runAsUser(
        [](int out) {
            const timespec busy {0, 300 * 1000 * 1000};
            ::nanosleep(&busy, nullptr);
            [[maybe_unused]] const ssize_t n = ::write(out, "done", 4);
        },
        &output);
    timer.stop();
    qunsetenv("PKEXEC_UID");
    QVERIFY(answered);
    QCOMPARE(output, QByteArray("done"));
    QVERIFY2(ticks > 0, "the GUI thread waited on the user's child");
}

// A QCoreApplication is enough: the timer in runAsUserLetsTheGuiThreadGoOn needs an event loop but
// no widgets.
QTEST_GUILESS_MAIN(TestWinAdminAccess)
#include "tst_winadminaccess.moc"
