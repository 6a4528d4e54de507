/*
 * Keeps per-user folders and files private (owned by the effective user, with no group or other
 * access) and removes folder trees. Paths are examined with lstat or opened with O_NOFOLLOW, so a
 * link is refused or removed as a link and never followed. checkStat is the single test behind
 * isPrivateDir, userRuntimeDir and ensurePrivateDir. tightenFile changes the mode for
 * makePrivateFile and for the files in makePrivateFolder, and removeEntriesAt does the recursive
 * work for both removeTreeNoFollow overloads. A why pointer, when given, is filled only on
 * failure.
 */
#include "userdirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Expects an lstat result, so a link fails the first test with "is a symbolic link". The mode test
// covers all twelve permission bits: 0700 passes, while 0750 ("has mode 0750") and 01700 fail.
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

bool failed(const TreeRemoval& how, const QString& path, TreeRemoval::Kind kind)
{
    return how.onFailure && how.onFailure(path, kind);
}

// Removes the entries of the open folder dirFd (taking it over); links are unlinked, never
// followed. keptAny tells whether a kept name was there.
bool removeEntriesAt(int dirFd, const QString& path, const TreeRemoval& how, bool top,
                     bool* keptAny)
{
    // fdopendir takes over dirFd, and closedir at the end closes it; when fdopendir fails, the
    // descriptor is closed here instead.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    // Every name is collected before any is removed, so unlinking cannot disturb the readdir walk.
    // The last names go behind all others, and keep and last apply only at the top level, never
    // inside sub-folders.
    QList<QByteArray> names;
    QList<QByteArray> lastNames;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString decoded = QFile::decodeName(name);
        if (top && how.keep.contains(decoded))
            *keptAny = true;
        else if (top && how.last.contains(decoded))
            lastNames << QByteArray(name);
        else
            names << QByteArray(name);
    }
    names += lastNames;

    bool ok = true;
    const int fd = ::dirfd(dir);
    for (const QByteArray& name : names) {
        const QString entryPath = path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        // An entry that vanished between readdir and fstatat (ENOENT) is not a failure; any other
        // stat error clears ok, and ok never turns true again.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT && ok;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (how.onEnter)
                how.onEnter(entryPath);
            // Opened relative to the parent's descriptor with O_NOFOLLOW, so a link swapped in
            // after fstatat makes the open fail instead of leading the walk elsewhere; the
            // sub-folder then counts as failed, and its rmdir below is still tried.
            const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            bool subKept = false;
            if (sub < 0 || !removeEntriesAt(sub, entryPath, how, false, &subKept))
                ok = false;
            // The folder goes after its contents; when anything inside stayed, rmdir fails and
            // onFailure is asked about the folder itself.
            if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0
                && !failed(how, entryPath, TreeRemoval::Kind::Folder)) {
                ok = false;
            }
        } else if (::unlinkat(fd, name.constData(), 0) != 0
                   && !failed(how, entryPath,
                              S_ISLNK(st.st_mode) ? TreeRemoval::Kind::Link
                                                  : TreeRemoval::Kind::File)) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// Clears the group and other bits of the open file fd when it is a regular file of this user.
bool tightenFile(int fd, QString* why)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        if (why)
            *why = errnoText();
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        if (why)
            *why = QStringLiteral("is not a file of this user");
        return false;
    }
    if ((st.st_mode & kOthersBits) == 0)
        return true;
    // Keeps the owner bits and the sticky bit and drops the group, other, set-uid and set-gid
    // bits: 0664 becomes 0600, and 04755 becomes 0700.
    if (::fchmod(fd, st.st_mode & 07700 & ~mode_t(S_ISUID | S_ISGID)) != 0) {
        if (why)
            *why = errnoText();
        return false;
    }
    return true;
}

// Creates the folder with mode 0700 when nothing is there (parents with make-path semantics).
bool createMissingDir(const QString& clean, QString* why)
{
    const QByteArray native = QFile::encodeName(clean);
    struct stat st;
    // Anything already at the path counts as success here, even a link or a plain file; the
    // caller's later check judges it.
    if (::lstat(native.constData(), &st) == 0)
        return true;
    // Parents get mkpath's default permissions, and only the last folder gets 0700; a parent that
    // could not be made shows up as the mkdir error below.
    QDir().mkpath(QFileInfo(clean).absolutePath());
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = errnoText();
        return false;
    }
    return true;
}

// Opens an entry for a mode change only: never through a link, never waiting on a FIFO or a
// device.
int openForMode(int dirFd, const char* name)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal; read-only access is
    // enough, since fchmod needs no write access.
    return ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    // For example, appName "viewer" with uid 1000, no usable runtime dir and the temp location
    // "/tmp" gives "/tmp/viewer-1000/". The folder is only named here, not created.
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
    return createMissingDir(clean, why) && isPrivateDir(clean, why);
}

bool makePrivateFolder(const QString& path, QString* why)
{
    const QString clean = QDir::cleanPath(path);
    if (!createMissingDir(clean, why))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    struct stat st;
    // O_DIRECTORY with O_NOFOLLOW refuses a link or a non-folder before any mode is touched.
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (why)
            *why = errnoText();
        return false;
    }
    // The owner's own bits stay: a folder the user made read-only stays so.
    if (::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & kOthersBits) != 0)
        ::fchmod(dirFd, st.st_mode & 0700);
    // The files of an older install, made before the folder was kept private.
    if (DIR* dir = ::fdopendir(::dup(dirFd))) {
        // The fdopendir above is given a duplicate, because closedir closes its descriptor and
        // dirFd is still needed for openForMode and the final fstat.
        while (const struct dirent* entry = ::readdir(dir)) {
            // DT_UNKNOWN comes from file systems that do not report the type; such an entry is
            // opened anyway, and tightenFile rejects it when fstat shows it is not a regular file
            // of this user.
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
                continue;
            const int fd = openForMode(dirFd, entry->d_name);
            if (fd < 0)
                continue;
            tightenFile(fd, nullptr);
            ::close(fd);
        }
        ::closedir(dir);
    }
    const bool tight
        = ::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & kOthersBits) == 0;
    ::close(dirFd);
    if (!tight && why)
        *why = QStringLiteral("is not a private folder of this user");
    return tight;
}

bool makePrivateFile(const QString& path, bool create, QString* why)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    int fd = openForMode(AT_FDCWD, native.constData());
    // O_EXCL with O_NOFOLLOW makes creation fail when anything, a link included, appeared at the
    // path after the first open found nothing.
    if (fd < 0 && errno == ENOENT && create)
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = errnoText();
        return false;
    }
    const bool tight = tightenFile(fd, why);
    ::close(fd);
    return tight;
}

bool removeTreeNoFollow(const QString& path, const QStringList& keep)
{
    TreeRemoval how;
    how.keep = keep;
    return removeTreeNoFollow(path, how);
}

bool removeTreeNoFollow(const QString& path, const TreeRemoval& how)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    bool keptAny = false;
    // keptAny is set only by top-level names in keep, and it suppresses the rmdir below even with
    // removeSelf set.
    bool ok = removeEntriesAt(fd, clean, how, true, &keptAny);
    // A kept file still lives there; that is expected.
    if (how.removeSelf && !keptAny && ::rmdir(native.constData()) != 0
        && !failed(how, clean, TreeRemoval::Kind::Folder)) {
        ok = false;
    }
    return ok;
}

} // namespace platform
