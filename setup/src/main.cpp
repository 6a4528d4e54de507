// NestrelSetup: installs, updates and uninstalls Nestrel, shown or silent. Always works as root:
// started by another user it runs an elevated copy of itself and ends with its exit code.

#include "appcontext.h"
#include "commandline.h"
#include "mainwindow.h"
#include "messagetext.h"
#include "setupconstants.h"
#include "uninstallstaging.h"
#include "utilities.h"

#include "common/logger.h"
#include "common/winadminaccess.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

namespace {

// A silent run needs no display: without one it must not fail on the missing screen.
void chooseHeadlessPlatform(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (normalizeArguments(arguments).contains(QLatin1String("--silent")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char* argv[])
{
    // Whatever umask root has: what the installer writes is never writable by other users, and
    // the program it installs can be run by all (modes that matter are also set explicitly).
    // What it starts as the desktop user keeps the umask it came with.
    setUserUmask(::umask(022));
    chooseHeadlessPlatform(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("NestrelSetup"));
    QCoreApplication::setOrganizationName(Setup::kCompany);
    QCoreApplication::setOrganizationDomain(Setup::kDomain);
    QCoreApplication::setApplicationVersion(Setup::kVersion);
    setLoggerDropsNoise(false);

    qDebug() << "[main]"
             << "args:" << QCoreApplication::arguments();

    if (!hasAdminRights()) {
        qDebug() << "[main]"
                 << "not elevated, relaunching as admin";
        int exitCode = 0;
        if (runWithAdminAndWait(QCoreApplication::applicationFilePath(),
                                QCoreApplication::arguments().mid(1), exitCode)) {
            qDebug() << "[main]"
                     << "relaunch succeeded, exiting with code:" << exitCode;
            return exitCode;
        }
        qDebug() << "[main]"
                 << "relaunch failed or user cancelled UAC, exiting";
        return 1;
    }

    // Options that only print (or are refused) end here, before anything is made.
    AppContext context = parseCommandLine();

    // Before anything is written: the folders root writes to or runs from must be root's alone,
    // on their real paths; whoever else can change one could swap what root writes or starts.
    const QString othersControl = machineFolderOthersControl();
    if (!othersControl.isEmpty()) {
        const QString text
            = QCoreApplication::translate("MainWindow",
                                          "Users other than root can change this folder, so the "
                                          "%1 installer cannot use it:\n")
                  .arg(Setup::kProductName)
            + othersControl;
        qWarning() << "[main]"
                   << "not controlled by root alone, exiting:" << othersControl;
        if (!context.silent)
            MessageText::showBox(nullptr, QMessageBox::Critical, text);
        return 1;
    }

    // Before anything is written: a second run leaves everything to the one already running.
    if (!acquireInstallerLock()) {
        const QString text = QCoreApplication::translate(
                                 "MainWindow",
                                 "Another %1 installer is running. Wait until it has finished, "
                                 "then try again.")
                                 .arg(Setup::kProductName);
        qDebug() << "[main]"
                 << "Another installer instance is already running, exiting:"
                 << "NestrelSetup_SingleInstance_Mutex" << text;
        if (!context.silent)
            MessageText::showBox(nullptr, QMessageBox::Warning, text);
        return 1;
    }

    if (!context.logConsole) {
        // The log lives only in the root-only folder.
        const QString logDir = setupLogDir();
        if (ensureRootOnlyDir(logDir)) {
            installLogger(logDir + QStringLiteral("/setup.log"));
        } else {
            // Without a log, standard error is the only place that can tell why.
            QString why = folderProblem(logDir);
            if (why.isEmpty())
                why = QStringLiteral("%1 cannot be made a folder of root's.").arg(logDir);
            std::fprintf(stderr, "NestrelSetup: writing no log file: %s\n", qPrintable(why));
        }
    }

    // The run will work: its work folder. Folders it makes above it are noted beside the log
    // before they are made, so a run cut short meanwhile leaves them to the next one.
    const QString workDir = setupWorkDir();
    if (!QFileInfo::exists(workDir)) {
        noteFoldersToMake(workDir);
        const bool created = ensureRootOnlyDir(workDir);
        if (created)
            noteCreatedFolders({workDir});
        qDebug() << "[main]"
                 << "created dir_work:" << created << workDir;
    }
    context.workDir = workDir;
    qDebug() << "[main]"
             << "parsed: uninstall=" << context.uninstall << "updateMode=" << context.updateMode
             << "silent=" << context.silent << "installDir=" << context.installDir
             << "dir_work=" << context.workDir;

    // What an earlier uninstall could not remove at once.
    const int pending = runPendingDeletes();
    if (pending > 0)
        qDebug() << "[main]"
                 << "pending deletes done:" << pending;

    int exitCode = 0;
    switch (launchUninstallHelperIfNeeded(context, workDir, &exitCode)) {
    case HelperLaunchResult::Launched:
        qDebug() << "[main]"
                 << "launched uninstall helper, exiting" << exitCode;
        uninstallLogger();
        return exitCode;
    case HelperLaunchResult::Failed:
        qWarning() << "[error]" << NESTREL_LOC
                   << "failed to launch uninstall helper, aborting to prevent corrupted state";
        removeInstallerFolders();
        uninstallLogger();
        return 1;
    case HelperLaunchResult::NotNeeded:
        break;
    }

    // A staged copy is told the folder it was started from; it must hold an installation.
    if (context.uninstall && !context.installDir.isEmpty()
        && !isSafeInstallRoot(context.installDir, true)) {
        context.installDir.clear();
    }
    if (context.installDir.isEmpty()) {
        context.installDir = resolveAppDir(context.uninstall);
        qDebug() << "[main]"
                 << "resolved dir_app:" << context.installDir;
    }

    auto* window = new MainWindow(context);
    if (!window->init()) {
        delete window;
        removeInstallerFolders();
        uninstallLogger();
        return 1;
    }

    if (context.uninstall && context.silent) {
        qDebug() << "[main]"
                 << "mode: uninstall"
                 << "silent";
        QTimer::singleShot(0, window, &MainWindow::uninstallSilent);
    } else if (context.uninstall) {
        qDebug() << "[main]"
                 << "mode: uninstall"
                 << "gui";
        window->show();
    } else if (context.silent) {
        qDebug() << "[main]"
                 << "mode: silent install";
        QTimer::singleShot(0, window, &MainWindow::installSilent);
    } else if (context.updateMode) {
        qDebug() << "[main]"
                 << "mode: gui update";
        window->show();
        QTimer::singleShot(0, window, &MainWindow::startUpdate);
    } else {
        qDebug() << "[main]"
                 << "mode: gui install";
        window->show();
    }

    const int loopResult = QApplication::exec();
    exitCode = loopResult != 0 ? loopResult : window->exitCode;
    // Whatever way the run ended, nothing the installer made stays but its log and what an
    // installation needs (a staged copy removes itself too: on Linux a running program's file
    // can go).
    removeInstallerFolders();
    qDebug() << "[main]"
             << "exit:" << exitCode;
    delete window;
    uninstallLogger();
    return exitCode;
}
