/*
 * Runs an install or an uninstall as root and reports each stage through progressText,
 * progressStep and sigError, ending with workFinished. Install checks the payload and 7-Zip, vets
 * the target, lists a private copy of the archive to refuse entries or links that leave it,
 * unpacks into a root-only staging folder beside the target, then swaps that tree in while
 * carrying the user's portable data across. Uninstall removes the tree under the same ownership
 * checks, scheduling stuck entries, then removes launchers, INI records and optionally the user's
 * settings through UserFiles. treeDir names the staging tree only while copyFiles runs.
 */
#include "setupworker.h"

#include "setupconstants.h"
#include "userfiles.h"
#include "utilities.h"

#include "common/logger.h"
#include "common/platform/userdirs.h"
#include "common/winadminaccess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#define WORKER_LOG qDebug() << "[SetupWorker]"
#define WORKER_WARN qWarning() << "[error]" << NESTREL_LOC

namespace {

// How long a 7-Zip process gets to start before the listing or the extraction counts as failed.
constexpr int kToolStartMs = 3000;
// Pause after the reboot notice is posted, before removeFiles returns and the run moves on.
constexpr int kRebootNoticeMs = 1200;

QString programDir()
{
    // Callers append file names directly to this, as with the payload name.
    return normalizeDir(QCoreApplication::applicationDirPath());
}

QString sevenZip()
{
    // 7zz is tried before 7z; empty when neither is found, which checkPrerequisites reports as
    // missing.
    return findSystemTool({QStringLiteral("7zz"), QStringLiteral("7z")});
}

bool lstatPath(const QString& path, struct stat* st)
{
    // lstat, not stat: a symbolic link is described itself and never its target, in every check
    // that uses this.
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QStringList allEntries(const QString& folder)
{
    // Dot-files and special files included, never "." or "..".
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// 7-Zip never outlives the installer: a killed run leaves nothing that goes on writing.
void diesWithInstaller(QProcess& process)
{
    // The pid is taken in the parent. In the child, once PR_SET_PDEATHSIG is armed, a parent pid
    // other than it means the installer died between fork and prctl, and the signal would never
    // come, so the child exits at once.
    const pid_t installer = ::getpid();
    process.setChildProcessModifier([installer] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != installer)
            ::_exit(127);
    });
}

// A file, a link or a whole folder, never followed.
void removeEntry(const QString& path)
{
    struct stat st
    {
    };
    // A missing entry is nothing to remove.
    if (!lstatPath(path, &st))
        return;
    // Folders go through removeTreeNoFollow so links inside are removed, never followed; anything
    // else, a link included, is unlinked itself.
    if (S_ISDIR(st.st_mode))
        platform::removeTreeNoFollow(path);
    else
        ::unlink(QFile::encodeName(path).constData());
}

// The unpacked tree's modes, whatever the umask and the archive say: folders and programs 0755,
// the rest 0644, links as they are. Run while the tree is still root-only.
void setInstalledModes(const QString& folder)
{
    for (const QString& name : allEntries(folder)) {
        const QString entry = folder + u'/' + name;
        const QByteArray native = QFile::encodeName(entry);
        struct stat st
        {
        };
        // Entries that vanish between listing and lstat are skipped.
        if (!lstatPath(entry, &st))
            continue;
        // Folders get 0755 before the walk goes into them. A regular file with any execute bit
        // becomes 0755 and one without becomes 0644: 0700 gives 0755, 0640 gives 0644; links and
        // special files are not touched.
        if (S_ISDIR(st.st_mode)) {
            ::chmod(native.constData(), 0755);
            setInstalledModes(entry);
        } else if (S_ISREG(st.st_mode)) {
            ::chmod(native.constData(), (st.st_mode & 0111) ? 0755 : 0644);
        }
    }
}

// A link target that cannot lead out of the folder it is extracted to, whatever other links it
// passes: relative and without "..".
bool isContainedLinkTarget(const QString& target)
{
    // Backslashes are folded first so a "..\" component is caught too. "a/b" passes; "", "/etc",
    // "a/../b" and "..\x" do not.
    const QString slashed = QString(target).replace(u'\\', u'/');
    return !slashed.isEmpty() && !slashed.startsWith(u'/')
        && !slashed.split(u'/').contains(QLatin1String(".."));
}

bool hasControlCharacter(const QString& text)
{
    // C0 controls below 0x20 and DEL; a line break or a tab counts.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// A line of the technical listing: "Key = value", the key in letters, digits and blanks.
bool splitListingLine(const QString& line, QString* key, QString* value)
{
    const qsizetype separator = line.indexOf(QLatin1String(" = "));
    // A separator at 0 or not found both fail: the key must be non-empty, so " = x" is refused.
    if (separator <= 0)
        return false;
    *key = line.left(separator);
    *value = line.mid(separator + 3);
    // "Symbolic Link = a/b" gives key "Symbolic Link" and value "a/b"; a key starting with a digit
    // or holding "-" or "." is refused.
    return key->at(0).isLetter() && std::all_of(key->begin(), key->end(), [](QChar c) {
               return c.isLetterOrNumber() || c == u' ';
           });
}

// The fields of one listing block that the containment check needs; reset at each blank line.
struct ArchiveEntry
{
    QString path;
    QString linkTarget; // "Symbolic Link" or "Hard Link" as listed
    bool isLink = false; // the listing names a target, or the mode says "l"
};

bool entryStaysInside(const ArchiveEntry& entry)
{
    // A block without a Path key passes here; endEntry has already refused a block holding only
    // one key.
    if (entry.path.isEmpty())
        return true;
    // The entry's own path must be relative and free of "..".
    if (!isContainedLinkTarget(entry.path)) {
        WORKER_WARN << "copyFiles: archive entry leaves the target:" << entry.path;
        return false;
    }
    // A link whose target the listing does not show cannot be checked before it is written.
    if (entry.isLink && !isContainedLinkTarget(entry.linkTarget)) {
        WORKER_WARN << "copyFiles: archive link leaves the target:" << entry.path
                    << entry.linkTarget;
        return false;
    }
    return true;
}

// The archive's entries as 7-Zip lists them: every path relative and without "..", every link
// with a listed target of the same kind.
bool archiveEntriesStayInside(const QString& tool, const QString& archive)
{
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The listing is read as UTF-8 below, so names must come out as UTF-8 whatever locale root was
    // given.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    list.setProcessEnvironment(env);
    diesWithInstaller(list);
    // "l -slt" prints one block of "Key = value" lines per entry; "--" ends the switches so an
    // archive path starting with "-" is taken as a file.
    list.start(tool, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive});
    // A process that does not start within kToolStartMs refuses the archive.
    if (!list.waitForStarted(kToolStartMs))
        return false;
    // The local loop waits for finished with no timeout; if the process already ended, the signal
    // has passed and exec would never return, hence the state check.
    QEventLoop loop;
    QObject::connect(&list, &QProcess::finished, &loop, &QEventLoop::quit);
    if (list.state() != QProcess::NotRunning)
        loop.exec();
    // A crash or a nonzero exit refuses the archive; stderr goes to the log.
    if (list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) {
        WORKER_WARN << "copyFiles: archive cannot be listed" << list.readAllStandardError();
        return false;
    }
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    // The entry blocks start after the line of dashes that closes the archive's own header block;
    // without that line nothing is read as an entry.
    const qsizetype start = listing.indexOf(QLatin1String("\n----------\n"));
    if (start < 0)
        return false;
    // One block of "Key = value" lines per entry, blocks apart by an empty line. A name with a
    // line break would split its block and could hide a "../" from this reading: any line that
    // is not a plain "Key = value", a key twice in a block, a block of a name alone, or a control
    // character in a value refuses the archive.
    ArchiveEntry entry;
    QStringList keys;
    // Run at each blank line and once at the end: an empty block, as from two blank lines in a
    // row, is skipped; a block of one key is refused.
    const auto endEntry = [&] {
        if (keys.isEmpty())
            return true;
        if (keys.size() == 1) {
            WORKER_WARN << "copyFiles: archive listing has an entry without details:" << entry.path;
            return false;
        }
        return entryStaysInside(entry);
    };
    // 12 is the length of "\n----------\n", so reading starts at the first entry line.
    for (const QString& line : listing.mid(start + 12).split(u'\n')) {
        if (line.isEmpty()) {
            if (!endEntry())
                return false;
            entry = ArchiveEntry();
            keys.clear();
            continue;
        }
        // Counts after the last entry ("Warnings: 1").
        static const QRegularExpression summary(QStringLiteral("^[A-Za-z][A-Za-z ]*: [0-9]+$"));
        // Summary lines are accepted only where a block would begin, with no keys read yet; inside
        // a block the same line is refused below.
        if (keys.isEmpty() && summary.match(line).hasMatch())
            continue;
        QString key, value;
        // A line that is not a plain "Key = value", a key seen twice in one block, or a control
        // character in a value ends the check with refusal.
        if (!splitListingLine(line, &key, &value) || keys.contains(key)
            || hasControlCharacter(value)) {
            WORKER_WARN << "copyFiles: archive entry name with a control character:"
                        << (entry.path.isEmpty() ? value : entry.path);
            return false;
        }
        keys << key;
        // Only Path, Attributes and the two link keys matter; other keys are only counted for the
        // checks above.
        if (key == QLatin1String("Path")) {
            entry.path = value;
        } else if (key == QLatin1String("Attributes")) {
            // "A lrwxrwxrwx": the POSIX mode follows the first blank.
            entry.isLink = entry.isLink || value.section(u' ', 1).startsWith(u'l');
        } else if ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link"))
                   && !value.isEmpty()) {
            // A listed target marks a link either way. A link known only from Attributes keeps an
            // empty target, which isContainedLinkTarget refuses, so entryStaysInside refuses it.
            entry.isLink = true;
            entry.linkTarget = value;
        }
    }
    // The last block may end without a blank line.
    return endEntry();
}

