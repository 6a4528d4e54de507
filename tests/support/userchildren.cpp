/*
 * Finds and ends processes that this test forked under another user, and holds a write lease on a
 * file. childrenRunningAs reads each /proc/<pid>/status for PPid and real Uid. Rescue runs a
 * thread that, unless stopped within afterMs, sends SIGKILL to every such child and records that
 * it did, so a hung child does not hang the test. FileLease ignores SIGIO while it lives and puts
 * the previous handler back afterwards.
 */
#include "userchildren.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

QList<pid_t> childrenRunningAs(uint uid, bool notYetStarted)
{
    QList<pid_t> found;
    // Compared with the PPid text, so only direct children match.
    const QByteArray self = QByteArray::number(::getpid());
    const QString ownProgram = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        if (!isPid)
            continue;
        QByteArray parent, realUid;
        for (const QByteArray& line : readAll("/proc/" + name + "/status").split('\n')) {
            if (line.startsWith("PPid:"))
                parent = line.mid(5).trimmed();
            else if (line.startsWith("Uid:"))
                realUid = line.mid(4).simplified().split(' ').value(0);
        }
        if (parent != self || realUid != QByteArray::number(uid))
            continue;
        // With notYetStarted, only children still running this test's own program are kept: ones
        // forked that have not yet run another program.
        if (notYetStarted && QFileInfo("/proc/" + name + "/exe").symLinkTarget() != ownProgram) {
            continue;
        }
        found << pid;
    }
    return found;
}

bool isGone(pid_t pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

Rescue::Rescue(uint uid, int afterMs)
    : m_thread([this, uid, afterMs] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a stop() that came before the wait began, and wake-ups without
        // notify.
        if (m_stopped.wait_for(lock, std::chrono::milliseconds(afterMs),
                               [this] { return m_stop; })) {
            return;
        }
        for (pid_t pid : childrenRunningAs(uid))
            ::kill(pid, SIGKILL);
        // Read in stop() only after join, so the write is seen.
        m_rescued = true;
    })
{ }

Rescue::~Rescue()
{
    stop();
}

bool Rescue::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the thread cannot miss it between its check and its wait.
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // A second call finds the thread already joined and returns the same value.
    return m_rescued;
}

FileLease::FileLease(const QString& path)
    // The lease's break is announced with SIGIO, which would end this process.
    : m_previous(::signal(SIGIO, SIG_IGN))
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A lease that cannot be taken leaves m_fd at -1.
    if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLease::~FileLease()
{
    release();
    ::signal(SIGIO, m_previous);
}

void FileLease::release()
{
    // Repeated calls return here. Closing the descriptor gives up the lease.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}
