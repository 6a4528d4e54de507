/*
 * Writes a new file without leaving a partial one under its final name. The content goes into a
 * temporary ".part" file in the target folder; that file is then given the requested permissions
 * less the process's file mode mask. Only then is it renamed to the first free name that name()
 * offers. On any failure the temporary file is removed with its QTemporaryFile.
 */
#include "wholefile.h"

#include "common/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

// perms as a file created with them gets them: less the process's file mode mask, read without
// changing it (umask() would change it for every thread meanwhile).
QFileDevice::Permissions lessModeMask(QFileDevice::Permissions perms)
{
    // Group and other write bits are masked when the status file cannot be read or has no Umask
    // line.
    mode_t mask = S_IWGRP | S_IWOTH;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value after "Umask:" is read as octal: "0022" masks the group and other
                // write bits, so 0666 becomes 0644.
                const uint read = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = read;
            }
        }
    }
    const std::pair<mode_t, QFileDevice::Permission> bits[]
        = {{S_IRUSR, QFileDevice::ReadOwner},  {S_IWUSR, QFileDevice::WriteOwner},
           {S_IXUSR, QFileDevice::ExeOwner},   {S_IRGRP, QFileDevice::ReadGroup},
           {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
           {S_IROTH, QFileDevice::ReadOther},  {S_IWOTH, QFileDevice::WriteOther},
           {S_IXOTH, QFileDevice::ExeOther}};
    for (const auto& [bit, permission] : bits) {
        if (mask & bit)
            perms &= ~permission;
    }
    return perms;
}

} // namespace

QString writeWholeFile(const QString& folder, const std::function<QString()>& name,
                       QFileDevice::Permissions perms, const std::function<bool(QFile&)>& write)
{
    const QDir dir(folder);
    QTemporaryFile part(dir.filePath(QStringLiteral(".Nestrel-XXXXXX.part")));
    if (!part.open()) {
        qWarning() << NESTREL_LOC << part.errorString() << part.fileName();
        return {};
    }
    // The mask is applied by hand because setPermissions sets the bits exactly as given.
    if (!write(part) || !part.flush() || !part.setPermissions(lessModeMask(perms))) {
        qWarning() << NESTREL_LOC << part.errorString() << part.fileName();
        return {};
    }
    // At most 100 names are tried; an empty name stops the search early.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString wanted = name();
        if (wanted.isEmpty())
            break;
        const QString path = dir.filePath(wanted);
        // Never replaces a file: another writer may take the name meanwhile, and then the next
        // name is tried.
        if (part.rename(path)) {
            // Without this the renamed file would be deleted when part goes out of scope.
            part.setAutoRemove(false);
            return path;
        }
        // A failed rename with no file at the path is a real error, not a taken name, so trying
        // further names would not help.
        if (!QFileInfo::exists(path)) {
            qWarning() << NESTREL_LOC << part.errorString() << path;
            return {};
        }
    }
    qWarning() << NESTREL_LOC << "no free file name in" << folder;
    return {};
}