// 7-Zip lists a line break in a name as "_": the unpacked names show what the listing hid.
bool extractedNamesArePlain(const QString& folder)
{
    // Without FollowSymlinks a link to a folder is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (hasControlCharacter(it.fileName())) {
            WORKER_WARN
                << "copyFiles: archive entry name with a control character:"
                << QDir(folder).relativeFilePath(it.filePath()).toUtf8().toPercentEncoding("/");
            return false;
        }
    }
    return true;
}

// A copy of the payload in the root-only work folder; empty when it cannot be made.
QString privatePayloadCopy(const QString& payload)
{
    const QString work = QDir::cleanPath(setupWorkDir());
    // The copy is made only in a folder ensureRootOnlyDir accepts; otherwise the result is empty.
    if (!ensureRootOnlyDir(work))
        return {};
    // The pid keeps the copies of runs at the same time apart; removeOwnLeftovers clears any
    // payload-*.7z left by earlier runs.
    const QString copy = work + QStringLiteral("/payload-%1.7z").arg(::getpid());
    // Whoever may write beside the installer could put a FIFO or a device there.
    const int in = openRegularFile(payload, true);
    if (in < 0) {
        WORKER_WARN << "copyFiles: payload is not a regular file:" << payload;
        return {};
    }
    QFile source;
    // AutoCloseHandle hands the descriptor to source, which closes it with itself.
    source.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    removeFileIfExists(copy);
    // O_EXCL with O_NOFOLLOW fails on anything already at that name, a link included, rather than
    // write through it; 0600 leaves the copy to root.
    const int out = ::open(QFile::encodeName(copy).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile target;
    bool ok = out >= 0 && target.open(out, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // Copied in 1 MiB chunks; an empty read before atEnd or a short write fails the copy.
    while (ok && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        ok = !chunk.isEmpty() && target.write(chunk) == chunk.size();
    }
    ok = ok && target.flush();
    // A partial copy is removed, so a failed attempt leaves no half payload behind.
    if (!ok) {
        WORKER_WARN << "copyFiles: payload cannot be copied to the work folder:" << copy;
        removeFileIfExists(copy);
        return {};
    }
    return copy;
}

// Removes every link below folder that could point outside it; true when there was none.
bool removeLinksOutside(const QString& folder)
{
    bool clean = true;
    for (const QString& name : allEntries(folder)) {
        const QString entry = folder + u'/' + name;
        struct stat st
        {
        };
        if (!lstatPath(entry, &st))
            continue;
        if (S_ISLNK(st.st_mode)) {
            // readlink writes no terminator. A target that fills the whole 4096-byte buffer may be
            // cut, so it is treated like a failed read: empty, which isContainedLinkTarget
            // refuses.
            char buffer[4096];
            const ssize_t n
                = ::readlink(QFile::encodeName(entry).constData(), buffer, sizeof(buffer));
            const QString raw = n > 0 && n < ssize_t(sizeof(buffer))
                ? QFile::decodeName(QByteArray(buffer, int(n)))
                : QString();
            // "lib/x.so" stays; "../x", "/etc/passwd" or an unreadable target is unlinked and
            // makes the result false.
            if (!isContainedLinkTarget(raw)) {
                WORKER_WARN << "copyFiles: link leaves the target, removed:" << entry << raw;
                ::unlink(QFile::encodeName(entry).constData());
                clean = false;
            }
        } else if (S_ISDIR(st.st_mode) && !removeLinksOutside(entry)) {
            clean = false;
        }
    }
    return clean;
}

} // namespace

// treeDir starts as the cleaned target; copyFiles points it at the staging tree while it works and
// its guard sets it back.
SetupWorker::SetupWorker(const QString& targetDir, bool isUpdate, bool isUninstall, QObject* parent)
    : QObject(parent)
    , targetDir(normalizeDir(targetDir))
    , treeDir(QDir::cleanPath(this->targetDir))
    , isUninstall(isUninstall)
    , isUpdate(isUpdate)
{ }

void SetupWorker::setAllowPrompt(bool allow)
{
    WORKER_LOG << "setAllowPrompt:" << allow;
    allowPrompt = allow;
}

void SetupWorker::setClearSettings(bool clear)
{
    WORKER_LOG << "setClearSettings:" << clear;
    clearSettings = clear;
}

// Top-level names in an install folder that belong to the user: updates carry them over, and
// uninstalls keep them unless clearSettings is set.
QStringList SetupWorker::portableDataNames()
{
    return {QStringLiteral("data"), QStringLiteral("config.ini"), QStringLiteral("user.ini"),
            QStringLiteral("portable.cfg")};
}

void SetupWorker::doWork()
{
    // workFinished follows either flow whether it succeeded or not; failures are reported only
    // through sigError.
    WORKER_LOG << "doWork: is_uninst=" << isUninstall << "targetDir=" << targetDir
               << "clearSettings=" << clearSettings;
    if (isUninstall) {
        WORKER_LOG << "doWork: entering uninstall flow";
        doUninstall();
    } else {
        WORKER_LOG << "doWork: entering install flow";
        doInstall();
    }
    Q_EMIT workFinished();
    WORKER_LOG << "doWork: finished";
}

void SetupWorker::doInstall()
{
    WORKER_LOG << "doInstall: begin";
    Q_EMIT progressText(QStringLiteral("Preparing..."));
    // Step numbers match the five progress rows and are emitted as each stage begins.
    Q_EMIT progressStep(0);
    if (!checkPrerequisites()) {
        WORKER_LOG << "doInstall: checkPrerequisites failed";
        return;
    }
    if (!checkAndCleanDir()) {
        WORKER_LOG << "doInstall: checkAndCleanDir failed";
        return;
    }

    Q_EMIT progressText(QStringLiteral("Copying files..."));
    Q_EMIT progressStep(1);
    if (!copyFiles()) {
        WORKER_LOG << "doInstall: copyFiles failed";
        return;
    }

    Q_EMIT progressText(QStringLiteral("Registering..."));
    Q_EMIT progressStep(2);
    WORKER_LOG << "doInstall: writing registry";
    if (!writeSysRegistry()) {
        WORKER_LOG << "doInstall: writeSysRegistry failed";
        Q_EMIT sigError(recordsError());
        return;
    }

    Q_EMIT progressText(QStringLiteral("Creating shortcuts..."));
    Q_EMIT progressStep(3);
    WORKER_LOG << "doInstall: creating shortcut";
    // Updates keep whatever launcher exists; a failed launcher is only logged and does not fail
    // the install.
    if (!isUpdate && !createShortcut())
        WORKER_LOG << "Warning: createShortcut failed (non-critical).";
    WORKER_LOG << "doInstall: notifying shell association change";
    notifyAssocChanged();

    Q_EMIT progressText(QStringLiteral("Launching %1...").arg(Setup::kProductName));
    // Marks the last row only; nothing here starts the program.
    Q_EMIT progressStep(4);
    WORKER_LOG << "doInstall: end";
}

bool SetupWorker::holdsOnlyAnInstallation() const
{
    struct stat st
    {
    };
    // An existing target that is not a folder, a file or a link, is refused; a missing target
    // lists no entries and counts as empty.
    if (lstatPath(QDir::cleanPath(targetDir), &st) && !S_ISDIR(st.st_mode))
        return false;
    // Only an empty folder or an installation (the user's portable data aside) is ever emptied.
    QStringList foreign = allEntries(targetDir);
    // A folder holding only data and config.ini counts as empty; any other entry needs the install
    // marker.
    for (const QString& kept : portableDataNames())
        foreign.removeAll(kept);
    return foreign.isEmpty() || hasInstallMarker(targetDir);
}

bool SetupWorker::isUninstallableTarget() const
{
    // Without the marker, a folder the records name may still be an installation whose uninstall
    // was cut short: then nothing but the user's portable data is left in it (or nothing). Root
    // removes only where nobody else can swap a folder under it.
    return isSafeInstallRoot(targetDir, false) && folderOthersControl(targetDir).isEmpty()
        && holdsOnlyAnInstallation();
}

bool SetupWorker::isAcceptableTarget() const
{
    // Root alone controls it and every folder above it: nobody else can plant links while root
    // unpacks or swap a folder while root removes.
    if (!isSafeInstallRoot(targetDir, false) || !folderOthersControl(targetDir).isEmpty())
        return false;
    // Never a folder that holds the installer, nor one inside the installer's folder.
    if (isUnder(targetDir, programDir()) || isUnder(programDir(), targetDir))
        return false;
    return holdsOnlyAnInstallation();
}

void SetupWorker::reportUnsafeTarget(const QString& logText, const QString& run)
{
    // logText carries a %1 for the product name; the message shown names the kind of run and the
    // target.
    WORKER_WARN << logText.arg(Setup::kProductName) << targetDir;
    Q_EMIT sigError(
        QStringLiteral("%1 safety check failed. Target directory is not a safe %2 install root:\n")
            .arg(run, Setup::kProductName)
        + targetDir);
}

bool SetupWorker::checkPrerequisites()
{
    QStringList missing;
    // Only a regular file: a FIFO there would hang the copy.
    if (!QFileInfo(programDir() + Setup::kPayload).isFile())
        missing << Setup::kPayload;
    // Reported as 7zz even though 7z was searched for as well.
    if (sevenZip().isEmpty())
        missing << QStringLiteral("7zz");
    if (missing.isEmpty())
        return true;
    WORKER_WARN << "checkPrerequisites: missing" << missing;
    Q_EMIT sigError(QStringLiteral("Missing required files:\n") + missing.join(u'\n'));
    return false;
}

bool SetupWorker::checkAndCleanDir()
{
    WORKER_LOG << "checkAndCleanDir: targetDir=" << targetDir;
    // Nothing is created for a folder that the install would refuse anyway.
    if (!isAcceptableTarget()) {
        reportUnsafeTarget(QStringLiteral("checkAndCleanDir: not a safe %1 root:"),
                           QStringLiteral("Installation"));
        return false;
    }
    // The folder itself comes with the new files, when they are complete.
    if (!makeRootFolders(QFileInfo(QDir::cleanPath(targetDir)).absolutePath())) {
        WORKER_WARN << "checkAndCleanDir: mkpath failed";
        Q_EMIT sigError(QStringLiteral("Failed to create target directory:\n") + targetDir);
        return false;
    }
    // What the records need is checked before the new files go in: a run that cannot write
    // them leaves the installed copy (or nothing) as it was.
    if (!prepareRecordsFolder()) {
        Q_EMIT sigError(recordsError());
        return false;
    }
    WORKER_LOG << "checkAndCleanDir: ok";
    return true;
}

QString SetupWorker::stagingDir(const QString& kind) const
{
    const QString target = QDir::cleanPath(targetDir);
    // A hidden sibling of the target, e.g. target /opt/x/app, kind "new" and tag 4242 give
    // /opt/x/.<kProductName>-setup-new-4242; being in the same folder keeps it on the same file
    // system, so rename can move it into place.
    return QFileInfo(target).absolutePath()
        + QStringLiteral("/.%1-setup-%2-%3").arg(Setup::kProductName, kind, stagingTag);
}

void SetupWorker::removeOwnLeftovers()
{
    const QString work = QDir::cleanPath(setupWorkDir());
    // Payload copies of earlier runs are removed only from a folder isPrivateDir accepts.
    if (platform::isPrivateDir(work)) {
        for (const QString& name : QDir(work).entryList({QStringLiteral("payload-*.7z")},
                                                        QDir::Files | QDir::Hidden | QDir::System
                                                            | QDir::CaseSensitive)) {
            WORKER_LOG << "copyFiles: removing a payload copy of an earlier run:" << name;
            removeFileIfExists(work + u'/' + name);
        }
    }
    // An old tree set aside by a swap that was cut short goes back in place.
    const QString target = QDir::cleanPath(targetDir);
    struct stat st
    {
    };
    for (const QString& leftover : leftoverFolders()) {
        // An old tree set aside goes back only when the target is missing and it carries the
        // install marker; otherwise it stays a leftover for settleLeftovers.
        if (QFileInfo(leftover).fileName().startsWith(
                QStringLiteral(".%1-setup-old-").arg(Setup::kProductName))
            && !lstatPath(target, &st) && hasInstallMarker(leftover)
            && ::rename(QFile::encodeName(leftover).constData(),
                        QFile::encodeName(target).constData())
                == 0) {
            WORKER_LOG << "copyFiles: put back the installation set aside by an earlier run";
        }
    }
    // Every other leftover is then removed, its portable data first moved into the target when the
    // target exists and lacks that name.
    settleLeftovers(true, false);
}

QStringList SetupWorker::leftoverFolders() const
{
    const QString target = QDir::cleanPath(targetDir);
    const QString parent = QFileInfo(target).absolutePath();
    // Only beside a target where root alone may write are these names the installer's own.
    if (!folderOthersControl(parent).isEmpty())
        return {};
    const QString prefix = QStringLiteral(".%1-setup-").arg(Setup::kProductName);
    QStringList folders;
    for (const QString& name :
         QDir(parent).entryList({prefix + u'*'},
                                QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot | QDir::CaseSensitive)) {
        const QString leftover = parent + u'/' + name;
        struct stat st
        {
        };
        // Only real folders owned by root count; a link or another user's folder with a matching
        // name is ignored.
        if (lstatPath(leftover, &st) && S_ISDIR(st.st_mode) && st.st_uid == 0)
            folders << leftover;
    }
    return folders;
}

void SetupWorker::settleLeftovers(bool keepData, bool makeTarget)
{
    const QString target = QDir::cleanPath(targetDir);
    const QByteArray targetName = QFile::encodeName(target);
    for (const QString& leftover : leftoverFolders()) {
        struct stat st
        {
        };
        QStringList data;
        // Lists which portable-data names this leftover holds, before anything is moved.
        for (const QString& name : portableDataNames()) {
            if (lstatPath(leftover + u'/' + name, &st))
                data << name;
        }
        // With makeTarget an absent target is recreated only to receive the data; chmod repeats
        // 0755 because mkdir's mode is masked by the umask.
        if (keepData && !data.isEmpty() && makeTarget && !lstatPath(target, &st)
            && ::mkdir(targetName.constData(), 0755) == 0) {
            ::chmod(targetName.constData(), 0755);
        }
        // The user's data goes back to the target unless the target has its own of that name.
        if (keepData && lstatPath(target, &st) && S_ISDIR(st.st_mode)) {
            for (const QString& name : std::as_const(data)) {
                const QString from = leftover + u'/' + name;
                const QString to = target + u'/' + name;
                // A name the target already has is not moved; with keepData the tree removal then
                // keeps the leftover's copy, and the leftover stays, as the log below reports.
                if (!lstatPath(to, &st)
                    && ::rename(QFile::encodeName(from).constData(),
                                QFile::encodeName(to).constData())
                        == 0) {
                    WORKER_LOG << "put back portable data that an earlier run left:" << from;
                }
            }
        }
        WORKER_LOG << "removing what an earlier run left:" << leftover;
        platform::TreeRemoval how;
        // With keepData false the leftover goes whole, the user's data included, as removeFiles
        // asks when clearSettings is set.
        if (keepData)
            how.keep = portableDataNames();
        platform::removeTreeNoFollow(leftover, how);
        if (lstatPath(leftover, &st)) {
            WORKER_LOG << "portable data kept where an earlier run left it:" << leftover;
        }
    }
}

bool SetupWorker::copyFiles()
{
    const QString archive = programDir() + Setup::kPayload;
    const QString tool = sevenZip();
    // Checked again right before anything is written beside the target.
    if (!isAcceptableTarget()) {
        reportUnsafeTarget(
            QStringLiteral("copyFiles: safety check failed, target dir is not a safe %1 root:"),
            QStringLiteral("Installation"));
        return false;
    }
    removeOwnLeftovers();
    // Names that no earlier run left: a folder kept there for its portable data is never this
    // run's to remove.
    struct stat st
    {
    };
    // The tag starts as the pid; if either the "new" or the "old" name with 4242 exists, 4242-1,
    // 4242-2 and so on are tried until both are free.
    stagingTag = QString::number(::getpid());
    for (int n = 1; lstatPath(stagingDir(QStringLiteral("new")), &st)
         || lstatPath(stagingDir(QStringLiteral("old")), &st);
         ++n) {
        stagingTag = QStringLiteral("%1-%2").arg(::getpid()).arg(n);
    }

    // Whatever way this ends, the staging folder goes: the new tree when it was not swapped in,
    // the old one when it was.
    treeDir = stagingDir(QStringLiteral("new"));
    // On every return: treeDir is removed, which after a swap holds the old tree, and so is any
    // old tree set aside; then treeDir points at the target again.
    const auto cleanUp = qScopeGuard([this] {
        platform::removeTreeNoFollow(treeDir);
        platform::removeTreeNoFollow(stagingDir(QStringLiteral("old")));
        treeDir = QDir::cleanPath(targetDir);
    });
    for (;;) {
        // Every attempt starts from a fresh folder that only root can enter.
        platform::removeTreeNoFollow(treeDir);
        const QByteArray native = QFile::encodeName(treeDir);
        // chmod repeats 0700 because mkdir's mode is masked by the umask.
        if (::mkdir(native.constData(), 0700) != 0 || ::chmod(native.constData(), 0700) != 0) {
            WORKER_WARN << "copyFiles: failed to create the staging folder" << treeDir;
            Q_EMIT sigError(QStringLiteral("Failed to create target directory:\n") + targetDir);
            return false;
        }
        WORKER_LOG << "copyFiles: extracting" << archive << "->" << treeDir;
        if (extractOnce(tool, archive)) {
            WORKER_LOG << "copyFiles: extraction and verification succeeded";
            break;
        }
        if (!allowPrompt) {
            WORKER_LOG << "copyFiles: prompt not allowed, aborting";
            Q_EMIT sigError(QStringLiteral("Installation failed."));
            return false;
        }
        bool retry = false;
        Q_EMIT sigRequestRetryOrAbort(QStringLiteral("Failed to extract installation files to:\n")
                                          + targetDir + QStringLiteral("\n\nDo you want to retry?"),
                                      retry);
        if (!retry) {
            WORKER_LOG << "copyFiles: user chose to abort";
            Q_EMIT sigError(QStringLiteral("Installation failed."));
            return false;
        }
        WORKER_LOG << "copyFiles: retrying extraction...";
    }

    QString error;
    // The uninstaller goes into the staging tree before the modes are set, so it is swapped in
    // with the rest.
    if (!copyUninstaller(&error)) {
        Q_EMIT sigError(error);
        return false;
    }
    // Modes are fixed while the tree is still 0700; it opens to 0755 only just before the swap.
    setInstalledModes(treeDir);
    if (::chmod(QFile::encodeName(treeDir).constData(), 0755) != 0 || !swapIn()) {
        Q_EMIT sigError(QStringLiteral("Installation failed."));
        return false;
    }
    // This run's own folders first; then what earlier runs kept aside has a target.
    platform::removeTreeNoFollow(treeDir);
    platform::removeTreeNoFollow(stagingDir(QStringLiteral("old")));
    settleLeftovers(true, false);
    return true;
}

bool SetupWorker::swapIn()
{
    const QString target = QDir::cleanPath(targetDir);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray newName = QFile::encodeName(treeDir);
    struct stat st
    {
    };
    // With no target, RENAME_NOREPLACE moves the tree in and fails rather than replace anything
    // created there meanwhile.
    if (!lstatPath(target, &st)) {
        if (::renameat2(AT_FDCWD, newName.constData(), AT_FDCWD, targetName.constData(),
                        RENAME_NOREPLACE)
            == 0) {
            WORKER_LOG << "copyFiles: new files in place";
            return true;
        }
        WORKER_WARN << "copyFiles: the new files cannot be put in place:" << errno;
        return false;
    }
    // A target that is a file or a link is never replaced.
    if (!S_ISDIR(st.st_mode))
        return false;

    // The user's portable data moves into the new tree first (the user's copy wins over one the
    // payload brings), and back when the swap fails.
    QStringList moved;
    const auto moveBack = [&] {
        for (const QString& name : std::as_const(moved)) {
            ::rename(QFile::encodeName(treeDir + u'/' + name).constData(),
                     QFile::encodeName(target + u'/' + name).constData());
        }
    };
    for (const QString& name : portableDataNames()) {
        const QString from = target + u'/' + name;
        const QString to = treeDir + u'/' + name;
        if (!lstatPath(from, &st))
            continue;
        // The payload's entry of that name goes first, because rename cannot replace a non-empty
        // folder.
        removeEntry(to);
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            WORKER_WARN << "copyFiles: portable data cannot be kept:" << from;
            moveBack();
            return false;
        }
        moved << name;
    }
    // RENAME_EXCHANGE swaps both names in one step: the target shows either the old tree or the
    // new one, never neither, and the old ends up at treeDir.
    if (::renameat2(AT_FDCWD, newName.constData(), AT_FDCWD, targetName.constData(),
                    RENAME_EXCHANGE)
        == 0) {
        WORKER_LOG << "copyFiles: new files swapped in";
        return true;
    }
    // EINVAL is renameat2's answer where the file system lacks the exchange; any other error fails
    // without a second try.
    if (errno == EINVAL) {
        // A file system without an atomic exchange: the old tree aside, then the new in place.
        const QByteArray oldName = QFile::encodeName(stagingDir(QStringLiteral("old")));
        // Between these two renames the target is briefly missing; if the second fails the old
        // tree is renamed back.
        if (::rename(targetName.constData(), oldName.constData()) == 0) {
            if (::rename(newName.constData(), targetName.constData()) == 0) {
                WORKER_LOG << "copyFiles: new files swapped in";
                return true;
            }
            ::rename(oldName.constData(), targetName.constData());
        }
    }
    WORKER_WARN << "copyFiles: the new files cannot be swapped in:" << errno;
    // On every failure the moved data returns to the target, which still holds the old tree.
    moveBack();
    return false;
}

