/*
 * Tests the process table helpers against real children: copies of /bin/sleep are named uniquely
 * with this test's pid, placed in a temporary folder, started through Sleeper, and looked up by
 * pid, name and uid. Children appear asynchronously, so most checks poll with waitUntil before
 * asserting. Cases needing a process of another user run only as root and use uid and gid 65534.
 */
#include "common/platform/processtable.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint kNobody = 65534;

// A child process running a copy of sleep under a chosen name, optionally as another user.
// Killed and reaped on destruction.
class Sleeper
{
public:
    // In the child, the group is dropped before the user, since after setuid the group could no
    // longer be changed; exit code 126 marks a failed drop and 127 a failed exec. If fork fails,
    // m_pid is -1 and stop does nothing.
    Sleeper(const QString& program, std::optional<uint> uid = std::nullopt)
    {
        const QByteArray path = QFile::encodeName(program);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0))
                ::_exit(126);
            ::execl(path.constData(), path.constData(), "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Sleeper() { stop(); }
    // Not copyable, so only one object kills and reaps a given child.
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    qint64 pid() const { return m_pid; }
    // Kills and reaps the child so no zombie is left; setting m_pid to -1 makes the destructor's
    // call after an explicit stop a no-op.
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Process names are seen machine-wide: keep them apart from other runs of this test.
QString uniqueName(const char* name)
{
    // For example "NestrelCaseProbe" in a test with pid 4242 becomes "NestrelCaseProbe-4242".
    return QString::fromLatin1(name) + QLatin1Char('-') + QString::number(::getpid());
}

bool isListed(qint64 pid)
{
    const QList<platform::ProcessInfo> list = platform::processList();
    return std::any_of(list.begin(), list.end(),
                       [pid](const platform::ProcessInfo& p) { return p.pid == pid; });
}

} // namespace

class TestProcessTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsItself();
    void namesByExecutableNotComm();
    void countsIgnoringCase();
    void skipsZombies();
    void filtersByUid();
    void namesByCommWhenExecutableIsHidden();
    void singleInstanceCountsOwnUserOnly();
    void waitsForExit();

private:
    QString copyProgram(const QString& name);
    QTemporaryDir m_dir;
};

void TestProcessTable::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Copies must be reachable for the unprivileged child of filtersByUid.
    QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
}

// Removes any copy left from an earlier call, then copies /bin/sleep; an empty path means the copy
// failed. Read and execute for everyone, with no write bits, let a child of another user run it.
QString TestProcessTable::copyProgram(const QString& name)
{
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
        return {};
    QFile::setPermissions(path,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                              | QFile::ReadGroup | QFile::ExeGroup);
    return path;
}

void TestProcessTable::listsItself()
{
    const qint64 self = QCoreApplication::applicationPid();
    const QList<platform::ProcessInfo> list = platform::processList();
    auto it = std::find_if(list.begin(), list.end(),
                           [self](const platform::ProcessInfo& p) { return p.pid == self; });
    QVERIFY(it != list.end());
    QCOMPARE(it->uid, uint(::getuid()));
    // The test program's name has 16 characters, one more than comm holds, so the full name shows
    // it is taken from the executable.
    QCOMPARE(it->name, QStringLiteral("tst_processtable"));
    QCOMPARE(platform::processExecutable(self), QCoreApplication::applicationFilePath());
}

void TestProcessTable::namesByExecutableNotComm()
{
    // Longer than the 15 characters of comm; and removed while running, which makes the kernel
    // append " (deleted)" to the link.
    const QString name = uniqueName("NestrelVeryLongProgramName");
    const QString path = copyProgram(name);
    QVERIFY(!path.isEmpty());
    Sleeper sleeper(path);
    // Waits until exec has replaced the forked copy of the test, so the link points at the sleep
    // copy.
    QVERIFY(waitUntil([&] { return platform::processExecutable(sleeper.pid()) == path; }));
    QVERIFY(QFile::remove(path));

    // The name comes back without the " (deleted)" suffix, and counting by name still finds the
    // process.
    QCOMPARE(platform::processExecutable(sleeper.pid()), path);
    QCOMPARE(platform::countProcesses(name), 1);
}

