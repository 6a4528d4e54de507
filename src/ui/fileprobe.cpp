#include "fileprobe.h"

#include "disposablework.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileProbe {

namespace {

// Look-ups of one mount that run at once; later ones of that mount queue behind them.
constexpr int kLaneThreads = 2;
// A look-up still running after this long is taken as stuck on a mount that does not answer:
// it no longer counts against its lane, whose next look-up may start (the path may have led
// elsewhere through a link, or only part of the mount may hang)...
constexpr int kStuckMs = 1000;
// ...while its lane holds fewer stuck threads than this, and all lanes fewer than kStuckTotal.
// A thread stuck in a system call cannot be ended: these bound how many can be.
constexpr int kStuckPerLane = 2;
constexpr int kStuckTotal = 12;

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    return Kind::Other;
}

// A field of /proc/self/mountinfo, whose blanks and backslashes are octal escapes.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

// The mount points of /proc/self/mountinfo, read from the open table `fd`.
QStringList readMountPoints(int fd)
{
    QByteArray text;
    char buffer[16384];
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return {};
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    QStringList points;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            points.append(unescapeMountField(fields.at(4)));
    }
    return points;
}

struct Job
{
    std::function<void(bool)> run;
    std::function<bool()> dropped;
};

struct Running
{
    QElapsedTimer since;
    bool stuck = false;
};

struct Lane
{
    std::deque<Job> queue;
    // Look-ups running that count against the lane, and those taken as stuck.
    int active = 0;
    int stuck = 0;
    QList<std::shared_ptr<Running>> running;
};

// Runs the look-ups, one lane per mount point.
class Scheduler
{
public:
    Scheduler()
    {
        // Never the bound: the lanes are.
        m_threads.setMaxThreadCount(256);
        m_threads.setExpiryTimeout(10000);
        // Look-ups answer views only, and may be stuck on a mount: the quit leaves them behind.
        DisposableWork::track(&m_threads);
        m_watch = QThread::create([this] { watchStuck(); });
        m_watch->start();
    }

    QString mountOf(const QString& path)
    {
        const QString clean = QDir::cleanPath(
            QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
        QStringList points;
        {
            const QMutexLocker lock(&m_mutex);
            // The table polls with POLLPRI once it changed since it was read.
            pollfd changed = {m_mountTable, POLLPRI, 0};
            if (m_mountTable >= 0 && (!m_mountsRead || ::poll(&changed, 1, 0) > 0)) {
                m_mounts = readMountPoints(m_mountTable);
                m_mountsRead = true;
            }
            points = m_mounts;
        }
        QString best = QStringLiteral("/");
        for (const QString& point : std::as_const(points)) {
            if (point.size() <= best.size())
                continue;
            if (clean == point || clean.startsWith(point + QLatin1Char('/')))
                best = point;
        }
        return best;
    }

    void submit(const QString& path, Job job)
    {
        const QString lane = mountOf(path);
        QList<Job> dropped;
        {
            const QMutexLocker lock(&m_mutex);
            m_lanes[lane].queue.push_back(std::move(job));
            pump(lane, dropped);
        }
        for (Job& j : dropped)
            j.run(false);
    }

private:
    // Starts what the lane may run now; look-ups nobody waits for go to `dropped`, to be
    // finished outside the lock. Under m_mutex.
    void pump(const QString& key, QList<Job>& dropped)
    {
        Lane& lane = m_lanes[key];
        while (lane.active < kLaneThreads && !lane.queue.empty()) {
            Job job = std::move(lane.queue.front());
            lane.queue.pop_front();
            if (job.dropped()) {
                dropped.append(std::move(job));
                continue;
            }
            auto running = std::make_shared<Running>();
            running->since.start();
            lane.running.append(running);
            ++lane.active;
            m_wake.wakeAll();
            m_threads.start([this, key, running, run = std::move(job.run)] {
                run(true);
                finished(key, running);
            });
        }
    }

    void finished(const QString& key, const std::shared_ptr<Running>& running)
    {
        QList<Job> dropped;
        {
            const QMutexLocker lock(&m_mutex);
            Lane& lane = m_lanes[key];
            lane.running.removeOne(running);
            if (running->stuck) {
                --lane.stuck;
                --m_stuck;
            } else {
                --lane.active;
            }
            pump(key, dropped);
            if (lane.running.isEmpty() && lane.queue.empty())
                m_lanes.remove(key);
        }
        for (Job& j : dropped)
            j.run(false);
    }

    // Takes long look-ups as stuck, so the rest of their lane goes on, and finishes queued
    // look-ups nobody waits for any more in lanes that do not move.
    [[noreturn]] void watchStuck()
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            bool anyRunning = false;
            QList<Job> dropped;
            for (auto it = m_lanes.begin(); it != m_lanes.end(); ++it) {
                Lane& lane = it.value();
                for (const auto& running : std::as_const(lane.running)) {
                    if (running->stuck || !running->since.hasExpired(kStuckMs)
                        || lane.stuck >= kStuckPerLane || m_stuck >= kStuckTotal)
                        continue;
                    running->stuck = true;
                    --lane.active;
                    ++lane.stuck;
                    ++m_stuck;
                }
                pump(it.key(), dropped);
                for (auto job = lane.queue.begin(); job != lane.queue.end();) {
                    if (job->dropped()) {
                        dropped.append(std::move(*job));
                        job = lane.queue.erase(job);
                    } else {
                        ++job;
                    }
                }
                anyRunning = anyRunning || !lane.running.isEmpty();
            }
            m_lanes.removeIf([](const auto& it) {
                return it.value().running.isEmpty() && it.value().queue.empty();
            });
            if (!dropped.isEmpty()) {
                lock.unlock();
                for (Job& j : dropped)
                    j.run(false);
                lock.relock();
                continue;
            }
            if (anyRunning)
                m_wake.wait(&m_mutex, kStuckMs / 4);
            else
                m_wake.wait(&m_mutex);
        }
    }

    QMutex m_mutex;
    QWaitCondition m_wake;
    QHash<QString, Lane> m_lanes;
    int m_stuck = 0;
    int m_mountTable = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    QStringList m_mounts;
    bool m_mountsRead = false;
    QThreadPool m_threads;
    QThread* m_watch = nullptr;
};

