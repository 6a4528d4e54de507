#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// $XDG_RUNTIME_DIR when it is a real folder owned by this user with mode 0700; else "".
QString userRuntimeDir();

// The program's private temp folder, ending with "/": "<runtime dir>/<app>/" when the runtime
// dir is usable, else "<system temp>/<app>-<uid>/". Never a shared fixed name.
QString privateTempDir(const QString& appName);

// Whether path is a real folder (not a link) owned by this user with mode 0700.
bool isPrivateDir(const QString& path, QString* why = nullptr);

// Creates path with mode 0700 when missing (parents with make-path semantics), then checks it
// with isPrivateDir. A folder that exists but fails the check is left alone.
bool ensurePrivateDir(const QString& path, QString* why = nullptr);

// Removes the folder tree without following links. Files named in keep that lie directly in
// path stay, and so does path itself when anything stays. True when all else was removed.
bool removeTreeNoFollow(const QString& path, const QStringList& keep = {});

} // namespace platform
