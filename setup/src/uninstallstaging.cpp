/*
 * Makes an uninstall run from a copy of the program placed outside the installation it removes.
 * launchUninstallHelperIfNeeded acts only on an uninstall that is not already running from the
 * work folder. It makes that folder root-only, clears older copies, and copies the executable plus
 * the files listed by uninstallDependencies into a new folder named by the boot clock. It then
 * releases the installer lock and starts the copy with the uninstall option and the program's own
 * folder. Without root the copy starts through runWithAdmin; with root, a silent run waits for it,
 * and any other run leaves it detached. The quiet helpers tie the copy's standard streams to the
 * null device.
 */
#include "uninstallstaging.h"

#include "appcontext.h"
#include "setupconstants.h"
#include "utilities.h"

#include "common/logger.h"
#include "common/winadminaccess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <ctime>

#define STAGE_LOG qDebug() << "[SetupWorker]"
#define STAGE_WARN qWarning() << "[error]" << NESTREL_LOC

namespace {

qint64 millisecondsSinceStart()
{
    // CLOCK_BOOTTIME keeps counting through suspend, so each later run gets a larger number. For
    // example, 12 s and 345678901 ns give 12345 ms.
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The copy must not write into our caller's pipes.
void setUpQuietly(QProcess& process, const QString& program, const QStringList& arguments,
                  const QString& folder)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

// The copy outlives this process.
bool startDetachedQuietly(const QString& program, const QStringList& arguments,
                          const QString& folder)
{
    QProcess process;
    setUpQuietly(process, program, arguments, folder);
    // Returns as soon as the copy is launched; no exit code is known.
    return process.startDetached();
}

// A silent uninstall's caller waits for the outcome: the copy runs as a child, and its exit code
// (1 when it did not end normally) is passed on.
bool runQuietly(const QString& program, const QStringList& arguments, const QString& folder,
                int* exitCode)
{
    QProcess process;
    setUpQuietly(process, program, arguments, folder);
    process.start();
    // Both waits have no time limit: a silent caller blocks until the copy ends.
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
    return true;
}

} // namespace

QStringList uninstallDependencies(bool* ok)
{
    *ok = false;
    QFile resource(QStringLiteral(":/depends.json"));
    if (!resource.open(QIODevice::ReadOnly | QIODevice::Text)) {
        STAGE_WARN << "failed to open depends.json resource!";
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(resource.readAll());
    // isNull covers text that failed to parse; a top-level array is refused as well.
    if (document.isNull() || !document.isObject()) {
        STAGE_WARN << "depends.json resource content is invalid!";
        return {};
    }
    QStringList files;
    // A missing "depends" key gives an empty list with ok true. An entry that is not a string
    // becomes an empty name.
    for (const QJsonValue& value : document.object().value(QStringLiteral("depends")).toArray())
        files << value.toString();
    *ok = true;
    return files;
}

HelperLaunchResult launchUninstallHelperIfNeeded(const AppContext& context, const QString& workDir,
                                                 int* stagedExitCode)
{
    if (!context.uninstall)
        return HelperLaunchResult::NotNeeded;
    STAGE_LOG << "launchUninstallHelperIfNeeded: workDir=" << workDir;

    const QString programDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    // cleanPath drops trailing slashes and "." or ".." parts, so the comparison and the folder
    // names built below use one form.
    const QString work = QDir::cleanPath(QFileInfo(workDir).absoluteFilePath());
    // Without this test the staged copy would stage itself again at each start.
    if (isUnderRealPath(work, programDir))
        return HelperLaunchResult::NotNeeded; // this is the staged copy

    // Staging goes only into the root-only work folder.
    if (!ensureRootOnlyDir(work))
        return HelperLaunchResult::Failed;

    // Copies of earlier runs.
    removeStagedCopies();

    const QString staging = work + u'/' + QString::number(millisecondsSinceStart());
    if (!QDir().mkpath(staging)) {
        STAGE_WARN << "failed to create unique staging dir:" << staging;
        return HelperLaunchResult::Failed;
    }
    const QString staged = staging + u'/' + Setup::kUninstExe;
    // QFileInfo::exists follows links and misses a dangling one, so isSymLink is tested too before
    // retireFile clears the name.
    if (QFileInfo::exists(staged) || QFileInfo(staged).isSymLink())
        retireFile(staged);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), staged)) {
        STAGE_WARN << "failed to stage uninstall helper:" << staged;
        return HelperLaunchResult::Failed;
    }
    if (!QFileInfo::exists(staged)) {
        STAGE_WARN << "staged helper does not exist:" << staged;
        return HelperLaunchResult::Failed;
    }
    // The staged binary gets owner read, write and execute only. The check after it catches a copy
    // that still cannot be run.
    QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QFileInfo(staged).isExecutable()) {
        STAGE_WARN << "staged helper is not executable:" << staged;
        return HelperLaunchResult::Failed;
    }

    bool dependsOk = false;
    const QStringList depends = uninstallDependencies(&dependsOk);
    if (!dependsOk)
        return HelperLaunchResult::Failed;
    // Only a missing dependency file list is fatal. A listed file absent from the program folder
    // is skipped, and a failed copy is only logged; the launch goes on.
    for (const QString& relative : depends) {
        const QString source = programDir + u'/' + relative;
        const QString destination = staging + u'/' + relative;
        if (!QFileInfo::exists(source)) {
            STAGE_LOG << "notice: dependency not in appDir (skipped optional):" << source;
            continue;
        }
        QDir().mkpath(QFileInfo(destination).absolutePath());
        retireFile(destination);
        if (!QFile::copy(source, destination))
            STAGE_LOG << "warning: failed to copy dependency:" << relative;
    }

    // mid(1) drops the program path. The copy gets the caller's own options, with "--uninstall"
    // put first unless one of its two spellings is already there.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.contains(QLatin1String("--uninstall"))
        && !arguments.contains(QLatin1String("-uninstall"))) {
        arguments.prepend(QStringLiteral("--uninstall"));
    }
    // The copy uninstalls the installation it was started from, when that is one.
    arguments << QStringLiteral("--dir=") + programDir;
    STAGE_LOG << "launchUninstallHelperIfNeeded: starting" << staged << arguments;
    // The copy takes the single-uninstall lock itself.
    releaseInstallerLock();
    // Started as root already (main relaunches otherwise): no second elevation prompt.
    int exitCode = 0;
    // exitCode changes only on the runQuietly path, so every other start reports 0 through
    // stagedExitCode.
    const bool started = !hasAdminRights() ? runWithAdmin(staged, arguments)
        : context.silent                   ? runQuietly(staged, arguments, staging, &exitCode)
                                           : startDetachedQuietly(staged, arguments, staging);
    if (!started) {
        STAGE_WARN << "launchUninstallHelperIfNeeded: runWithAdmin failed to launch helper.";
        return HelperLaunchResult::Failed;
    }
    if (context.silent)
        STAGE_LOG << "launchUninstallHelperIfNeeded: staged copy exit code:" << exitCode;
    if (stagedExitCode)
        *stagedExitCode = exitCode;
    return HelperLaunchResult::Launched;
}
