#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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

// Keeps a folder of this user private: creates it with mode 0700 when missing (parents with
// make-path semantics), and clears the group and other bits of an existing one and of the files
// directly in it (the owner's bits stay as they are). Links are never followed, and what belongs
// to another user is left alone. False (and why) when the folder is not private afterwards.
bool makePrivateFolder(const QString& path, QString* why = nullptr);

// Clears the group and other bits of a regular file of this user; when it is missing and create
// is set, creates it empty with mode 0600 (its folder must exist), so that a program that later
// replaces it keeps that mode. A link is never followed. False (and why) when the file is not
// private afterwards.
bool makePrivateFile(const QString& path, bool create, QString* why = nullptr);

// Removes the folder tree without following links. Files named in keep that lie directly in
// path stay, and so does path itself when anything stays. True when all else was removed.
bool removeTreeNoFollow(const QString& path, const QStringList& keep = {});

// What a removal walk is told to do. Each level is opened relative to its parent without
// following links, so no link is ever followed, not even one swapped in during the walk; a link
// goes as a link.
struct TreeRemoval
{
    enum class Kind { File, Link, Folder };
    QStringList keep; // names directly in the folder that stay (the folder then stays too)
    QStringList last; // names directly in the folder removed after all others
    bool removeSelf = true;
    // An entry that could not be removed (a sub-folder: its final rmdir); true when the caller
    // took care of it. Without it every failure counts.
    std::function<bool(const QString& path, Kind kind)> onFailure;
    std::function<void(const QString& folder)> onEnter; // each sub-folder, before its walk
};
// True when everything not kept is gone or was taken care of; a path that is a link or not a
// folder is refused (false), a missing one is done (true).
bool removeTreeNoFollow(const QString& path, const TreeRemoval& how);

} // namespace platform
