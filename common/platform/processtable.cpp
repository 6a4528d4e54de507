#include "common/platform/processtable.h"

#include "common/logger.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <climits>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kExitPollMs = 20;

struct StatusFields
{
    bool valid = false;
    bool zombie = false;
    uint uid = 0;
};

QByteArray readProcFile(qint64 pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

StatusFields readStatus(qint64 pid)
{
    StatusFields fields;
    const QByteArray status = readProcFile(pid, "status");
    bool haveUid = false;
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("State:")) {
            const QByteArray state = line.mid(6).trimmed();
            // Z = zombie, X = dead: the process has exited, only its entry is left.
            fields.zombie = state.startsWith('Z') || state.startsWith('X');
        } else if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            fields.uid = ids.value(0).toUInt(&haveUid);
        }
    }
    fields.valid = haveUid;
    return fields;
}

QString processName(qint64 pid)
{
    const QString exe = processExecutable(pid);
    if (!exe.isEmpty())
        return exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);
    return QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
}

} // namespace

QString processExecutable(qint64 pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer));
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(buffer)))
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
    // An executable replaced or removed while running (an update) keeps its old name.
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QList<ProcessInfo> processList(bool* ok)
{
    QList<ProcessInfo> result;
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ok)
        *ok = !entries.isEmpty();
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        const StatusFields status = readStatus(pid);
        if (!status.valid || status.zombie)
            continue; // gone meanwhile, or exited
        result.append({pid, status.uid, processName(pid)});
    }
    return result;
}

int countProcesses(const QString& name, std::optional<uint> uid, bool* ok)
{
    int count = 0;
    for (const ProcessInfo& process : processList(ok)) {
        if (uid && process.uid != *uid)
            continue;
        if (process.name.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

std::optional<qint64> processCpuTimeMs(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // The name in parentheses may hold spaces: the fields count from after it; utime and stime
    // are the 14th and 15th.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks
        = fields.value(11).toLongLong(&userOk) + fields.value(12).toLongLong(&systemOk);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || perSecond <= 0)
        return std::nullopt;
    return ticks * 1000 / perSecond;
}

bool isProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    const StatusFields status = readStatus(pid);
    return status.valid && !status.zombie;
}

bool waitForProcessExit(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (isProcessAlive(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kExitPollMs);
    }
    return true;
}

} // namespace platform

bool isAppExist4Uwp(const QString& name)
{
    bool ok = false;
    const int count = platform::countProcesses(name, ::getuid(), &ok);
    if (!ok) {
        qWarning() << __LINE__ << Q_FUNC_INFO;
        return false;
    }
    qDebug() << "checking single instance" << count;
    return count > 1;
}