bool SetupWorker::extractOnce(const QString& tool, const QString& payload)
{
    // The payload beside the installer may be swapped at any time by whoever may write there:
    // the copy that is checked is the one unpacked.
    const QString archive = privatePayloadCopy(payload);
    // The private copy goes on every return, whether or not the extraction ran.
    const auto removeCopy = qScopeGuard([&archive] {
        if (!archive.isEmpty())
            QFile::remove(archive);
    });
    // The listing check and the extraction read the same private copy.
    if (tool.isEmpty() || archive.isEmpty() || !archiveEntriesStayInside(tool, archive)) {
        WORKER_WARN << "copyFiles: extraction failed";
        return false;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Names are UTF-8 whatever locale the elevated process got.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    // Standard output is discarded; standard error is kept for the log.
    process.setStandardOutputFile(QProcess::nullDevice());
    diesWithInstaller(process);
    // The trailing slash makes -o name the staging folder itself; -y answers yes to 7-Zip's
    // prompts, so nothing waits for input.
    process.start(
        tool,
        {QStringLiteral("x"), archive, QStringLiteral("-o") + treeDir + u'/', QStringLiteral("-y")},
        QIODevice::ReadWrite);
    bool ok = process.waitForStarted(kToolStartMs);
    if (ok) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    if (!ok) {
        WORKER_WARN << "copyFiles: extraction failed" << process.exitCode()
                    << process.readAllStandardError().trimmed();
        return false;
    }

    // The main program may sit at the root or inside one top-level folder, whose contents
    // flattenSingleSubfolder moves up.
    if (hasMainExe(treeDir)) {
        WORKER_LOG << QStringLiteral("copyFiles: %1 at root, ok").arg(Setup::kMainExe);
    } else {
        WORKER_LOG << QStringLiteral("copyFiles: %1 not at root, searching subdirectories")
                          .arg(Setup::kMainExe);
        if (!flattenSingleSubfolder())
            return false;
    }
    // Links are checked on the final layout, after flattening; an outside link is removed but
    // still fails this attempt.
    const bool linksInside = removeLinksOutside(treeDir);
    if (!extractedNamesArePlain(treeDir))
        return false;
    if (!linksInside || !hasMainExe(treeDir)) {
        WORKER_WARN << "copyFiles: verification failed (missing required files)";
        return false;
    }
    return true;
}

bool SetupWorker::flattenSingleSubfolder()
{
    const QDir tree(treeDir);
    // Only real folders, links excluded, are considered; the first in directory order that holds
    // the main program is moved up, and the others stay.
    const QStringList subdirs = tree.entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& name : subdirs) {
        if (!hasMainExe(tree.absoluteFilePath(name)))
            continue;
        WORKER_LOG << QStringLiteral("copyFiles: found %1 in").arg(Setup::kMainExe) << name
                   << ", moving up";
        // Out of the way first: its entries may carry its own name (Nestrel/Nestrel).
        const QString moved = treeDir + QStringLiteral("/.flatten_%1").arg(::getpid());
        if (::rename(QFile::encodeName(tree.absoluteFilePath(name)).constData(),
                     QFile::encodeName(moved).constData())
            != 0) {
            WORKER_WARN << "copyFiles: rename failed during flattening:"
                        << tree.absoluteFilePath(name) << "->" << moved;
            return false;
        }
        for (const QString& entry : allEntries(moved)) {
            const QString from = moved + u'/' + entry;
            const QString to = treeDir + u'/' + entry;
            struct stat st
            {
            };
            // A non-folder already at the name is retired first; a folder there stays, and rename
            // then succeeds only onto an empty one.
            if (lstatPath(to, &st) && !S_ISDIR(st.st_mode))
                retireFile(to);
            if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
                != 0) {
                WORKER_WARN << "copyFiles: rename failed during flattening:" << from << "->" << to;
                return false;
            }
        }
        ::rmdir(QFile::encodeName(moved).constData());
        return true;
    }
    // No subfolder holds the program: true here, and the later hasMainExe check fails the attempt.
    return true;
}

