#include "fileprobe.h"

#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileProbe {

namespace {

// Threads that may wait on unanswering files at once; later look-ups queue behind them.
constexpr int kThreads = 4;

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& hookFn()
{
    static std::function<void(const QString&)> fn;
    return fn;
}

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    return Kind::Other;
}

} // namespace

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

QThreadPool* pool()
{
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kThreads);
        return p;
    }();
    return threads;
}

void setLookUpHook(std::function<void(const QString&)> hook)
{
    const QMutexLocker lock(&hookMutex());
    hookFn() = std::move(hook);
}

void lookingUp(const QString& path)
{
    std::function<void(const QString&)> hook;
    {
        const QMutexLocker lock(&hookMutex());
        hook = hookFn();
    }
    if (hook)
        hook(path);
}

} // namespace FileProbe

UrlFileInfo::UrlFileInfo(QObject* parent)
    : QObject(parent)
{ }

void UrlFileInfo::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    const quint64 generation = ++m_generation;
    const bool wasReady = m_ready;
    m_ready = false;
    m_info = FileProbe::Info();
    Q_EMIT urlChanged();
    if (wasReady)
        Q_EMIT infoChanged();
    if (!url.isLocalFile())
        return;
    auto* watcher = new QFutureWatcher<FileProbe::Info>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_info = watcher->result();
        m_ready = true;
        Q_EMIT infoChanged();
    });
    watcher->setFuture(QtConcurrent::run(FileProbe::pool(), [path = url.toLocalFile()] {
        FileProbe::lookingUp(path);
        return FileProbe::probe(path);
    }));
}
