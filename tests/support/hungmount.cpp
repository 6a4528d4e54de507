/*
 * Mounts the hung file system helper on a folder in m_dir, with a gate file that makes every
 * look-up wait until release deletes it. The constructor waits up to ten seconds for the mount to
 * appear in /proc/self/mountinfo, and records a reason in m_failure otherwise. returnsWhileHung
 * runs a call while a guard thread opens the gate if the call outlasts ms. lookUps counts the
 * "lookup" lines the helper prints.
 */
#include "hungmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/mount.h>

#include <atomic>
#include <memory>

namespace {

bool mounted(const QString& point)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Fields in mountinfo are separated by spaces, so the padding keeps "/x/share" from matching
    // inside "/x/share2".
    const QByteArray needle = ' ' + QFile::encodeName(point) + ' ';
    return table.readAll().contains(needle);
}

} // namespace

HungMount::HungMount()
{
#ifndef NESTREL_HUNGFS
    m_failure = QStringLiteral("built without libfuse3");
#else
    m_mountPoint = m_dir.filePath(QStringLiteral("share"));
    m_gate = m_dir.filePath(QStringLiteral("gate"));
    // The program under test may run as another user: it must reach the mount.
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QFile gate(m_gate);
    // Creating the gate before the helper starts means the very first look-up already waits.
    if (!QDir().mkpath(m_mountPoint) || !gate.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("no folder for the mount");
        return;
    }
    m_fs.setProcessChannelMode(QProcess::MergedChannels);
    m_fs.start(QStringLiteral(NESTREL_HUNGFS), {m_gate, m_mountPoint});
    m_fs.waitForStarted(10000);
    const QDeadlineTimer deadline(10000);
    // The wait stops early if the helper exits, e.g. where FUSE is unavailable; its merged output
    // then goes into m_failure.
    while (!mounted(m_mountPoint) && !deadline.hasExpired() && m_fs.state() == QProcess::Running)
        QThread::msleep(20);
    if (!mounted(m_mountPoint))
        m_failure = QStringLiteral("FUSE mount not possible here: ")
            + QString::fromLocal8Bit(m_fs.readAll());
#endif
}

HungMount::~HungMount()
{
    // Removing the gate first lets any waiting look-up finish, so the unmount and the helper's
    // exit are not stuck behind it.
    release();
    if (!m_mountPoint.isEmpty())
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    if (m_fs.state() != QProcess::NotRunning) {
        m_fs.terminate();
        if (!m_fs.waitForFinished(5000)) {
            m_fs.kill();
            m_fs.waitForFinished(5000);
        }
    }
}

void HungMount::release()
{
    QFile::remove(m_gate);
}

bool HungMount::returnsWhileHung(const std::function<void()>& call, int ms)
{
    std::atomic<bool> returned = false;
    std::atomic<bool> released = false;
    // The guard holds references to local flags, so guard->wait below must run before they go out
    // of scope.
    std::unique_ptr<QThread> guard(QThread::create([&] {
        const QDeadlineTimer patience(ms);
        while (!returned && !patience.hasExpired())
            QThread::msleep(20);
        if (!returned) {
            released = true;
            release();
        }
    }));
    guard->start();
    call();
    returned = true;
    guard->wait();
    // False means the call was freed only by releasing the gate, which then stays open for later
    // calls.
    return !released;
}

int HungMount::lookUps(const QString& name)
{
    // readAll consumes what it returns, so output gathers in m_told and counts cover everything
    // printed since the helper started.
    m_told += m_fs.readAll();
    return int(m_told.count("lookup /" + name.toUtf8() + '\n'));
}

int HungMount::lookUps()
{
    m_told += m_fs.readAll();
    return int(m_told.count("lookup /"));
}