void TestProcessTable::countsIgnoringCase()
{
    const QString name = uniqueName("NestrelCaseProbe");
    const QString path = copyProgram(name);
    Sleeper a(path);
    Sleeper b(path);
    bool ok = false;
    // The lower-case name finds both copies, and ok comes back true.
    QVERIFY(waitUntil([&] { return platform::countProcesses(name.toLower(), {}, &ok) == 2; }));
    QVERIFY(ok);
    QCOMPARE(platform::countProcesses(name.toUpper()), 2);
    // Dropping the last character of the pid gives 0, so names match whole, not by prefix.
    QCOMPARE(platform::countProcesses(name.chopped(1)), 0);
}

// The child exits at once and is left unreaped: its /proc entry still exists, yet it counts as not
// alive and processList leaves it out.
void TestProcessTable::skipsZombies()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0);
    // Not reaped yet: a zombie until waitpid below.
    QVERIFY(waitUntil([&] { return !platform::isProcessAlive(child); }));
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)));
    QVERIFY(!isListed(child));
    QCOMPARE(::waitpid(child, nullptr, 0), child);
}

void TestProcessTable::filtersByUid()
{
    if (::getuid() != 0)
        QSKIP("needs root to start a process of another user");
    const QString name = uniqueName("NestrelUidProbe");
    const QString path = copyProgram(name);
    Sleeper mine(path);
    Sleeper theirs(path, kNobody);
    // Without a uid both copies count; with a uid only that user's copy does, root's uid being 0.
    QVERIFY(waitUntil([&] { return platform::countProcesses(name) == 2; }));
    QCOMPARE(platform::countProcesses(name, kNobody), 1);
    QCOMPARE(platform::countProcesses(name, 0u), 1);
}

// The child reports which step failed through exit code 90, 91 or 92, and the parent accepts only
// 0.
void TestProcessTable::namesByCommWhenExecutableIsHidden()
{
    if (::getuid() != 0)
        QSKIP("needs root to look at a process of another user");
    // As nobody, this (root's) process's executable link cannot be read: its comm names it,
    // cut to 15 characters. (Not applicationPid(): declared const, the compiler may call it
    // again in the child.)
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        if (!platform::processExecutable(self).isEmpty())
            ::_exit(91);
        const QList<platform::ProcessInfo> list = platform::processList();
        const bool named = std::any_of(list.begin(), list.end(), [self](const auto& p) {
            // 16 characters cut to the 15 that comm holds.
            return p.pid == self && p.name == QLatin1String("tst_processtabl") && p.uid == 0;
        });
        ::_exit(named ? 0 : 92);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// isAppExist4Uwp gives false while the count for the caller's own uid is 1 and true once it is 2,
// logging the count each time; the lower-cased name shows that the match ignores case.
void TestProcessTable::singleInstanceCountsOwnUserOnly()
{
    const QString name = uniqueName("NestrelSingle");
    const QString path = copyProgram(name);
    Sleeper first(path);
    QVERIFY(waitUntil([&] { return platform::countProcesses(name) == 1; }));
    QTest::ignoreMessage(QtDebugMsg, "checking single instance 1");
    QVERIFY(!isAppExist4Uwp(name));

    if (::getuid() == 0) {
        // Another user's instance is not ours to show.
        Sleeper theirs(path, kNobody);
        QVERIFY(waitUntil([&] { return platform::countProcesses(name) == 2; }));
        QTest::ignoreMessage(QtDebugMsg, "checking single instance 1");
        QVERIFY(!isAppExist4Uwp(name));
    }

    Sleeper second(path);
    QVERIFY(waitUntil([&] { return platform::countProcesses(name, ::getuid()) == 2; }));
    QTest::ignoreMessage(QtDebugMsg, "checking single instance 2");
    QVERIFY(isAppExist4Uwp(name.toLower()));
}

void TestProcessTable::waitsForExit()
{
    Sleeper sleeper(copyProgram(uniqueName("NestrelWaitProbe")));
    const qint64 pid = sleeper.pid();
    QVERIFY(platform::isProcessAlive(pid));
    // A 50 ms wait times out while sleep still runs.
    QVERIFY(!platform::waitForProcessExit(pid, 50));
    // Killed but not reaped: exited as far as a restarting instance is concerned.
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QVERIFY(platform::waitForProcessExit(pid, 5000));
    QVERIFY(!platform::isProcessAlive(0));
    QVERIFY(!platform::isProcessAlive(-5));
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