bool SetupWorker::copyUninstaller(QString* error)
{
    WORKER_LOG << "copyUninstaller: targetDir=" << targetDir;
    const QString destination = treeDir + u'/' + Setup::kUninstExe;
    // The running installer's own executable becomes the uninstaller inside the staging tree.
    const QString source = QCoreApplication::applicationFilePath();
    struct stat st
    {
    };
    // An entry the payload brought under the uninstaller's name is retired first, because
    // QFile::copy does not overwrite.
    if (lstatPath(destination, &st)) {
        WORKER_LOG << "copyUninstaller: removing old helper" << destination;
        if (!retireFile(destination)) {
            WORKER_WARN << "copyUninstaller: remove old helper failed";
            if (error)
                *error = QStringLiteral("Failed to remove old uninstall helper:\n") + destination;
            return false;
        }
    }
    WORKER_LOG << "copyUninstaller: copying" << source << "->" << destination;
    if (!QFile::copy(source, destination)
        || ::chmod(QFile::encodeName(destination).constData(), 0755) != 0) {
        WORKER_WARN << "copyUninstaller: copy failed";
        if (error)
            *error = QStringLiteral("Failed to copy uninstall helper:\n") + destination;
        return false;
    }
    WORKER_LOG << "copyUninstaller: ok";
    return true;
}

