#pragma once

#include <QString>
#include <QStringList>

// Free functions the installer's start-up, window and engine share: machine paths (all below
// the sandbox root NESTREL_SYSROOT, "/" by default), finding an installation, path safety tests,
// launchers, process stopping and the low-level delete functions. None shows anything; failures
// are results and log lines.

// The machine root: NESTREL_SYSROOT cleaned, without a trailing "/" ("" for "/").
QString sysroot();
// path (absolute, "/" form) below the machine root.
QString sysPath(const QString& path);

// The installer's root-only temp folder "<sysroot>/run/", with a trailing "/".
QString tempRoot();
// tempRoot() + "Nestrel": the log's folder.
QString setupLogDir();
// "<sysroot>/var/lib/Maelor/NestrelSetup/": the root-only work folder (staged uninstaller, payload
// copy), on a file system that allows execution.
QString setupWorkDir();
// Creates folder (and its parents) for root alone and checks that it is a real folder owned by
// this user with mode 0700, below folders that only root controls.
bool ensureRootOnlyDir(const QString& folder);

// Why folder is not a real folder that root alone controls, in words for a message: missing, a
// link (and where to), not a folder, or one that others can change. Empty when it is one.
QString folderProblem(const QString& folder);
// path with its existing part resolved to the real path (no links, no ".."), the missing rest
// appended; empty when the existing part cannot be resolved.
QString realFolderPath(const QString& path);
// The first folder of the real path of path (links followed at every level, the last one
// included), from path itself up to "/" (up to the machine root for a path inside
// NESTREL_SYSROOT), that is not owned by root or that group or others may write (sticky or not);
// empty when root alone controls all of them. Missing folders are passed over.
QString folderOthersControl(const QString& path);
// folderOthersControl of the first of the machine folders root writes to or runs from (lock, log,
// work folder, records, pending-delete list, launcher folders) that others control; empty when
// root alone controls them all.
QString machineFolderOthersControl();
// Creates the missing folders of path, each with mode 0755 (owned by root, who runs this), and
// notes them as the installer's own (createdFoldersRecord); false, making nothing, when others
// control a folder above path.
bool makeRootFolders(const QString& path);
// "<work folder>created-folders": the folders the installer made (one path a line), which an
// uninstall removes again when they are empty.
// A folder of the installer's own (records): a real folder owned by root, made 0755 when others
// could write it.
bool setRootOnlyFolder(const QString& folder);
QString createdFoldersRecord();
void noteCreatedFolders(const QStringList& folders);
// Notes folder and its missing parents beside the log before they are made: a run cut short
// while making them leaves them to the next run's removeInstallerFolders.
void noteFoldersToMake(const QString& folder);
// The staged uninstaller copies: the numbered folders of the work folder.
void removeStagedCopies();
// At the end of every run: staged copies, emptied records, what a cut-short record write left,
// and the folders the installer made (the work folder among them) once they are empty.
void removeInstallerFolders();

// A record the installer acts on: a regular file owned by root that no other user can write,
// in folders that root alone controls.
bool isTrustedRecord(const QString& path);
// A regular file opened for reading without blocking (a FIFO or a device is refused); -1 when
// it is none. followLink false refuses a link as the last component.
int openRegularFile(const QString& path, bool followLink);
// Up to maxSize bytes of a regular file, read that way; empty when it is none.
QByteArray readRegularFile(const QString& path, bool followLink, qint64 maxSize);

// Empty for an empty path; else cleaned, "/" separators and a trailing "/".
QString normalizeDir(const QString& path);
// Cleaned and lower-cased (for logs).
QString normalizeForCompare(const QString& path);
// Whether path equals root or lies below it (letter case counts, as in every Linux path).
bool isUnder(const QString& root, const QString& path);
// The same, with root also taken on its real path (it may lie behind a link): for a path such
// as the program's own folder, which the system gives on its real path.
bool isUnderRealPath(const QString& root, const QString& path);
// An absolute folder named "Nestrel" (any case) that is not "/" and not a symbolic link; with
// requireMarker it also holds a "Nestrel" or "uninst" program.
bool isSafeInstallRoot(const QString& path, bool requireMarker);
// A regular executable file (not a link) named like the main program or the uninstaller lies
// directly in folder.
bool hasInstallMarker(const QString& folder);
bool hasMainExe(const QString& folder);

// Machine records: INI files standing in for the machine registry's two views.
enum class RegistryView { View32, View64 };
QString registryFile(RegistryView view);
QString appPathsKey(); // "Software/Microsoft/Windows/CurrentVersion/App Paths/Nestrel"
QString uninstallKey(); // "Software/Microsoft/Windows/CurrentVersion/Uninstall/Nestrel"
QString readInstallDirFromRegistry(RegistryView view);

// Folder of an existing installation, normalised, or empty. Machine records only.
QString findInstalledDir();
// Forgets the cached result (tests, and after an uninstall).
void resetInstalledDirCache();
// "<sysroot>/opt/Nestrel/"
QString fallbackInstallDir();
QString defaultInstallDir();
QString resolveAppDir(bool uninstall);

// Launcher folders: all users' applications folder (stands in for both the Public Desktop and the
// common Programs folder), and the desktop of the user the installer runs for.
QString publicDesktopPath();
QString commonProgramsPath();
QString userDesktopPath();
// Home and XDG folders of the user the installer runs for: the user who elevated it
// (PKEXEC_UID, else SUDO_UID), else the running user.
QString desktopUserHome();
// No other user started the installer: it works for the user it runs as.
bool desktopUserIsSelf();
QString desktopUserConfigDir();
QString desktopUserDataDir();
// Writes a launcher file at linkPath starting targetPath in its folder.
bool createShellLink(const QString& linkPath, const QString& targetPath);
// Tells the desktop that launchers changed (update-desktop-database when present).
void notifyAssocChanged();

// A system tool from the machine's program folders ("<sysroot>/usr/bin", "<sysroot>/bin"), only
// when it and its folder are owned by root and writable by nobody else. Empty when none.
QString findSystemTool(const QStringList& names);

// Returns after ms milliseconds, processing events meanwhile.
void waitMs(int ms);

// Running processes named like one of exeNames (ignoring case) whose executable lies in
// installDir; signalled when kill is set (SIGTERM, or SIGKILL when forceKill).
QStringList findAndTerminate(const QString& installDir, const QStringList& exeNames, bool kill,
                             bool forceKill = false);
// Stops them in up to 10 rounds; the names still running (empty when all stopped).
QStringList stopNestrelProcesses(const QString& installDir, const QStringList& exeNames);
QString processImagePath(qint64 processId);

// Deletion at the next elevated run of the installer.
QString pendingDeleteListPath();
bool scheduleRebootDelete(const QString& path);
// Carries out the pending deletes; returns how many entries were removed.
int runPendingDeletes();

bool removeFileIfExists(const QString& path);
// The file is gone, or renamed out of the way so that its name is free.
bool retireFile(const QString& path);
// Empties path (not path itself), never outside root and never through a link.
void deleteFilesRecursively(const QString& root, const QString& path, const QStringList& keep = {});

// One installer run at a time: a lock file in "<sysroot>/run/". False when another process
// holds it.
bool acquireInstallerLock();
void releaseInstallerLock();