Scheduler& scheduler()
{
    // Kept to the end of the process: its threads may be stuck in a system call then.
    static Scheduler* s = new Scheduler;
    return *s;
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::File:
        return QStringLiteral("file");
    case Kind::Folder:
        return QStringLiteral("folder");
    case Kind::Other:
        return QStringLiteral("other");
    case Kind::Missing:
        break;
    }
    return QStringLiteral("missing");
}

bool kindFromName(QStringView name, Kind* kind)
{
    for (const Kind k : {Kind::File, Kind::Folder, Kind::Other, Kind::Missing}) {
        if (name == kindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

Kind kindOf(const QString& path, qint64* size)
{
    if (size)
        *size = -1;
    struct stat st = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    const Kind kind = kindOfMode(st.st_mode);
    if (size && kind == Kind::File)
        *size = qint64(st.st_size);
    return kind;
}

Info probe(const QString& path)
{
    Info info;
    info.kind = kindOf(path, &info.size);
    if (info.kind != Kind::File)
        return info;
    QFile file;
    if (!openRegularFile(path, file)) {
        info.kind = kindOf(path, &info.size);
        return info;
    }
    info.size = file.size();
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // The header only: the size of a huge image costs what a small one does.
    if (reader.canRead())
        info.imageSize = reader.size();
    return info;
}

bool openRegularFile(const QString& path, QFile& file)
{
    // Checked before the open, which would wait for a pipe's writer, and again on what was
    // opened, which may have been replaced in between.
    if (kindOf(path) != Kind::File)
        return false;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString mountOf(const QString& path)
{
    return scheduler().mountOf(path);
}

namespace detail {

void submit(const QString& path, std::function<void(bool)> job, std::function<bool()> dropped)
{
    scheduler().submit(path, Job {std::move(job), std::move(dropped)});
}

} // namespace detail

} // namespace FileProbe

UrlFileInfo::UrlFileInfo(QObject* parent)
    : QObject(parent)
{ }

UrlFileInfo::~UrlFileInfo()
{
    m_pending.cancel();
}

void UrlFileInfo::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    const quint64 generation = ++m_generation;
    const bool wasReady = m_ready;
    m_ready = false;
    m_info = FileProbe::Info();
    m_pending.cancel();
    m_pending = QFuture<FileProbe::Info>();
    Q_EMIT urlChanged();
    if (wasReady)
        Q_EMIT infoChanged();
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    m_pending = FileProbe::lookUp(path, [path] { return FileProbe::probe(path); });
    auto* watcher = new QFutureWatcher<FileProbe::Info>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation || watcher->isCanceled()
            || watcher->future().resultCount() == 0)
            return;
        m_info = watcher->result();
        m_ready = true;
        Q_EMIT infoChanged();
    });
    watcher->setFuture(m_pending);
}
