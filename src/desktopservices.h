#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <qwindowdefs.h>

#include <functional>

class QObject;

// Desktop services Nestrel needs outside Qt: start at log-in, the system's dark-mode choice, the
// foreground window, showing files in the file manager and launcher files. Stateless, GUI thread,
// failures only in the results.

// Start at log-in through the XDG autostart file (startupShortcutPath), which every copy of
// Nestrel (installed or portable) would use. On writes a fresh file that starts this copy; off
// removes the file only when it starts this copy: another copy's entry is that copy's setting.
void setAutoStart(bool on);
// The autostart file exists and starts this very executable.
bool isAutoStart();
QString startupShortcutPath();

bool isSystemDarkTheme();

// Brings the window to the front; true when it is now the active window.
bool forceForegroundWindow(WId target);
// File name of the active window's executable, or empty.
QString foregroundProcessName();
// The Desktop folder when the desktop is in front, else empty (file managers do not tell their
// folder).
QString foregroundExplorerFolder();

// Asks the file manager to show the local files selected, which the caller found there. Returns at
// once; done(shown) follows on context's thread: whether the file manager showed them (or, with
// no file manager on the bus, the first file's folder was opened).
void revealFilesInExplorer(const QList<QUrl>& urls, QObject* context,
                           std::function<void(bool shown)> done);

// A launcher file at link that starts target in target's folder.
bool createShortcut(const QString& target, const QString& link);
// The program the launcher file starts, or empty.
QString resolveShortcut(const QString& link);
