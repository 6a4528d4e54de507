#include "userdirs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool checkStat(const struct stat& st, QString* why)
{
    if (!S_ISDIR(st.st_mode)) {
        if (why)
            *why = S_ISLNK(st.st_mode) ? QStringLiteral("is a symbolic link")
                                       : QStringLiteral("is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (why)
            *why = QStringLiteral("belongs to uid %1").arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 07777) != 0700) {
        if (why)
            *why = QStringLiteral("has mode %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

// Removes the entries of the open folder dirFd; links are unlinked, never followed.
bool removeEntriesAt(int dirFd, const QStringList& keep)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (keep.contains(QFile::decodeName(name)))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub < 0 || !removeEntriesAt(sub, {})) {
                ok = false;
                continue;
            }
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

QString userRuntimeDir()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return {};
    return isPrivateDir(dir) ? QDir::cleanPath(dir) : QString();
}

QString privateTempDir(const QString& appName)
{
    const QString runtime = userRuntimeDir();
    if (!runtime.isEmpty())
        return withSlash(runtime) + appName + QLatin1Char('/');
    const QString base = withSlash(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    return base + QStringLiteral("%1-%2/").arg(appName).arg(::geteuid());
}

bool isPrivateDir(const QString& path, QString* why)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    if (::lstat(native.constData(), &st) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return checkStat(st, why);
}

bool ensurePrivateDir(const QString& path, QString* why)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(clean).absolutePath());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            if (why)
                *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return isPrivateDir(clean, why);
}

bool removeTreeNoFollow(const QString& path, const QStringList& keep)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    bool ok = removeEntriesAt(fd, keep);
    if (ok && ::rmdir(native.constData()) != 0) {
        // A kept file still lives there; that is expected.
        ok = errno == ENOTEMPTY || errno == EEXIST;
    }
    return ok;
}

} // namespace platform