bool SetupWorker::writeSysRegistry()
{
    WORKER_LOG << "writeSysRegistry: targetDir=" << targetDir;
    // Legacy entries of the other view.
    if (QFileInfo::exists(registryFile(RegistryView::View32))) {
        QSettings legacy(registryFile(RegistryView::View32), QSettings::IniFormat);
        legacy.remove(appPathsKey());
        legacy.sync();
        if (legacy.status() != QSettings::NoError)
            WORKER_LOG << "Warning: Failed to clean up legacy 32-bit App Paths registry entry:"
                       << appPathsKey();
        legacy.remove(uninstallKey());
        legacy.sync();
        if (legacy.status() != QSettings::NoError)
            WORKER_LOG << "Warning: Failed to clean up legacy 32-bit Uninstall registry entry:"
                       << uninstallKey();
    }

    // The records folder is made root-only again right before the writes.
    if (!prepareRecordsFolder())
        return false;
    QSettings machine(registryFile(RegistryView::View64), QSettings::IniFormat);
    // targetDir ends with a separator here, so file names are appended directly.
    const QString mainExe = targetDir + Setup::kMainExe;
    machine.setValue(appPathsKey() + QStringLiteral("/Default"), mainExe);
    machine.sync();
    // The App Paths value is synced and checked on its own, before the Uninstall group is written.
    if (machine.status() != QSettings::NoError) {
        WORKER_WARN << "Failed to write App Path registry key:" << appPathsKey();
        return false;
    }
    machine.beginGroup(uninstallKey());
    machine.setValue(QStringLiteral("DisplayName"),
                     QStringLiteral("%1 %2").arg(Setup::kProductName, Setup::kVersion));
    machine.setValue(QStringLiteral("UninstallString"),
                     u'"' + targetDir + Setup::kUninstExe + QStringLiteral("\" --uninstall"));
    machine.setValue(QStringLiteral("InstallLocation"), targetDir);
    machine.setValue(QStringLiteral("DisplayIcon"), mainExe);
    machine.setValue(QStringLiteral("DisplayVersion"), QString(Setup::kVersion));
    machine.setValue(QStringLiteral("Publisher"), QString(Setup::kCompany));
    machine.setValue(QStringLiteral("URLInfoAbout"), QString(Setup::kWebsite));
    machine.endGroup();
    machine.sync();
    // 0644 lets others read the records; a failing chmod fails the step like a failed write.
    if (machine.status() != QSettings::NoError
        || ::chmod(QFile::encodeName(machine.fileName()).constData(), 0644) != 0) {
        WORKER_WARN << "Failed to write Uninstall registry key:" << uninstallKey();
        return false;
    }
    WORKER_LOG << "writeSysRegistry: done";
    return true;
}

