#include "wholefile.h"

#include "common/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

QString writeWholeFile(const QString& folder, const std::function<QString()>& name,
                       QFileDevice::Permissions perms, const std::function<bool(QFile&)>& write)
{
    const QDir dir(folder);
    QTemporaryFile part(dir.filePath(QStringLiteral(".Nestrel-XXXXXX.part")));
    if (!part.open()) {
        qWarning() << NESTREL_LOC << part.errorString() << part.fileName();
        return {};
    }
    if (!write(part) || !part.flush() || !part.setPermissions(perms)) {
        qWarning() << NESTREL_LOC << part.errorString() << part.fileName();
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString wanted = name();
        if (wanted.isEmpty())
            break;
        const QString path = dir.filePath(wanted);
        // Never replaces a file: another writer may take the name meanwhile, and then the next
        // name is tried.
        if (part.rename(path)) {
            part.setAutoRemove(false);
            return path;
        }
        if (!QFileInfo::exists(path)) {
            qWarning() << NESTREL_LOC << part.errorString() << path;
            return {};
        }
    }
    qWarning() << NESTREL_LOC << "no free file name in" << folder;
    return {};
}
