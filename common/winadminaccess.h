#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Elevation and process start for all three programs.
// Elevation goes through the program named by NESTREL_ELEVATOR (default pkexec), which must
// exec the command it is given once the user agrees; its exit codes 126 and 127 mean refused.

// Whether the process runs as root.
bool hasAdminRights();

// Starts exe with args as root. True once the elevator accepted (it went on to run the
// program, or the program already ended); false when the start was refused or failed.
bool runWithAdmin(const QString& exe, const QStringList& args);

// Starts exe with args as root and waits for its end without a time limit.
// True when the program ran to its end; its exit code (128 + signal when killed) in exitCode.
bool runWithAdminAndWait(const QString& exe, const QList<QString>& args, int& exitCode);

// That user may stop what root runs as them, or keep it from answering: root waits on such a
// child a few seconds at most without word from it (runAsUser's child that reports progress has
// that bound start again, up to a cap of minutes), then kills and reaps it and goes on without it
// (and logs that).
// The child keeps no descriptor of root's but its standard streams and its pipe, so it never
// holds the installer's lock. Called on the GUI thread, they wait in a thread of their own while
// the GUI thread goes on with its events; other callers are blocked for that time.

// From a root process: starts exe with args as the user who elevated it (PKEXEC_UID, else
// SUDO_UID), with that user's groups, identity variables and home as working folder.
bool runWithUser(const QString& exe, const QList<QString>& args);

// From a root process: runs work in a forked child that has become the user who elevated this
// process (as runWithUser: uid, gid and groups) and waits for it; what work writes to fd ends in
// output. Its standard streams lead nowhere. work runs in the child of a threaded process: plain
// system calls only, no allocation. False when there is no such user, the child could not
// become it, or it did not answer in time.
bool runAsUser(const std::function<void(int fd)>& work, QByteArray* output);

// From work run by runAsUser: it is getting on (a removal of many files), so the bound on the
// wait starts again. A plain system call or two; does nothing elsewhere.
void reportUserProgress();

// The umask of what runWithUser and runAsUser start: the user's own, when a root process sets
// another one for what it writes itself. Unset, the child keeps this process's umask.
void setUserUmask(unsigned mask);

// Text of a system error number; "Unknown Error: 0x<hex>" when there is none.
QString winErrorText(unsigned code);

// One argument quoted as the Windows command-line parser undoes it.
QString quoteArg(const QString& arg);