bool SetupWorker::prepareRecordsFolder()
{
    // Records that root acts on later: written by root alone, whatever the umask.
    const QString records = QFileInfo(registryFile(RegistryView::View64)).absolutePath();
    // All three must hold: the folders exist, they are made root-only, and no one else controls
    // the folder or any above it.
    if (makeRootFolders(records) && setRootOnlyFolder(records)
        && folderOthersControl(records).isEmpty()) {
        return true;
    }
    // Never behind a link: root would write its records wherever the link leads.
    QString why = folderProblem(records);
    if (why.isEmpty())
        why = QStringLiteral("%1 cannot be made a folder of root's.").arg(records);
    WORKER_WARN << "records folder cannot be made root-only:" << records << why;
    // Kept for recordsError, which appends it to the message shown.
    recordsProblem = why;
    return false;
}

QString SetupWorker::recordsError() const
{
    const QString text = QStringLiteral("Failed to write system registry entries.");
    return recordsProblem.isEmpty() ? text : text + u'\n' + recordsProblem;
}

bool SetupWorker::createShortcut()
{
    WORKER_LOG << "createShortcut: targetDir=" << targetDir;
    const QString link = publicDesktopPath() + u'/' + Setup::kProductName + Setup::kLinkSuffix;
    const QString target = targetDir + Setup::kMainExe;
    WORKER_LOG << "createShortcut:" << link << "->" << target;
    // The desktop folder must exist and be root's alone before the link is written there.
    return makeRootFolders(publicDesktopPath())
        && folderOthersControl(publicDesktopPath()).isEmpty() && createShellLink(link, target);
}

