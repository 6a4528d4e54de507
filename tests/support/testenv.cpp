/*
 * Builds a throwaway home under a QTemporaryDir and points this process's HOME, XDG and TMPDIR
 * variables at it. The earlier values are kept in m_saved so that the destructor restores or
 * unsets each listed variable. Child processes see the new home because processEnvironment reads
 * the live environment. Also gives tests shared helpers: waitUntil, file reads and writes, a
 * forked run as user nobody, and gates and tick counters for worker threads.
 */
#include "testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The variables saved and restored. XDG_DATA_DIRS is not set here, but it is restored, so a test
// that changes it gets it back.
const QByteArray kVars[]
    = {"HOME",   "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
       "TMPDIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};
}

TestEnv::TestEnv()
{
    for (const QByteArray& name : kVars) {
        // Only variables that are set are saved. Those unset now are unset again at the end, not
        // left as empty strings.
        if (qEnvironmentVariableIsSet(name.constData()))
            m_saved.insert(name, qgetenv(name.constData()));
    }
    const QString r = root();
    QDir().mkpath(home() + "/Documents");
    QDir().mkpath(home() + "/Downloads");
    QDir().mkpath(configHome());
    QDir().mkpath(home() + "/.local/share");
    QDir().mkpath(home() + "/.cache");
    QDir().mkpath(r + "/tmp");
    // XDG_RUNTIME_DIR has to be owner-only under the XDG base directory rules. QTemporaryDir makes
    // its own folder owner-only, and 0755 lets others read and enter it.
    QDir().mkpath(runtimeDir());
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    ::chmod(QFile::encodeName(r).constData(), 0755);

    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home() + "/.cache"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    qputenv("TMPDIR", QFile::encodeName(r + "/tmp"));
    // Keep the system's config folders out: a desktop's own user-dirs must not leak in.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(r + "/etc-xdg"));
}

TestEnv::~TestEnv()
{
    // Undoes the qputenv calls in the same order as kVars.
    for (const QByteArray& name : kVars) {
        if (m_saved.contains(name))
            qputenv(name.constData(), m_saved.value(name));
        else
            qunsetenv(name.constData());
    }
}

QString TestEnv::home() const
{
    return root() + "/home";
}
QString TestEnv::runtimeDir() const
{
    return root() + "/run";
}
QString TestEnv::configHome() const
{
    return home() + "/.config";
}
QString TestEnv::dataDir() const
{
    return home() + "/.local/share/Maelor/Nestrel/";
}
QString TestEnv::documentsDir() const
{
    return home() + "/Documents/Nestrel/";
}
QString TestEnv::tempDir() const
{
    return runtimeDir() + "/Nestrel/";
}

QProcessEnvironment TestEnv::processEnvironment() const
{
    // qputenv above already changed this process's environment.
    return QProcessEnvironment::systemEnvironment();
}

bool TestEnv::chownTree(uint uid, uint gid) const
{
    // ok gathers every result, but each entry is still tried after a failure. lchown changes
    // links, not their targets, so files outside the tree stay as they are.
    bool ok = ::chown(QFile::encodeName(root()).constData(), uid, gid) == 0;
    QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

int TestEnv::runUnprivileged(const std::function<int()>& body) const
{
    // 65534 is used both as the user and as the group.
    constexpr uint kNobody = 65534;
    // Only root hands the tree over and drops rights; any other user runs body as itself.
    if (::geteuid() == 0 && !chownTree(kNobody, kNobody))
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The group is changed before the user, because after setuid a process without root can no
        // longer change its group. 255 marks a failed drop.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    // -1 when waiting fails or a signal ended the child. Only the low 8 bits of body's result come
    // through: 256 gives 0.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

QString binPath(const QString& name)
{
    // NESTREL_BIN_DIR is a string literal, joined with "/" at compile time.
    return QStringLiteral(NESTREL_BIN_DIR "/") + name;
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    // QTest::qWaitFor processes events between checks of cond and returns its final value.
    return QTest::qWaitFor(cond, timeoutMs);
}

TickCounter::TickCounter()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
    // Ticks only while this thread's event loop runs.
    m_timer.start(10);
}

void WorkerGate::pass(const std::atomic<bool>& cancelled)
{
    // Set before waiting, so the test can see reached() and then open(). The gate is polled every
    // 1 ms.
    m_reached = true;
    QDeadlineTimer deadline(30000);
    while (!m_open && !cancelled && !deadline.hasExpired())
        QThread::msleep(1);
}

std::function<void(int, const std::atomic<bool>&)> gateAt(const std::shared_ptr<WorkerGate>& gate,
                                                          int step)
{
    return [gate, step](int done, const std::atomic<bool>& cancelled) {
        // Only an exact step holds the worker: with step 3 it waits when the hook gets 3, not
        // before and not after.
        if (done == step)
            gate->pass(cancelled);
    };
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // Creates missing parent folders first. A short write counts as a failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

int fileMode(const QString& path)
{
    struct stat st
    {
    };
    // 07777 keeps the permission, set-id and sticky bits: a st_mode of 0100755 gives 0755.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool writeScript(const QString& path, const QByteArray& body)
{
    // Mode 0755: everyone may read and run it, only the owner may write.
    return writeFile(path, "#!/bin/sh\n" + body)
        && QFile::setPermissions(path,
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::ExeOther);
}
