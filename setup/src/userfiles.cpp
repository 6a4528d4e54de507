#include "userfiles.h"

#include "utilities.h"

#include "common/winadminaccess.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UserFiles {
namespace {

// Everything below is also run in the child of a threaded process: system calls only.

constexpr int kMaxDepth = 64;
constexpr size_t kEntriesSize = 4096;

struct Report
{
    int error = 0;
    size_t length = 0;
    char entries[kEntriesSize]; // names, each ended by '\0'
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int removeTreeAt(int parentFd, const char* name, int depth);

// Empties the folder fd; passes over it again until it is empty, since removing entries while
// reading them may skip some.
int emptyFolder(int fd, int depth)
{
    alignas(dirent64) char buffer[4096];
    for (;;) {
        bool sawAny = false;
        bool removedAny = false;
        int firstError = 0;
        ::lseek(fd, 0, SEEK_SET);
        ssize_t n;
        while ((n = ::getdents64(fd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t offset = 0; offset < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                sawAny = true;
                const int error = removeTreeAt(fd, entry->d_name, depth + 1);
                // A large tree may take longer than root waits on a child that says nothing.
                reportUserProgress();
                if (error == 0)
                    removedAny = true;
                else if (firstError == 0)
                    firstError = error;
            }
        }
        if (n < 0)
            return errno;
        if (!sawAny)
            return 0;
        if (!removedAny)
            return firstError;
    }
}

int removeTreeAt(int parentFd, const char* name, int depth)
{
    if (depth > kMaxDepth)
        return ELOOP;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (a file, or a link, which goes as itself).
        if (errno == ENOTDIR || errno == ELOOP)
            return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
        return errno == ENOENT ? 0 : errno;
    }
    const int error = emptyFolder(fd, depth);
    ::close(fd);
    if (error != 0)
        return error;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// The names in folder name of parentFd, as far as they fit.
void listEntries(int parentFd, const char* name, Report* report)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(dirent64) char buffer[4096];
    ssize_t n;
    while ((n = ::getdents64(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const size_t size = std::strlen(entry->d_name) + 1;
            if (isDotOrDotDot(entry->d_name) || report->length + size > kEntriesSize)
                continue;
            std::memcpy(report->entries + report->length, entry->d_name, size);
            report->length += size;
        }
    }
    ::close(fd);
}

int act(int parentFd, const char* name, Kind kind, Report* report)
{
    switch (kind) {
    case Kind::File:
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    case Kind::Tree:
        return removeTreeAt(parentFd, name, 0);
    case Kind::EmptyFolder:
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return 0;
        if (errno != ENOTEMPTY && errno != EEXIST)
            return errno;
        listEntries(parentFd, name, report);
        return ENOTEMPTY;
    }
    return EINVAL;
}

// From the home folder down, one level at a time, never through a link.
void removeBelowHome(const char* home, const std::vector<const char*>& parts, Kind kind,
                     Report* report)
{
    // The home itself may be a link its administrator made (its parent is root's); below it,
    // nothing is followed.
    int fd = ::open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        report->error = errno;
        return;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, parts[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            // A missing folder holds nothing to remove; a link or a file there is refused.
            report->error = error == ENOENT ? 0 : error;
            return;
        }
        fd = next;
    }
    report->error = act(fd, parts.back(), kind, report);
    ::close(fd);
}

// Whether the path is still there: '1' when it is or cannot be told, '0' when it is gone or leads
// through a link.
char lookBelowHome(const char* home, const std::vector<const char*>& parts)
{
    int fd = ::open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? '0' : '1';
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, parts[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0)
            return error == ENOENT || error == ENOTDIR || error == ELOOP ? '0' : '1';
        fd = next;
    }
    struct stat st
    {
    };
    const bool gone = ::fstatat(fd, parts.back(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    ::close(fd);
    return gone ? '0' : '1';
}

// A path below home as the names of its levels, made before a child may be forked.
struct NativePath
{
    NativePath(const QString& home, const QString& path)
    {
        for (const QString& part : QDir(home).relativeFilePath(path).split(u'/'))
            names << QFile::encodeName(part);
        for (const QByteArray& name : std::as_const(names))
            parts.push_back(name.constData());
    }
    QList<QByteArray> names;
    std::vector<const char*> parts;
};

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

} // namespace

Result remove(const QString& home, const QString& path, Kind kind)
{
    const QString cleanHome = QDir::cleanPath(home);
    const QString cleanPath = QDir::cleanPath(path);
    if (cleanHome.isEmpty() || !isUnder(cleanHome, cleanPath) || cleanHome == cleanPath)
        return {EXDEV, {}};

    // Everything the walk needs is made before a child may be forked.
    const QByteArray nativeHome = QFile::encodeName(cleanHome);
    QList<QByteArray> names;
    for (const QString& part : QDir(cleanHome).relativeFilePath(cleanPath).split(u'/'))
        names << QFile::encodeName(part);
    std::vector<const char*> parts;
    for (const QByteArray& name : std::as_const(names))
        parts.push_back(name.constData());
    Report report;

    QByteArray output;
    const auto work = [&](int fd) {
        removeBelowHome(nativeHome.constData(), parts, kind, &report);
        writeAll(fd, reinterpret_cast<const char*>(&report), sizeof(report));
    };
    if (desktopUserIsSelf()) {
        // The installer runs for the user it is: its own home.
        removeBelowHome(nativeHome.constData(), parts, kind, &report);
    } else if (!runAsUser(work, &output) || output.size() != qsizetype(sizeof(report))) {
        return {EPERM, {}};
    } else {
        std::memcpy(&report, output.constData(), sizeof(report));
    }

    Result result;
    result.error = report.error;
    for (const QByteArray& name :
         QByteArray(report.entries, qsizetype(report.length)).split('\0')) {
        if (!name.isEmpty())
            result.entries << QFile::decodeName(name);
    }
    return result;
}

QStringList remaining(const QString& home, const QStringList& paths)
{
    const QString cleanHome = QDir::cleanPath(home);
    // One mark per path, '1' until the look says otherwise; a path outside home is not looked at.
    QByteArray marks(paths.size(), '1');
    std::vector<std::pair<qsizetype, NativePath>> looked;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString cleanPath = QDir::cleanPath(paths.at(i));
        if (!cleanHome.isEmpty() && isUnder(cleanHome, cleanPath) && cleanHome != cleanPath)
            looked.emplace_back(i, NativePath(cleanHome, cleanPath));
    }
    const QByteArray nativeHome = QFile::encodeName(cleanHome);
    char* mark = marks.data(); // detached here: the child only writes into its copy
    const auto look = [&] {
        for (const auto& [index, native] : looked)
            mark[index] = lookBelowHome(nativeHome.constData(), native.parts);
    };
    if (looked.empty())
        return paths;
    if (desktopUserIsSelf()) {
        look();
    } else {
        QByteArray output;
        const bool answered = runAsUser(
            [&](int fd) {
                look();
                writeAll(fd, mark, size_t(marks.size()));
            },
            &output);
        // No answer: whatever was to go counts as still there.
        if (answered && output.size() == marks.size())
            marks = output;
        else
            marks.fill('1');
    }
    QStringList stayed;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (marks.at(i) != '0')
            stayed << paths.at(i);
    }
    return stayed;
}

} // namespace UserFiles