void SetupWorker::doUninstall()
{
    WORKER_LOG << "doUninstall: begin"
               << "targetDir=" << targetDir << "clearSettings=" << clearSettings;
    Q_EMIT progressText(QStringLiteral("Stopping %1...").arg(Setup::kProductName));
    // No work runs for step 0 here; the row only advances.
    Q_EMIT progressStep(0);

    Q_EMIT progressText(QStringLiteral("Removing files..."));
    Q_EMIT progressStep(1);
    WORKER_LOG << "doUninstall: removing files";
    // Taken before removeFiles, since the removal changes what the folder holds.
    const bool safe = isUninstallableTarget();
    const bool filesRemoved = removeFiles();
    if (!filesRemoved) {
        WORKER_LOG << "doUninstall: removeFiles failed, aborting";
        // Records and launchers still go when some files stay: they would point at a broken
        // install. A refused folder leaves everything as it was.
        if (!safe)
            return;
    }

    Q_EMIT progressText(QStringLiteral("Cleaning shortcuts..."));
    Q_EMIT progressStep(2);
    WORKER_LOG << "doUninstall: removing shortcuts";
    removeShortcuts();
    removeStartMenuShortcuts();

    Q_EMIT progressText(QStringLiteral("Removing registry..."));
    Q_EMIT progressStep(3);
    WORKER_LOG << "doUninstall: removing registry";
    if (!removeSysRegistry()) {
        WORKER_LOG << "doUninstall: removeSysRegistry failed";
        // Its own error only when the files went; otherwise removeFiles has already reported.
        if (filesRemoved)
            Q_EMIT sigError(QStringLiteral("Failed to remove system registry entries."));
        return;
    }
    resetInstalledDirCache();
    // With files left behind, the error from removeFiles stands and the user's settings are not
    // touched.
    if (!filesRemoved)
        return;

    if (clearSettings) {
        Q_EMIT progressText(QStringLiteral("Removing settings..."));
        Q_EMIT progressStep(4);
        WORKER_LOG << "doUninstall: removing user settings";
        removeUserSettings();
    }
    WORKER_LOG << "doUninstall: notifying shell association change";
    notifyAssocChanged();
    settleUserFilesLeft();
    if (!userFilesLeft.isEmpty() || !userFilesUnknown.isEmpty()) {
        // The run ends on what stayed: its last step is the one that did not complete.
        if (!clearSettings)
            Q_EMIT progressStep(4);
        QStringList parts;
        if (!userFilesLeft.isEmpty()) {
            WORKER_WARN << "doUninstall: files of the user stayed:" << userFilesLeft;
            parts << QStringLiteral("%1 was removed, but these files could not be removed:\n")
                         .arg(Setup::kProductName)
                    + userFilesLeft.join(u'\n');
        }
        if (!userFilesUnknown.isEmpty()) {
            WORKER_WARN << "doUninstall: files of the user not checked:" << userFilesUnknown;
            parts << (userFilesLeft.isEmpty()
                          ? QStringLiteral("%1 was removed, but whether these files were removed "
                                           "could not be checked:\n")
                                .arg(Setup::kProductName)
                          : QStringLiteral("Whether these files were removed could not be "
                                           "checked:\n"))
                    + userFilesUnknown.join(u'\n');
        }
        // Both lists go out on their own signal as well as in the error text.
        Q_EMIT userFilesNotRemoved(userFilesLeft, userFilesUnknown);
        Q_EMIT sigError(parts.join(QStringLiteral("\n\n")));
        return;
    }
    WORKER_LOG << "doUninstall: end";
}

bool SetupWorker::removeFiles()
{
    WORKER_LOG << "removeFiles: targetDir=" << targetDir;
    // Nothing is removed, not even leftovers, from a folder that fails these checks.
    if (!isUninstallableTarget()) {
        reportUnsafeTarget(QStringLiteral("safety check failed, target dir is not a safe %1 root:"),
                           QStringLiteral("Uninstall"));
        return false;
    }
    // What cut-short installs and updates left beside the folder: its portable data is the
    // installation's own.
    settleLeftovers(!clearSettings, true);
    int rebootCount = 0;
    // False only when some entry could neither be removed now nor scheduled for later.
    if (!removeDirRecursively(targetDir, rebootCount)) {
        Q_EMIT sigError(QStringLiteral("Failed to remove installation files completely (some "
                                       "files could not be scheduled for removal on reboot)."));
        return false;
    }
    if (rebootCount == 0) {
        WORKER_LOG << "removeFiles: completed without reboot delete";
        return true;
    }
    qDebug() << "Uninstall cleanup complete with" << rebootCount
             << "files/directories scheduled for reboot deletion.";
    Q_EMIT progressText(QStringLiteral("Some files locked. Deletion will complete on reboot."));
    waitMs(kRebootNoticeMs);
    return true;
}

bool SetupWorker::removeDirRecursively(const QString& path, int& rebootCount)
{
    // An empty path or the root is treated as done and never removed.
    if (path.isEmpty() || QDir::cleanPath(path) == QLatin1String("/"))
        return true;
    // Refuses any path that does not lie within the target root.
    if (!isUnder(targetDir, path)) {
        WORKER_WARN << "removeDirRecursively: safety check failed, path is not under target root:"
                    << path << "targetRoot:" << targetDir;
        return false;
    }
    WORKER_LOG << "removeDirRecursively: path=" << path << "rebootCount=" << rebootCount;
    struct stat self
    {
    };
    if (!lstatPath(path, &self)) {
        WORKER_LOG << "removeDirRecursively: path does not exist";
        return true;
    }

    // At the top: the user's portable data stays unless settings go too, and the uninstaller
    // goes last, so an interrupted run can be started again.
    const bool top = QDir::cleanPath(path) == QDir::cleanPath(targetDir);
    platform::TreeRemoval how;
    if (top && !clearSettings)
        how.keep = portableDataNames();
    if (top)
        how.last = QStringList {Setup::kUninstExe};
    how.onEnter = [](const QString& folder) {
        WORKER_LOG << "removeDirRecursively: entering subdir" << folder;
    };
    // What cannot go now goes at the next elevated run.
    how.onFailure = [&rebootCount](const QString& entry, platform::TreeRemoval::Kind kind) {
        using Kind = platform::TreeRemoval::Kind;
        qDebug() << (kind == Kind::Folder
                         ? "Failed to remove directory immediately, scheduling reboot-delete:"
                         : kind == Kind::Link
                         ? "Failed to remove link immediately, scheduling reboot-delete:"
                         : "Failed to remove file immediately, scheduling reboot-delete:")
                 << entry;
        // Each scheduled entry adds to rebootCount, which removeFiles uses to decide whether to
        // post the reboot notice.
        if (scheduleRebootDelete(entry)) {
            ++rebootCount;
            return true;
        }
        qDebug() << (kind == Kind::Folder ? "CRITICAL: Failed to schedule reboot-delete for "
                                            "directory:"
                                          : "CRITICAL: Failed to schedule reboot-delete for:")
                 << entry;
        // False reports an entry that can go neither now nor later.
        return false;
    };
    const bool result = platform::removeTreeNoFollow(path, how);
    if (!QFileInfo::exists(path))
        WORKER_LOG << "removeDirRecursively: removed directory" << QDir::cleanPath(path);
    return result;
}

bool SetupWorker::removeUserFile(const QString& path, bool tree)
{
    // Removal runs through UserFiles inside the desktop user's home; error 0 means the path is
    // gone.
    const UserFiles::Result result = UserFiles::remove(
        desktopUserHome(), path, tree ? UserFiles::Kind::Tree : UserFiles::Kind::File);
    const int error = result.error;
    if (error == 0)
        return true;
    // A path leading out of the home is refused, logged and not counted as left.
    if (result.leavesTheHome) {
        WORKER_WARN << "not removed, leaves the home folder:" << path;
    } else {
        // The user's child failed, was stopped or was cut off: the file stays, and the run says
        // so at its end.
        WORKER_WARN << "could not be removed:" << path << winErrorText(unsigned(error));
        userFilesLeft << path;
    }
    return false;
}

void SetupWorker::settleUserFilesLeft()
{
    if (userFilesLeft.isEmpty())
        return;
    // A child cut off may have removed its file before it was: only what is there now stayed,
    // and what cannot be looked at is neither left nor removed.
    const UserFiles::Remaining found = UserFiles::remaining(desktopUserHome(), userFilesLeft);
    for (const QString& path : std::as_const(userFilesLeft)) {
        if (!found.there.contains(path) && !found.notChecked.contains(path))
            WORKER_LOG << "doUninstall: removed after all:" << path;
    }
    // Both lists are replaced by the recheck: e.g. three paths left, one now gone and one that
    // cannot be looked at, leave one in each list.
    userFilesLeft = found.there;
    userFilesUnknown = found.notChecked;
}

