#include "userfiles.h"

#include "utilities.h"

#include "common/winadminaccess.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UserFiles {
namespace {

// Everything below is also run in the child of a threaded process: system calls only (memory
// comes from mmap, never from the allocator).

constexpr size_t kEntriesSize = 4096;
// Folders a tree walk holds open at once: a deeper tree is walked all the same, a parent being
// opened again through ".." of its child when the walk comes back up to it.
constexpr size_t kHeldFolders = 16;
// The walk's own record of the folders it is in: far beyond any real tree, far below memory.
constexpr size_t kMaxLevelBytes = size_t(1) << 30;

struct Report
{
    int error = 0;
    bool leavesTheHome = false;
    size_t length = 0;
    char entries[kEntriesSize]; // names, each ended by '\0'
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A name of a folder entry (at most NAME_MAX bytes) into a buffer of NAME_MAX + 1.
void copyName(char* to, const char* from)
{
    const size_t length = ::strnlen(from, NAME_MAX);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

int errorUnlessGone(int result)
{
    return result == 0 || errno == ENOENT ? 0 : errno;
}

// A folder the walk is in, from the top of the tree down.
struct Level
{
    int fd = -1; // -1 while closed to keep within kHeldFolders
    dev_t device = 0;
    ino_t inode = 0;
    off_t resume = 0; // where its listing goes on after the sub-folder walked now
    bool sawAny = false; // in this pass over its listing
    bool removedAny = false;
    int firstError = 0;
    char name[NAME_MAX + 1] {};

    // The outcome of one of its entries.
    void note(int error)
    {
        // Every removal tells root that the walk gets on.
        reportUserProgress();
        sawAny = true;
        if (error == 0)
            removedAny = true;
        else if (firstError == 0)
            firstError = error;
    }
};

// The folders from the top of the tree to the one walked now, in pages of their own: as deep as
// the tree is.
class LevelStack
{
public:
    LevelStack() = default;
    LevelStack(const LevelStack&) = delete;
    LevelStack& operator=(const LevelStack&) = delete;
    ~LevelStack()
    {
        for (size_t i = 0; i < m_size; ++i) {
            if (m_levels[i].fd >= 0)
                ::close(m_levels[i].fd);
        }
        if (m_levels)
            ::munmap(m_levels, m_capacity * sizeof(Level));
    }

    // A new deepest level holding fd; false (fd not taken) when there is no room for it.
    bool push(int fd, const char* name)
    {
        struct stat st
        {
        };
        if ((m_size == m_capacity && !grow()) || ::fstat(fd, &st) != 0)
            return false;
        Level* level = new (&m_levels[m_size]) Level;
        level->fd = fd;
        level->device = st.st_dev;
        level->inode = st.st_ino;
        copyName(level->name, name);
        ++m_size;
        // The shallowest open level makes room; it is opened again when the walk gets back to it.
        if (m_size - m_firstHeld > kHeldFolders) {
            ::close(m_levels[m_firstHeld].fd);
            m_levels[m_firstHeld].fd = -1;
            ++m_firstHeld;
        }
        return true;
    }
    // Back up to the parent of the deepest level, which is closed. 0, or why the parent cannot
    // be opened again.
    int pop()
    {
        // The climb back up lists nothing new: it tells root it gets on all the same.
        reportUserProgress();
        Level& child = m_levels[m_size - 1];
        int error = 0;
        if (m_size >= 2 && m_levels[m_size - 2].fd < 0) {
            // Through "..", and only to the very folder the walk came down from: a folder the
            // user moved meanwhile leads nowhere else.
            Level& parent = m_levels[m_size - 2];
            const int fd = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st
            {
            };
            if (fd < 0) {
                error = errno;
            } else if (::fstat(fd, &st) != 0 || st.st_dev != parent.device
                       || st.st_ino != parent.inode) {
                ::close(fd);
                error = ESTALE;
            } else {
                parent.fd = fd;
                m_firstHeld = m_size - 2;
            }
        }
        ::close(child.fd);
        --m_size;
        return error;
    }
    size_t size() const { return m_size; }
    Level& top() { return m_levels[m_size - 1]; }

private:
    bool grow()
    {
        const size_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
        const size_t bytes = capacity * sizeof(Level);
        if (bytes > kMaxLevelBytes)
            return false;
        void* memory = m_levels
            ? ::mremap(m_levels, m_capacity * sizeof(Level), bytes, MREMAP_MAYMOVE)
            : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        m_levels = static_cast<Level*>(memory);
        m_capacity = capacity;
        return true;
    }

    Level* m_levels = nullptr;
    size_t m_capacity = 0;
    size_t m_size = 0;
    size_t m_firstHeld = 0; // levels from here down are open
};

// Goes on with the listing of the deepest level: removes what is not a folder, and stops at the
// first sub-folder it opens (its fd and name out, 0 back). At the end of the listing: 0 when the
// level is empty, else the first error of a pass that removed nothing. Removing entries while
// reading them may skip some, so the listing is read again until a pass finds it empty.
int walkLevel(Level& level, int* childFd, char* childName)
{
    alignas(dirent64) char buffer[4096];
    for (;;) {
        if (::lseek(level.fd, level.resume, SEEK_SET) < 0)
            return errno;
        ssize_t n;
        while ((n = ::getdents64(level.fd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t offset = 0; offset < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                level.resume = entry->d_off;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                // A large tree may take longer than root waits on a child that says nothing.
                reportUserProgress();
                if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                    const int error = errorUnlessGone(::unlinkat(level.fd, entry->d_name, 0));
                    if (error != EISDIR) { // else made a folder meanwhile
                        level.note(error);
                        continue;
                    }
                }
                const int fd = ::openat(level.fd, entry->d_name,
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    *childFd = fd;
                    copyName(childName, entry->d_name);
                    return 0;
                }
                // Not a folder (a file, or a link, which goes as itself).
                if (errno == ENOTDIR || errno == ELOOP)
                    level.note(errorUnlessGone(::unlinkat(level.fd, entry->d_name, 0)));
                else if (errno != ENOENT)
                    level.note(errno);
            }
        }
        if (n < 0)
            return errno;
        if (!level.sawAny)
            return 0;
        if (!level.removedAny)
            return level.firstError;
        level.resume = 0;
        level.sawAny = level.removedAny = false;
        level.firstError = 0;
    }
}

// Removes the tree name in parentFd, depth first, without recursion and with a bounded number of
// open folders; never through a link.
int removeTreeAt(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (a file, or a link, which goes as itself).
        if (errno == ENOTDIR || errno == ELOOP)
            return errorUnlessGone(::unlinkat(parentFd, name, 0));
        return errno == ENOENT ? 0 : errno;
    }
    LevelStack levels;
    if (!levels.push(fd, name)) {
        ::close(fd);
        return ENOMEM;
    }
    char childName[NAME_MAX + 1];
    for (;;) {
        int childFd = -1;
        const int error = walkLevel(levels.top(), &childFd, childName);
        if (childFd >= 0) {
            if (!levels.push(childFd, childName)) {
                ::close(childFd);
                levels.top().note(ENOMEM);
            }
            continue;
        }
        if (levels.size() == 1) {
            levels.pop();
            return error != 0 ? error : errorUnlessGone(::unlinkat(parentFd, name, AT_REMOVEDIR));
        }
        char folder[NAME_MAX + 1];
        std::memcpy(folder, levels.top().name, sizeof(folder));
        const int reopenError = levels.pop();
        if (reopenError != 0)
            return reopenError; // the tree was moved while it was walked: what is left stays
        Level& parent = levels.top();
        parent.note(error != 0 ? error
                               : errorUnlessGone(::unlinkat(parent.fd, folder, AT_REMOVEDIR)));
    }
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
        return removeTreeAt(parentFd, name);
    case Kind::EmptyFolder:
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return 0;
        // A link or a file in its place: no folder of the user's is there.
        report->leavesTheHome = errno == ENOTDIR;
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
            report->leavesTheHome = error == ELOOP || error == ENOTDIR;
            return;
        }
        fd = next;
    }
    report->error = act(fd, parts.back(), kind, report);
    ::close(fd);
}

