#pragma once

#include <QString>
#include <QStringList>

// Removal of the desktop user's own files (settings, data, launchers) by a root installer. The
// work runs as that user (a forked child with the user's uid, gid and groups; in this process
// when the installer runs for itself), and walks from the home folder with openat, never
// following a link at any level: a folder swapped for a link, before or during the run, leads
// nowhere, and the kernel refuses whatever the user could not remove alone.
namespace UserFiles {

enum class Kind {
    File, // a file or a link (the link itself)
    Tree, // a folder and everything in it
    EmptyFolder, // a folder, only when empty
};

struct Result
{
    int error = 0; // 0, or the errno of the first failure (ENOTEMPTY for a kept folder)
    // The path leads out of the home (a link or a file in its place, or outside it): nothing of
    // the user's is there. Never a failure inside a tree, whatever its errno.
    bool leavesTheHome = false;
    QStringList entries; // EmptyFolder kept: what is in it
};

// Removes path, which must lie in home (else EXDEV); a missing path is done (0). A tree goes
// however deep it is, with a bounded number of folders open.
Result remove(const QString& home, const QString& path, Kind kind);

// What a look at paths found, each path in one list or none (gone).
struct Remaining
{
    QStringList there; // still there
    QStringList notChecked; // could not be looked at (no answer, no access, outside the home)
};

// Looks at paths (each in home) as the user, from the home down without following a link (a
// path that leads through one is gone). What the look did not reach, or not in time, is not
// checked.
Remaining remaining(const QString& home, const QStringList& paths);

} // namespace UserFiles
