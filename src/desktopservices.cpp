/*
 * Wraps the platform layer for start at log-in, the dark-mode choice, the foreground window,
 * showing files and launcher files. Autostart is a launcher file named after the application in
 * the autostart folder under the generic config location. setAutoStart and isAutoStart decide
 * whether that file belongs to this copy by resolving the program it starts and comparing it with
 * this executable.
 */
#include "desktopservices.h"

#include "common/platform/colorscheme.h"
#include "common/platform/desktopentry.h"
#include "common/platform/filemanager.h"
#include "common/platform/x11windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Both paths pass through cleanPath, so a redundant separator or "." in the stored path still
// matches; a missing or unreadable launcher resolves to empty and counts as another copy's.
bool startsThisCopy(const QString& link)
{
    const QString target = resolveShortcut(link);
    return !target.isEmpty()
        && QDir::cleanPath(target) == QDir::cleanPath(QCoreApplication::applicationFilePath());
}

} // namespace

void setAutoStart(bool on)
{
    const QString link = startupShortcutPath();
    if (!on) {
        if (startsThisCopy(link))
            QFile::remove(link);
        return;
    }
    // Whatever entry exists, this copy's or another's, is removed first so the launcher written is
    // fresh; mkpath makes the autostart folder when it is missing.
    QFile::remove(link);
    QDir().mkpath(QFileInfo(link).absolutePath());
    createShortcut(QCoreApplication::applicationFilePath(), link);
}

bool isAutoStart()
{
    // An installed and a portable copy share the file: an entry that starts the other copy is
    // off for this one.
    return QFileInfo::exists(startupShortcutPath()) && startsThisCopy(startupShortcutPath());
}

QString startupShortcutPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1String("/autostart/") + QCoreApplication::applicationName()
        + QLatin1String(".desktop");
}

bool isSystemDarkTheme()
{
    return platform::prefersDarkColorScheme();
}

bool forceForegroundWindow(WId target)
{
    return platform::activateWindow(target);
}

QString foregroundProcessName()
{
    const WId window = platform::activeWindow();
    if (window == 0)
        return {};
    return QFileInfo(platform::windowExecutable(window)).fileName();
}

QString foregroundExplorerFolder()
{
    const WId window = platform::activeWindow();
    // Only the desktop itself yields a folder, and only when the Desktop location exists as a
    // directory.
    if (window == 0 || !platform::isDesktopWindow(window))
        return {};
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QString();
}

void revealFilesInExplorer(const QList<QUrl>& urls, QObject* context,
                           std::function<void(bool shown)> done)
{
    platform::showItemsInFileManager(urls, context, std::move(done));
}

bool createShortcut(const QString& target, const QString& link)
{
    return platform::writeLauncher(link, target);
}

QString resolveShortcut(const QString& link)
{
    platform::DesktopEntry entry;
    if (!platform::readDesktopEntry(link, &entry))
        return {};
    return entry.exec.constFirst();
}