// What a look found of a path.
constexpr char kGone = '0';
constexpr char kThere = '1';
constexpr char kNotChecked = '?';

// Whether the path is still there (kThere), gone or leads through a link (kGone), or cannot be
// told (kNotChecked).
char lookBelowHome(const char* home, const std::vector<const char*>& parts)
{
    int fd = ::open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? kGone : kNotChecked;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, parts[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0)
            return error == ENOENT || error == ENOTDIR || error == ELOOP ? kGone : kNotChecked;
        fd = next;
    }
    struct stat st
    {
    };
    const char found = ::fstatat(fd, parts.back(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? kThere
        : errno == ENOENT                                                         ? kGone
                                                                                  : kNotChecked;
    ::close(fd);
    return found;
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
        return {EXDEV, true, {}};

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
        return {EPERM, false, {}};
    } else {
        std::memcpy(&report, output.constData(), sizeof(report));
    }

    Result result;
    result.error = report.error;
    result.leavesTheHome = report.leavesTheHome;
    for (const QByteArray& name :
         QByteArray(report.entries, qsizetype(report.length)).split('\0')) {
        if (!name.isEmpty())
            result.entries << QFile::decodeName(name);
    }
    return result;
}

Remaining remaining(const QString& home, const QStringList& paths)
{
    const QString cleanHome = QDir::cleanPath(home);
    // One mark per path, not checked until the look says otherwise; a path outside home is not
    // looked at.
    QByteArray marks(paths.size(), kNotChecked);
    std::vector<std::pair<qsizetype, NativePath>> looked;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString cleanPath = QDir::cleanPath(paths.at(i));
        if (!cleanHome.isEmpty() && isUnder(cleanHome, cleanPath) && cleanHome != cleanPath)
            looked.emplace_back(i, NativePath(cleanHome, cleanPath));
    }
    const QByteArray nativeHome = QFile::encodeName(cleanHome);
    if (desktopUserIsSelf()) {
        for (const auto& [index, native] : looked)
            marks[index] = lookBelowHome(nativeHome.constData(), native.parts);
    } else if (!looked.empty()) {
        // One mark at a time: a child cut off midway still tells what it looked at.
        QByteArray output;
        runAsUser(
            [&](int fd) {
                for (const auto& [index, native] : looked) {
                    const char mark = lookBelowHome(nativeHome.constData(), native.parts);
                    writeAll(fd, &mark, 1);
                }
            },
            &output);
        for (qsizetype i = 0; i < output.size() && size_t(i) < looked.size(); ++i)
            marks[looked[size_t(i)].first] = output.at(i);
    }
    Remaining result;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (marks.at(i) == kThere)
            result.there << paths.at(i);
        else if (marks.at(i) != kGone)
            result.notChecked << paths.at(i);
    }
    return result;
}

} // namespace UserFiles
