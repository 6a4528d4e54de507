#include "utilities.h"

#include "setupconstants.h"

#include "common/logger.h"
#include "common/platform/desktopentry.h"
#include "common/platform/processtable.h"
#include "common/platform/userdirs.h"
#include "common/winadminaccess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define UTIL_LOG qDebug() << "[Utilities]"
#define UTIL_WARN qWarning() << "[error]" << NESTREL_LOC

namespace {

constexpr int kStopRounds = 10;
// Rounds that ask politely (SIGTERM) before SIGKILL: Nestrel saves its state on SIGTERM.
constexpr int kPoliteRounds = 5;
constexpr int kStopPauseMs = 400;
constexpr int kToolTimeoutMs = 30000;
// One lock for every run (install, update, uninstall): two runs at once would race on the same
// folder, records and launchers.
const QLatin1String kLockName("NestrelSetup_SingleInstance_Mutex.lock");

QString g_installedDirCache;
int g_lockFd = -1;
// Folders made before the work folder (which holds their record) existed.
QStringList g_unnotedFolders;

QString withSlash(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

bool lstatPath(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// Written only by root and run by nobody else: root-owned, not writable by group or others.
bool isRootOnlyWritable(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

qint64 millisecondsSinceStart()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The user the installer works for: the one who elevated it, else the running user.
bool invokingUser(uint* uid, QString* home)
{
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
        bool isNumber = false;
        const uint value = qgetenv(variable).toUInt(&isNumber);
        if (!isNumber)
            continue;
        passwd entry {};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(value, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return false;
        *uid = value;
        *home = QFile::decodeName(entry.pw_dir);
        return true;
    }
    return false;
}

} // namespace

QString sysroot()
{
    const QString root = qEnvironmentVariable("NESTREL_SYSROOT");
    if (root.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return clean == QLatin1String("/") ? QString() : clean;
}

QString sysPath(const QString& path)
{
    return sysroot() + path;
}

QString tempRoot()
{
    return sysPath(QStringLiteral("/run/"));
}

QString setupLogDir()
{
    return tempRoot() + Setup::kProductName;
}

QString setupWorkDir()
{
    // Not below /run: Debian mounts it noexec, and the staged uninstaller runs from here.
    return sysPath(QStringLiteral("/var/lib/Maelor/NestrelSetup/"));
}

bool ensureRootOnlyDir(const QString& folder)
{
    QString why;
    // Missing folders above it are made 0755 whatever the umask; one that others may write
    // would let them move it away and put their own.
    const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
    if (!makeRootFolders(parent)) {
        UTIL_WARN << "folder refused, its parents cannot be made:" << folder;
        return false;
    }
    const QString above = folderOthersControl(parent);
    if (!above.isEmpty()) {
        UTIL_WARN << "folder refused, others control" << above << ":" << folder;
        return false;
    }
    if (platform::ensurePrivateDir(folder, &why))
        return true;
    UTIL_WARN << "folder refused:" << folder << why;
    return false;
}

QString folderProblem(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    struct stat st
    {
    };
    if (!lstatPath(clean, &st))
        return QStringLiteral("%1 does not exist.").arg(clean);
    if (S_ISLNK(st.st_mode)) {
        const QFileInfo link(clean);
        const QString target = link.symLinkTarget();
        if (!link.exists())
            return QStringLiteral("%1 is a link to %2, which does not exist.").arg(clean, target);
        return link.isDir()
            ? QStringLiteral("%1 is a link to %2, not a folder of its own.").arg(clean, target)
            : QStringLiteral("%1 is a link to %2, which is not a folder.").arg(clean, target);
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(clean);
    const QString others = folderOthersControl(clean);
    if (!others.isEmpty())
        return QStringLiteral("Users other than root can change %1.").arg(others);
    return {};
}

QString realFolderPath(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QStringList missing;
    struct stat st
    {
    };
    while (!lstatPath(existing, &st) && existing != QLatin1String("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        return {};
    return QDir::cleanPath(missing.isEmpty() ? real : real + u'/' + missing.join(u'/'));
}

QString folderOthersControl(const QString& path)
{
    // What counts is who may change the folders root really writes in: links are followed at
    // every level, the last one included, and each folder of the real path is looked at.
    const QString clean = QDir::cleanPath(path);
    const QString real = realFolderPath(clean);
    if (real.isEmpty())
        return clean;
    // A test machine lives in a folder of its own (under /tmp): its root ends the walk.
    const QString machineRoot = sysroot().isEmpty() ? QString() : realFolderPath(sysroot());
    const bool inMachine = !machineRoot.isEmpty() && isUnder(machineRoot, real);
    for (QString folder = real;; folder = QFileInfo(folder).absolutePath()) {
        struct stat st
        {
        };
        // A link here was swapped in since the path was resolved: not root's alone either.
        if (lstatPath(folder, &st) && !isRootOnlyWritable(st))
            return folder;
        if (folder == QLatin1String("/") || (inMachine && folder == machineRoot))
            return {};
    }
}

QString machineFolderOthersControl()
{
    // The lock, the log, the work folder (staged uninstaller, payload copy), the records and the
    // pending-delete list, the launchers.
    const QString apps = publicDesktopPath();
    for (const QString& folder : {tempRoot(), setupLogDir(), setupWorkDir(),
                                  QFileInfo(registryFile(RegistryView::View64)).absolutePath(),
                                  QFileInfo(pendingDeleteListPath()).absolutePath(), apps,
                                  commonProgramsPath() + u'/' + Setup::kProductName}) {
        const QString others = folderOthersControl(folder);
        if (!others.isEmpty())
            return others;
    }
    return {};
}

bool makeRootFolders(const QString& path)
{
    // Never below a folder that others control: they could move what root makes away and put
    // their own in its place. path itself, when there, is the caller's to check.
    const QString clean = QDir::cleanPath(path);
    const QString above = folderOthersControl(QFileInfo(clean).absolutePath());
    if (!above.isEmpty()) {
        UTIL_WARN << "folder not made, others control" << above << ":" << path;
        return false;
    }
    QStringList missing;
    struct stat st
    {
    };
    QString folder = QDir::cleanPath(path);
    for (; !lstatPath(folder, &st); folder = QFileInfo(folder).absolutePath()) {
        if (folder == QLatin1String("/"))
            return false;
        missing.prepend(folder);
    }
    // The first existing folder may be a link an administrator made (/var/lib on another disk):
    // the folders made below it are this run's, and noted as such.
    if (S_ISLNK(st.st_mode) && ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return false;
    // Noted before they are made: a run cut short between two of them leaves them to the next
    // run (one that was never made is simply not there to remove).
    if (!missing.isEmpty())
        noteCreatedFolders(missing);
    for (const QString& part : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(part);
        // The mode whatever the umask, owned by root as the installer runs as root.
        if (::mkdir(native.constData(), 0755) != 0 || ::chmod(native.constData(), 0755) != 0)
            return false;
    }
    return true;
}

bool setRootOnlyFolder(const QString& folder)
{
    struct stat st
    {
    };
    if (!lstatPath(folder, &st) || !S_ISDIR(st.st_mode) || st.st_uid != 0)
        return false;
    return isRootOnlyWritable(st) || ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
}

QString createdFoldersRecord()
{
    return setupWorkDir() + QStringLiteral("created-folders");
}

namespace {

QStringList readFolderList(const QString& path)
{
    QStringList folders;
    if (!isTrustedRecord(path))
        return folders;
    for (const QByteArray& line : readRegularFile(path, false, 1 << 20).split('\n')) {
        const QString folder = QFile::decodeName(QByteArray::fromPercentEncoding(line));
        if (folder.startsWith(u'/') && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QByteArray folderListLines(const QStringList& folders)
{
    QByteArray lines;
    for (const QString& folder : folders)
        lines += QFile::encodeName(QDir::cleanPath(folder)).toPercentEncoding("/") + '\n';
    return lines;
}

// Writes folders to the root-only list at path, appended (O_APPEND) or in place of it (O_TRUNC).
bool writeFolderList(const QString& path, const QStringList& folders, int how)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | how | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray lines = folderListLines(folders);
    const bool written
        = fd >= 0 && ::write(fd, lines.constData(), size_t(lines.size())) == lines.size();
    if (fd >= 0)
        ::close(fd);
    return written;
}

// The folders above the work folder, noted beside the log while the work folder (and the record
// in it) goes: a run cut short then still knows them.
QString aboveWorkNote()
{
    return setupLogDir() + QStringLiteral("/created-folders");
}

} // namespace

void noteCreatedFolders(const QStringList& folders)
{
    g_unnotedFolders += folders;
    if (!platform::isPrivateDir(setupWorkDir()))
        return; // noted once the work folder is there
    const QByteArray path = QFile::encodeName(createdFoldersRecord());
    const int fd
        = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        UTIL_WARN << "created folders not recorded:" << g_unnotedFolders << errno;
        return;
    }
    const QByteArray lines = folderListLines(g_unnotedFolders);
    if (::write(fd, lines.constData(), size_t(lines.size())) == lines.size())
        g_unnotedFolders.clear();
    ::close(fd);
}

namespace {

// Removes the regular files of root's in folder whose names match leftover: what a write that
// was cut short left beside the file it wrote.
void removeWriteLeftovers(const QString& folder, const QRegularExpression& leftover,
                          const char* what)
{
    if (!QFileInfo(folder).isDir() || !folderOthersControl(folder).isEmpty())
        return;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = folder + u'/' + name;
        struct stat st
        {
        };
        if (leftover.match(name).hasMatch() && lstatPath(path, &st) && S_ISREG(st.st_mode)
            && st.st_uid == 0 && ::unlink(QFile::encodeName(path).constData()) == 0) {
            UTIL_LOG << "removed what a cut-short" << what << "write left:" << path;
        }
    }
}

// Of a record: the temporary copy of the new content ("HKLM64.ini.Ab12Cd") and the write lock
// ("HKLM64.ini.lock"). Of a launcher: the temporary copy ("Nestrel.desktop.Ab12Cd").
void removeRecordWriteLeftovers()
{
    static const QRegularExpression record(
        QStringLiteral("^HKLM(32|64)\\.ini\\.([A-Za-z0-9]{6}|lock)$"));
    removeWriteLeftovers(QFileInfo(registryFile(RegistryView::View64)).absolutePath(), record,
                         "record");
    static const QRegularExpression launcher(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(Setup::kProductName + Setup::kLinkSuffix)));
    removeWriteLeftovers(publicDesktopPath(), launcher, "launcher");
}

// Removes the record files that an uninstall emptied.
void removeEmptyRecords()
{
    removeRecordWriteLeftovers();
    for (const RegistryView view : {RegistryView::View32, RegistryView::View64}) {
        const QString file = registryFile(view);
        if (!isTrustedRecord(file))
            continue;
        bool empty = false;
        {
            QSettings settings(file, QSettings::IniFormat);
            empty = settings.status() == QSettings::NoError && settings.allKeys().isEmpty();
        }
        if (empty && ::unlink(QFile::encodeName(file).constData()) == 0)
            UTIL_LOG << "removed empty record:" << file;
    }
}

bool removeEmptyFolder(const QString& folder)
{
    if (::rmdir(QFile::encodeName(folder).constData()) == 0 || errno == ENOENT)
        return true;
    UTIL_LOG << "installer's folder kept, not empty:" << folder;
    return false;
}

} // namespace

void noteFoldersToMake(const QString& folder)
{
    QStringList missing;
    struct stat st
    {
    };
    for (QString part = QDir::cleanPath(folder);
         !lstatPath(part, &st) && part != QLatin1String("/");
         part = QFileInfo(part).absolutePath()) {
        missing << part;
    }
    const QString note = aboveWorkNote();
    if (missing.isEmpty() || !platform::isPrivateDir(setupLogDir()))
        return;
    if (!writeFolderList(note, missing, O_APPEND))
        UTIL_WARN << "folders to make not noted:" << missing;
}

void removeStagedCopies()
{
    const QString work = QDir::cleanPath(setupWorkDir());
    if (!platform::isPrivateDir(work))
        return;
    for (const QString& name : QDir(work).entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks
                                                    | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toULongLong(&number, 10);
        if (!number || name.startsWith(u'+') || name.startsWith(u'-'))
            continue;
        const QString copy = work + u'/' + name;
        deleteFilesRecursively(work, copy);
        if (::rmdir(QFile::encodeName(copy).constData()) == 0)
            UTIL_LOG << "removed staged uninstaller:" << copy;
    }
}

void removeInstallerFolders()
{
    removeEmptyRecords();
    const QString work = QDir::cleanPath(setupWorkDir());
    const QString record = createdFoldersRecord();
    const QString note = aboveWorkNote();
    struct stat st
    {
    };
    const bool workThere = lstatPath(work, &st);
    if (workThere && !platform::isPrivateDir(work))
        return;
    removeStagedCopies();
    QStringList created = readFolderList(record);
    for (const QString& folder : readFolderList(note)) {
        if (!created.contains(folder))
            created << folder;
    }
    // Deepest first. The folders above the log stay with it; those above the work folder go
    // after it.
    std::sort(created.begin(), created.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QString log = QDir::cleanPath(setupLogDir());
    const QString apps = QDir::cleanPath(publicDesktopPath());
    QStringList aboveWork;
    bool allGone = true;
    for (const QString& folder : std::as_const(created)) {
        if (isUnder(folder, log) || folder == work)
            continue;
        if (isUnder(folder, work)) {
            aboveWork << folder;
            continue;
        }
        // The desktop database's cache of a folder that holds no launcher any more.
        if (folder == apps
            && QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot)
                == QStringList {QStringLiteral("mimeinfo.cache")}) {
            removeFileIfExists(folder + QStringLiteral("/mimeinfo.cache"));
        }
        allGone = removeEmptyFolder(folder) && allGone;
    }
    // Payload copies of runs that were cut short.
    for (const QString& name : QDir(work).entryList(
             {QStringLiteral("payload-*.7z")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive)) {
        removeFileIfExists(work + u'/' + name);
    }
    if (!allGone)
        return; // the record stays for a later uninstall
    if (!aboveWork.isEmpty() && platform::isPrivateDir(log)) {
        if (!writeFolderList(note, aboveWork, O_TRUNC))
            return;
    }
    removeFileIfExists(record);
    if (!removeEmptyFolder(work))
        return;
    for (const QString& folder : std::as_const(aboveWork))
        removeEmptyFolder(folder);
    removeFileIfExists(note);
}

bool isTrustedRecord(const QString& path)
{
    struct stat st
    {
    };
    if (!lstatPath(path, &st) || !S_ISREG(st.st_mode) || !isRootOnlyWritable(st))
        return false;
    return folderOthersControl(QFileInfo(path).absolutePath()).isEmpty();
}

int openRegularFile(const QString& path, bool followLink)
{
    // Nothing but a regular file is opened at all (a device may act on open).
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(path);
    if ((followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0
        || !S_ISREG(st.st_mode)) {
        return -1;
    }
    // Non-blocking: a FIFO would hang the open itself.
    const int fd
        = ::open(native.constData(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

QByteArray readRegularFile(const QString& path, bool followLink, qint64 maxSize)
{
    const int fd = openRegularFile(path, followLink);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return file.read(maxSize);
}

QString normalizeDir(const QString& path)
{
    if (path.isEmpty())
        return {};
    return withSlash(QDir::cleanPath(QString(path).replace(u'\\', u'/')));
}

QString normalizeForCompare(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path)).toLower();
}

bool isUnder(const QString& root, const QString& path)
{
    const QString cleanRoot = withSlash(QDir::cleanPath(root));
    const QString cleanPath = withSlash(QDir::cleanPath(path));
    return cleanPath.startsWith(cleanRoot);
}

bool isUnderRealPath(const QString& root, const QString& path)
{
    const QString real = realFolderPath(root);
    return isUnder(root, path) || (!real.isEmpty() && isUnder(real, path));
}

bool hasInstallMarker(const QString& folder)
{
    for (const QLatin1String name : {Setup::kMainExe, Setup::kUninstExe}) {
        struct stat st
        {
        };
        if (lstatPath(withSlash(folder) + name, &st) && S_ISREG(st.st_mode)
            && (st.st_mode & S_IXUSR)) {
            return true;
        }
    }
    return false;
}

bool hasMainExe(const QString& folder)
{
    struct stat st
    {
    };
    return lstatPath(withSlash(folder) + Setup::kMainExe, &st) && S_ISREG(st.st_mode);
}

bool isSafeInstallRoot(const QString& path, bool requireMarker)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QString(path).replace(u'\\', u'/'));
    if (QDir::isRelativePath(clean) || clean == QLatin1String("/"))
        return false;
    if (QFileInfo(clean).isSymLink())
        return false;
    if (QFileInfo(clean).fileName().compare(Setup::kInstallFolderName, Qt::CaseInsensitive) != 0)
        return false;
    return !requireMarker || hasInstallMarker(clean);
}

QString registryFile(RegistryView view)
{
    return sysPath(view == RegistryView::View64
                       ? QStringLiteral("/var/lib/Maelor/registry/HKLM64.ini")
                       : QStringLiteral("/var/lib/Maelor/registry/HKLM32.ini"));
}

QString appPathsKey()
{
    return QStringLiteral("Software/Microsoft/Windows/CurrentVersion/App Paths/") + Setup::kMainExe;
}

QString uninstallKey()
{
    return QStringLiteral("Software/Microsoft/Windows/CurrentVersion/Uninstall/")
        + Setup::kProductName;
}

QString readInstallDirFromRegistry(RegistryView view)
{
    const QString file = registryFile(view);
    if (!QFileInfo::exists(file))
        return {};
    if (!isTrustedRecord(file)) {
        UTIL_WARN << "record not trusted, others can change it:" << file;
        return {};
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(uninstallKey());
    const QString location = settings.value(QStringLiteral("InstallLocation")).toString();
    if (!location.isEmpty())
        return location;
    QString command = settings.value(QStringLiteral("UninstallString")).toString();
    if (command.isEmpty())
        return {};
    command.remove(u'"');
    return QFileInfo(command).path();
}

QString fallbackInstallDir()
{
    return sysPath(QStringLiteral("/opt/Nestrel/"));
}

QString findInstalledDir()
{
    if (!g_installedDirCache.isEmpty())
        return g_installedDirCache;
    QString found;
    const QString probe = sysPath(QStringLiteral("/usr/local/Nestrel/"));
    if (hasMainExe(probe))
        found = probe;
    else if (hasMainExe(fallbackInstallDir()))
        found = fallbackInstallDir();
    else
        found = readInstallDirFromRegistry(RegistryView::View32);
    if (found.isEmpty())
        found = readInstallDirFromRegistry(RegistryView::View64);
    if (found.isEmpty())
        return {};
    g_installedDirCache = normalizeDir(found);
    return g_installedDirCache;
}

void resetInstalledDirCache()
{
    g_installedDirCache.clear();
}

QString defaultInstallDir()
{
    const QString found = findInstalledDir();
    return found.isEmpty() ? fallbackInstallDir() : found;
}

QString resolveAppDir(bool uninstall)
{
    const QString found = findInstalledDir();
    if (!found.isEmpty() || !uninstall)
        return found;
    const QString own = QCoreApplication::applicationDirPath();
    if (isUnderRealPath(setupWorkDir(), own) || isUnderRealPath(tempRoot(), own)) {
        return {};
    }
    return own;
}

QString publicDesktopPath()
{
    return sysPath(QStringLiteral("/usr/local/share/applications"));
}

QString commonProgramsPath()
{
    return publicDesktopPath();
}

bool desktopUserIsSelf()
{
    uint uid = 0;
    QString home;
    return !invokingUser(&uid, &home);
}

QString desktopUserHome()
{
    uint uid = 0;
    QString home;
    return invokingUser(&uid, &home) ? home : QDir::homePath();
}

QString desktopUserConfigDir()
{
    uint uid = 0;
    QString home;
    if (invokingUser(&uid, &home))
        return home + QLatin1String("/.config");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString desktopUserDataDir()
{
    uint uid = 0;
    QString home;
    if (invokingUser(&uid, &home))
        return home + QLatin1String("/.local/share");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

namespace {

// A regular file of the user's, read as that user (no link of theirs leads root anywhere), opened
// only when it is one and without blocking (a FIFO there hangs nothing); at most 64 KiB.
QByteArray readUserFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray content;
    const bool read = runAsUser(
        [&native](int out) {
            struct stat st
            {
            };
            if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                return;
            const int fd = ::open(native.constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return;
            char buffer[4096];
            size_t total = 0;
            ssize_t n = 0;
            // Swapped for something else between the two looks: nothing is read.
            const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            while (regular && total < (1U << 16) && (n = ::read(fd, buffer, sizeof(buffer))) > 0
                   && ::write(out, buffer, size_t(n)) == n) {
                total += size_t(n);
            }
            ::close(fd);
        },
        &content);
    return read ? content : QByteArray();
}

} // namespace

QString userDesktopPath()
{
    uint uid = 0;
    QString home;
    if (!invokingUser(&uid, &home))
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // XDG_DESKTOP_DIR="$HOME/Desktop" in the user's user-dirs.dirs, else ~/Desktop.
    const QByteArray dirs = readUserFile(home + QLatin1String("/.config/user-dirs.dirs"));
    for (const QByteArray& raw : dirs.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("XDG_DESKTOP_DIR=")))
            continue;
        QString value = line.mid(16);
        value.remove(u'"');
        value.replace(QLatin1String("$HOME"), home);
        if (value.startsWith(u'/'))
            return QDir::cleanPath(value);
    }
    return home + QLatin1String("/Desktop");
}

bool createShellLink(const QString& linkPath, const QString& targetPath)
{
    // A menu shows no program icon by itself: the one shipped beside the program, when there.
    const QString icon = QFileInfo(targetPath).absolutePath() + u'/' + Setup::kIconFile;
    // Written by root alone, whatever the umask: its Exec line is what users start.
    return platform::writeLauncher(linkPath, targetPath, QFileInfo::exists(icon) ? icon : QString(),
                                   {QStringLiteral("Utility")})
        && ::chmod(QFile::encodeName(linkPath).constData(), 0644) == 0;
}

QString findSystemTool(const QStringList& names)
{
    const QStringList folders {sysPath(QStringLiteral("/usr/bin")),
                               sysPath(QStringLiteral("/bin"))};
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            const QFileInfo info(folder + u'/' + name);
            if (!info.exists())
                continue;
            const QString program = info.canonicalFilePath();
            struct stat file
            {
            };
            struct stat dir
            {
            };
            if (!lstatPath(program, &file) || !S_ISREG(file.st_mode) || !(file.st_mode & S_IXUSR)
                || !lstatPath(QFileInfo(program).absolutePath(), &dir)) {
                continue;
            }
            if (isRootOnlyWritable(file) && isRootOnlyWritable(dir))
                return program;
            UTIL_WARN << "tool not taken, writable by others:" << program;
        }
    }
    return {};
}

void notifyAssocChanged()
{
    const QString tool = findSystemTool({QStringLiteral("update-desktop-database")});
    const QString folder = publicDesktopPath();
    if (tool.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(tool, {QStringLiteral("-q"), folder});
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
}

void waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString processImagePath(qint64 processId)
{
    return platform::processExecutable(processId);
}

QStringList findAndTerminate(const QString& installDir, const QStringList& exeNames, bool kill,
                             bool forceKill)
{
    QStringList found;
    if (installDir.isEmpty())
        return found; // without a folder nothing can be told to be ours
    const qint64 self = QCoreApplication::applicationPid();
    for (const platform::ProcessInfo& process : platform::processList()) {
        if (process.pid == self)
            continue;
        const bool named = std::any_of(exeNames.begin(), exeNames.end(), [&](const QString& n) {
            return n.compare(process.name, Qt::CaseInsensitive) == 0;
        });
        if (!named)
            continue;
        // Only our own installation's programs: a same-named program elsewhere is not ours.
        const QString path = processImagePath(process.pid);
        if (path.isEmpty() || !isUnder(installDir, QFileInfo(path).absolutePath()))
            continue;
        found << process.name;
        if (!kill)
            continue;
        UTIL_LOG << "Terminating process:" << process.name << "PID:" << process.pid
                 << "Path:" << normalizeForCompare(path);
        if (::kill(static_cast<pid_t>(process.pid), forceKill ? SIGKILL : SIGTERM) == 0)
            UTIL_LOG << "Process terminated successfully:" << process.name;
        else
            UTIL_LOG << "Failed to terminate process:" << process.name << "Error:" << errno;
    }
    found.removeDuplicates();
    return found;
}

QStringList stopNestrelProcesses(const QString& installDir, const QStringList& exeNames)
{
    UTIL_LOG << QStringLiteral("stop%1Processes: targets=").arg(Setup::kProductName) << exeNames
             << "installDir=" << installDir;
    for (int round = 1; round <= kStopRounds; ++round) {
        const QStringList remaining
            = findAndTerminate(installDir, exeNames, true, round > kPoliteRounds);
        if (remaining.isEmpty()) {
            UTIL_LOG << "All target processes stopped successfully.";
            return {};
        }
        UTIL_LOG << "Waiting for target processes to stop... Round" << round
                 << "Remaining:" << remaining;
        QThread::msleep(kStopPauseMs);
    }
    return findAndTerminate(installDir, exeNames, false);
}

QString pendingDeleteListPath()
{
    return sysPath(QStringLiteral("/var/lib/Maelor/registry/PendingFileDeletes"));
}

namespace {

// One entry a line: device, inode and the percent-encoded path. The identity keeps a later file
// that reuses the name (a new install) from being deleted.
struct PendingEntry
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birth = 0; // creation time in ns; 0 where the file system keeps none

    bool operator==(const PendingEntry& other) const
    {
        return device == other.device && inode == other.inode && birth == other.birth;
    }
};

// Identity of the file at path, without following a link.
bool identify(const QString& path, PendingEntry* entry, bool* isDir)
{
    struct statx st
    {
    };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_TYPE | STATX_BTIME, &st)
        != 0) {
        return false;
    }
    entry->path = path;
    entry->device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    entry->inode = st.stx_ino;
    entry->birth = (st.stx_mask & STATX_BTIME)
        ? qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec
        : 0;
    *isDir = S_ISDIR(st.stx_mode);
    return true;
}

QByteArray formatEntry(const PendingEntry& entry)
{
    return QByteArray::number(entry.device) + ' ' + QByteArray::number(entry.inode) + ' '
        + QByteArray::number(entry.birth) + ' '
        + QFile::encodeName(entry.path).toPercentEncoding("/") + '\n';
}

bool parseEntry(const QByteArray& line, PendingEntry* entry)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 4)
        return false;
    bool deviceOk = false, inodeOk = false, birthOk = false;
    entry->device = fields.at(0).toULongLong(&deviceOk);
    entry->inode = fields.at(1).toULongLong(&inodeOk);
    entry->birth = fields.at(2).toLongLong(&birthOk);
    entry->path = QFile::decodeName(QByteArray::fromPercentEncoding(fields.at(3)));
    return deviceOk && inodeOk && birthOk && entry->path.startsWith(u'/');
}

// The list, locked against a second installer run while it is read or changed.
class PendingList
{
public:
    // Root deletes what the list names: it is used only when root alone can change it.
    PendingList()
    {
        const QString path = pendingDeleteListPath();
        const QString folder = QFileInfo(path).absolutePath();
        if (!makeRootFolders(folder) || !folderOthersControl(folder).isEmpty()) {
            UTIL_WARN << "pending-delete list not used, others control its folder:" << path;
            return;
        }
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !isRootOnlyWritable(st)) {
            UTIL_WARN << "pending-delete list not trusted, others can change it:" << path;
            ::close(fd);
            return;
        }
        if (m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
            ::flock(m_file.handle(), LOCK_EX);
        else
            ::close(fd);
    }
    ~PendingList()
    {
        if (m_file.isOpen())
            ::flock(m_file.handle(), LOCK_UN);
    }
    bool isOpen() const { return m_file.isOpen(); }
    QFile& file() { return m_file; }

private:
    QFile m_file;
};

} // namespace

bool scheduleRebootDelete(const QString& path)
{
    PendingEntry entry;
    bool isDir = false;
    if (!identify(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), &entry, &isDir))
        return errno == ENOENT;
    PendingList list;
    if (!list.isOpen())
        return false;
    const QByteArray line = formatEntry(entry);
    return list.file().seek(list.file().size()) && list.file().write(line) == line.size()
        && list.file().flush();
}

int runPendingDeletes()
{
    if (!QFileInfo::exists(pendingDeleteListPath()))
        return 0;
    PendingList list;
    if (!list.isOpen())
        return 0;
    int removed = 0;
    QByteArray kept;
    const QList<QByteArray> lines = list.file().readAll().split('\n');
    for (const QByteArray& line : lines) {
        PendingEntry entry;
        if (line.trimmed().isEmpty() || !parseEntry(line, &entry))
            continue;
        PendingEntry now;
        bool isDir = false;
        if (!identify(entry.path, &now, &isDir) || !(now == entry))
            continue; // gone already, or the name now belongs to another file
        const QByteArray native = QFile::encodeName(entry.path);
        const bool ok
            = isDir ? ::rmdir(native.constData()) == 0 : ::unlink(native.constData()) == 0;
        if (ok) {
            UTIL_LOG << "pending delete done:" << entry.path;
            ++removed;
        } else {
            UTIL_LOG << "pending delete failed, kept:" << entry.path << errno;
            kept += formatEntry(entry);
        }
    }
    list.file().resize(0);
    list.file().seek(0);
    list.file().write(kept);
    list.file().flush();
    if (kept.isEmpty())
        QFile::remove(pendingDeleteListPath());
    return removed;
}

bool removeFileIfExists(const QString& path)
{
    struct stat st
    {
    };
    if (!lstatPath(path, &st))
        return true;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool retireFile(const QString& path)
{
    struct stat st
    {
    };
    if (!lstatPath(path, &st))
        return true;
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    const QString retired = path
        + QStringLiteral(".old_%1_%2")
              .arg(QCoreApplication::applicationPid())
              .arg(millisecondsSinceStart());
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(retired).constData())
        != 0) {
        return false;
    }
    if (::unlink(QFile::encodeName(retired).constData()) != 0)
        scheduleRebootDelete(retired);
    return true;
}

void deleteFilesRecursively(const QString& root, const QString& path, const QStringList& keep)
{
    if (path.isEmpty() || QDir::cleanPath(path) == QLatin1String("/"))
        return;
    if (!isUnder(root, path)) {
        UTIL_WARN << "deleteFilesRecursively: safety check failed, path is not under root:" << path
                  << "root:" << root;
        return;
    }
    platform::TreeRemoval how;
    how.keep = keep;
    how.removeSelf = false;
    how.onFailure = [](const QString& entry, platform::TreeRemoval::Kind kind) {
        // A folder that cannot go stays silently; a file may still be renamed out of the way.
        if (kind == platform::TreeRemoval::Kind::Folder || retireFile(entry))
            return true;
        if (kind == platform::TreeRemoval::Kind::Link)
            UTIL_LOG << "deleteFilesRecursively: failed to remove link (ignored):" << entry;
        else
            UTIL_LOG << "deleteFilesRecursively: failed to remove file (ignored):" << entry;
        return true;
    };
    platform::removeTreeNoFollow(path, how);
}

bool acquireInstallerLock()
{
    if (g_lockFd >= 0)
        return true;
    const QString folder = tempRoot();
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder + kLockName);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // a lock that cannot be made does not stop the run
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    g_lockFd = fd;
    return true;
}

void releaseInstallerLock()
{
    if (g_lockFd < 0)
        return;
    ::close(g_lockFd);
    g_lockFd = -1;
}
