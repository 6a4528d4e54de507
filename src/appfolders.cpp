/*
 * Finds the folder of the running executable through the /proc link, caches it and the portable
 * flag in two process-wide optionals, and derives the data, documents and temp folders from them.
 * A "portable.cfg" beside the executable puts data under that folder; otherwise the standard
 * per-user locations are used. The test hook replaces the cached folder and clears the portable
 * flag so that it is judged again.
 */
#include "appfolders.h"

#include "common/platform/userdirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

// Filled on first use and kept for the process; an empty result is cached too, so a failed lookup
// is not retried.
std::optional<QString> g_programFolder;
std::optional<bool> g_portable;

QString readProgramFolder()
{
    // Works before the application object exists, unlike applicationDirPath().
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty())
        return {};
    // Everything before the last "/", so "/opt/Nestrel/Nestrel" gives "/opt/Nestrel".
    QString folder = exe.left(exe.lastIndexOf(QLatin1Char('/')));
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

QString portableBaseDir()
{
    if (!g_programFolder)
        g_programFolder = readProgramFolder();
    return *g_programFolder;
}

bool isPortable()
{
    if (!g_portable) {
        const QString base = portableBaseDir();
        // Decided once per process: adding or removing portable.cfg later changes nothing until
        // setProgramFolder resets it.
        g_portable = !base.isEmpty() && QFileInfo::exists(base + QStringLiteral("/portable.cfg"));
    }
    return *g_portable;
}

QString dataDir()
{
    if (isPortable())
        return portableBaseDir() + QStringLiteral("/data/");
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QLatin1Char('/');
}

bool makeDataDirPrivate(QString* why)
{
    return platform::makePrivateFolder(dataDir(), why);
}

QString documentsDir()
{
    return QStringLiteral("%1/%2/").arg(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QCoreApplication::applicationName());
}

QString tempDir()
{
    return platform::privateTempDir(QCoreApplication::applicationName());
}

QString tempDirPath()
{
    return tempDir();
}

bool checkTempDir(QString* why)
{
    return platform::isPrivateDir(tempDir(), why);
}

bool checkPortableWritable()
{
    if (!isPortable())
        return true;
    QDir().mkpath(dataDir());
    const QString probe = dataDir() + QStringLiteral(".nestrel_write_test.tmp");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("ok");
    file.close();
    // The result is whether the probe could be removed again, so a folder that takes writes but
    // refuses deletes counts as not writable.
    return QFile::remove(probe);
}

void appfolders_testing::setProgramFolder(const QString& dir)
{
    g_programFolder = dir;
    g_portable.reset();
}