void SetupWorker::removeShortcuts()
{
    WORKER_LOG << "removeShortcuts: start";
    const QString name = Setup::kProductName + Setup::kLinkSuffix;
    const QString publicLink = publicDesktopPath() + u'/' + name;
    WORKER_LOG << "removeShortcuts: removing public shortcut:" << publicLink;
    // The public link is root's and goes directly; a failure is only logged.
    if (!removeFileIfExists(publicLink))
        WORKER_LOG << "Warning: Failed to remove public desktop shortcut:" << publicLink;
    const QString personalLink = userDesktopPath() + u'/' + name;
    WORKER_LOG << "removeShortcuts: removing personal shortcut:" << personalLink;
    // The personal desktop is the user's, so its link goes through UserFiles, and a failure lands
    // in userFilesLeft.
    if (!removeUserFile(personalLink))
        WORKER_LOG << "Warning: Failed to remove personal desktop shortcut:" << personalLink;
    WORKER_LOG << "removeShortcuts: done";
}

void SetupWorker::removeStartMenuShortcuts()
{
    WORKER_LOG << "removeStartMenuShortcuts: start";
    const QString group = commonProgramsPath() + u'/' + Setup::kProductName;
    const QString appLink = group + u'/' + Setup::kProductName + Setup::kLinkSuffix;
    WORKER_LOG << "removeStartMenuShortcuts: removing app shortcut:" << appLink;
    if (!removeFileIfExists(appLink))
        WORKER_LOG << "Warning: Failed to remove Start Menu shortcut:" << appLink;
    const QString uninstallLink
        = group + QStringLiteral("/Uninstall %1").arg(Setup::kProductName) + Setup::kLinkSuffix;
    WORKER_LOG << "removeStartMenuShortcuts: removing uninstall shortcut:" << uninstallLink;
    if (!removeFileIfExists(uninstallLink))
        WORKER_LOG << "Warning: Failed to remove Start Menu Uninstall shortcut:" << uninstallLink;
    // The group only; the walk never goes above the applications folder.
    struct stat st
    {
    };
    // rmdir removes the group only when empty, so anything else placed there keeps it.
    if (lstatPath(group, &st) && S_ISDIR(st.st_mode)
        && ::rmdir(QFile::encodeName(group).constData()) != 0) {
        WORKER_LOG << "Warning: Failed to remove Start Menu directory group:" << group;
    }
    WORKER_LOG << "removeStartMenuShortcuts: done";
}

namespace {

bool removeRegistryKeys(RegistryView view)
{
    const QString file = registryFile(view);
    // No records file means nothing to remove.
    if (!QFileInfo::exists(file))
        return true;
    const char* viewName = view == RegistryView::View64 ? "64" : "32";
    bool ok = true;
    QSettings settings(file, QSettings::IniFormat);
    // Each key is removed and synced on its own, so one failure does not stop the other; any
    // failure makes the result false.
    for (const QString& key : {uninstallKey(), appPathsKey()}) {
        settings.remove(key);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            WORKER_WARN << "Failed to remove registry key:" << key << "format:" << viewName;
            ok = false;
        }
    }
    return ok;
}

// False when the folder is empty of other products but could not be removed.
bool removeCompanyFolderIfEmpty(const QString& company, const char* kind)
{
    struct stat st
    {
    };
    // An absent folder, or something that is not a folder, needs nothing done.
    if (!lstatPath(company, &st) || !S_ISDIR(st.st_mode))
        return true;
    const UserFiles::Result result
        = UserFiles::remove(desktopUserHome(), company, UserFiles::Kind::EmptyFolder);
    // ENOTEMPTY means other products' entries remain; result.entries names them for the log.
    if (result.error == ENOTEMPTY) {
        WORKER_LOG << QStringLiteral(
                          "removeUserSettings: %1 company dir has other products, keeping it. "
                          "Entries:")
                          .arg(QLatin1String(kind))
                   << result.entries;
        return true;
    }
    WORKER_LOG << QStringLiteral("removeUserSettings: %1 company dir is empty, removing it")
                      .arg(QLatin1String(kind));
    // A path leading out of the home is not reported as left.
    if (result.error == 0 || result.leavesTheHome)
        return true;
    WORKER_LOG << QStringLiteral("Warning: Failed to remove empty %1 company directory:")
                      .arg(QLatin1String(kind))
               << company;
    return false;
}

} // namespace

bool SetupWorker::removeSysRegistry()
{
    WORKER_LOG << "removeSysRegistry: removing system registry entries";
    // A 32-bit failure is only logged; the result is the 64-bit removal's alone.
    if (!removeRegistryKeys(RegistryView::View32))
        WORKER_LOG << "Warning: Failed to clean up 32-bit registry entries.";
    const bool result = removeRegistryKeys(RegistryView::View64);
    // Start at log-in of the user the uninstaller runs for.
    const QString autostart = desktopUserConfigDir() + QStringLiteral("/autostart/")
        + Setup::kProductName + Setup::kLinkSuffix;
    // The autostart link is the user's file; a failure lands in userFilesLeft through
    // removeUserFile.
    if (!removeUserFile(autostart))
        WORKER_LOG << "Warning: Failed to clean up Autostart registry key.";
    WORKER_LOG << "removeSysRegistry: done";
    return result;
}

void SetupWorker::removeUserSettings()
{
    WORKER_LOG << "removeUserSettings: start";
    const QString config = desktopUserConfigDir();
    const QString company = config + u'/' + Setup::kCompany;
    // The settings store outside portable mode: "<config>/Maelor/Nestrel.conf".
    const QString store = company + u'/' + Setup::kProductName + QStringLiteral(".conf");
    WORKER_LOG << "removeUserSettings: clearing" << store;
    if (!removeUserFile(store))
        WORKER_LOG << "Warning: Failed to clear user registry key:" << store;

    const QString localCompany = desktopUserDataDir() + u'/' + Setup::kCompany;
    const QString localRoot = localCompany + u'/' + Setup::kProductName;
    WORKER_LOG << "removeUserSettings: removing localDataRoot=" << localRoot;
    // The product's data folder goes whole, before its company folder is tried, so that folder can
    // be empty by then.
    if (!removeUserFile(localRoot, true))
        WORKER_LOG << "Warning: Failed to remove user local data directory recursively:"
                   << localRoot;
    // The company folder goes only when the removals above emptied it; a failed removal lists it
    // among the user's files left.
    if (!removeCompanyFolderIfEmpty(localCompany, "local"))
        userFilesLeft << localCompany;

    const QString roamingRoot = company + u'/' + Setup::kProductName;
    WORKER_LOG << "removeUserSettings: removing roamingDataRoot=" << roamingRoot;
    if (!removeUserFile(roamingRoot, true))
        WORKER_LOG << "Warning: Failed to remove user roaming data directory recursively:"
                   << roamingRoot;
    if (!removeCompanyFolderIfEmpty(company, "roaming"))
        userFilesLeft << company;
    WORKER_LOG << "removeUserSettings: done";
}
