#include "mainwindow.h"

#include "setupconstants.h"
#include "setupworker.h"
#include "utilities.h"

#include "common/logger.h"
#include "common/winadminaccess.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#define WINDOW_LOG qDebug() << "[MainWindow]"
#define WINDOW_WARN qWarning() << "[error]" << NESTREL_LOC

namespace {

constexpr int kSteps = 5;

QStringList targetProcesses()
{
    return {Setup::kMainExe, Setup::kHelperExe};
}

bool isWritableFolder(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

MainWindow::MainWindow(const AppContext& context, QWidget* parent)
    : QWidget(parent)
    , ctx(context)
{
    WINDOW_LOG << static_cast<void*>(this);
}

MainWindow::~MainWindow()
{
    WINDOW_LOG << "~" << static_cast<void*>(this);
}

bool MainWindow::init()
{
    WINDOW_LOG << "init: uninstall=" << ctx.uninstall << "updateMode=" << ctx.updateMode
               << "silent=" << ctx.silent << "installDir=" << ctx.installDir;
    setWindowTitle(Setup::kProductName);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(400, 460);

    auto* layout = new QVBoxLayout(this);
    titleLabel = new QLabel(Setup::kProductName, this);
    titleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel = new QLabel(
        ctx.uninstall ? QString(Setup::kUninstallSubtitle) : QString(Setup::kProductName), this);
    subtitleLabel->setAlignment(Qt::AlignCenter);
    pageStack = new QStackedWidget(this);

    startPage = new QWidget(pageStack);
    auto* startLayout = new QVBoxLayout(startPage);
    auto* pathLabel = new QLabel(ctx.installDir, startPage);
    pathLabel->setAlignment(Qt::AlignCenter);
    startLayout->addWidget(pathLabel);
    if (ctx.uninstall) {
        removeSettingsBox = new QCheckBox(QStringLiteral("Remove settings"), startPage);
        startLayout->addWidget(removeSettingsBox, 0, Qt::AlignCenter);
    }
    startButton = new QPushButton(
        ctx.uninstall ? QStringLiteral("Uninstall") : QStringLiteral("Install"), startPage);
    startLayout->addWidget(startButton, 0, Qt::AlignCenter);
    connect(startButton, &QPushButton::clicked, this, [this] {
        if (ctx.uninstall)
            startUninstall();
        else
            startInstall(ctx.installDir, true);
    });

    progressPage = new QWidget(pageStack);
    auto* progressLayout = new QVBoxLayout(progressPage);
    headerLabel = new QLabel(progressPage);
    headerLabel->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar(progressPage);
    progressBar->setRange(0, 100);
    progressLayout->addWidget(headerLabel);
    progressLayout->addWidget(progressBar);

    pageStack->addWidget(startPage);
    pageStack->addWidget(progressPage);
    versionLabel = new QLabel(QStringLiteral("Version ") + Setup::kVersion, this);
    layout->addWidget(titleLabel);
    layout->addWidget(subtitleLabel);
    layout->addWidget(pageStack, 1);
    layout->addWidget(versionLabel);

    setWindowIcon(
        QIcon(ctx.uninstall ? QStringLiteral(":/uninstall.png") : QStringLiteral(":/install.png")));
    pageStack->setCurrentWidget(startPage);
    return true;
}

void MainWindow::installSilent()
{
    WINDOW_LOG << "installSilent: target=" << ctx.installDir;
    startInstall(ctx.installDir, false);
}

void MainWindow::uninstallSilent()
{
    WINDOW_LOG << "uninstallSilent";
    uninstallHelper(false, false);
}

void MainWindow::startUpdate()
{
    showProgress(false);
    QTimer::singleShot(0, this, [this] { startInstall(ctx.installDir, true); });
}

void MainWindow::fail(const QString& logText, const QString& message)
{
    WINDOW_WARN << "startInstall" << logText;
    if (!ctx.silent) {
        QMessageBox::critical(this, Setup::kProductName, message, QMessageBox::Ok);
        if (!ctx.updateMode)
            return;
    }
    QCoreApplication::exit(1);
}

void MainWindow::startInstall(const QString& path, bool allowPrompt)
{
    if (busy) {
        WINDOW_WARN << "startInstall: already running, ignored";
        return;
    }
    WINDOW_LOG << "startInstall: target=" << path << allowPrompt;
    if (!path.trimmed().isEmpty())
        ctx.installDir = path.trimmed();
    if (ctx.installDir.isEmpty())
        ctx.installDir = findInstalledDir();
    if (ctx.installDir.isEmpty()) {
        if (ctx.updateMode) {
            fail(QStringLiteral("update: install dir not found, aborting"),
                 QStringLiteral("No existing %1 installation found.").arg(Setup::kProductName));
            return;
        }
        ctx.installDir = fallbackInstallDir();
        WINDOW_LOG << "using fallback dir" << ctx.installDir;
    }
    ctx.installDir = normalizeDir(ctx.installDir);

    if (QDir::isRelativePath(ctx.installDir)) {
        fail(QStringLiteral("path must be absolute: %1").arg(ctx.installDir),
             QStringLiteral("Installation path must be absolute:\n") + ctx.installDir);
        return;
    }
    QDir parentDir(ctx.installDir);
    if (parentDir.dirName().compare(Setup::kInstallFolderName, Qt::CaseInsensitive) == 0)
        parentDir.cdUp();
    const QString parent = parentDir.absolutePath();
    if (!parentDir.exists()) {
        fail(QStringLiteral("parent dir not found: %1").arg(parent),
             QStringLiteral("Parent directory does not exist:\n") + parent);
        return;
    }
    ctx.installDir = normalizeDir(QDir(parent).filePath(Setup::kInstallFolderName));
    // Neither the installer's temp folder nor the system's shared ones.
    for (const QString& temp :
         {tempRoot(), sysPath(QStringLiteral("/tmp/")), sysPath(QStringLiteral("/var/tmp/"))}) {
        if (ctx.installDir.startsWith(temp, Qt::CaseInsensitive)) {
            fail(QStringLiteral("temp dir rejected: %1").arg(ctx.installDir),
                 QStringLiteral("Installing to temporary directory is not allowed:\n")
                     + ctx.installDir);
            return;
        }
    }
    const QString tested = QFileInfo::exists(ctx.installDir) ? ctx.installDir : parent;
    if (!isWritableFolder(tested)) {
        fail(QStringLiteral("not writable: %1").arg(tested),
             QStringLiteral("Installation directory is not writable:\n") + tested);
        return;
    }
    const QStorageInfo volume(parent);
    if (!volume.isValid() || volume.bytesAvailable() < Setup::kRequiredSpace) {
        fail(QStringLiteral("insufficient disk space: %1").arg(volume.bytesAvailable()),
             QStringLiteral("Insufficient disk space. At least %1 MB is required.")
                 .arg(Setup::kRequiredSpace / 1048576));
        return;
    }
    if (ctx.updateMode) {
        if (!hasMainExe(ctx.installDir)) {
            fail(QStringLiteral("update: %1 not found in ").arg(Setup::kMainExe) + ctx.installDir,
                 QStringLiteral("Not a valid %1 installation:\n").arg(Setup::kProductName)
                     + ctx.installDir);
            return;
        }
        if (!isWritableFolder(ctx.installDir)) {
            fail(QStringLiteral("update: target not writable ") + ctx.installDir,
                 QStringLiteral("Installation directory is not writable:\n") + ctx.installDir);
            return;
        }
    }

    showProgress(false);
    if (!stopRunningProcesses(allowPrompt)) {
        pageStack->setCurrentWidget(startPage);
        if (!allowPrompt || ctx.updateMode)
            QCoreApplication::exit(1);
        return;
    }
    subtitleLabel->setText(Setup::kInstalling + QStringLiteral("..."));
    busy = true;
    auto* worker = new SetupWorker(ctx.installDir, ctx.updateMode, false);
    worker->setAllowPrompt(allowPrompt);
    wireWorker(worker);
    connect(worker, &SetupWorker::workFinished, this, &MainWindow::onInstallFinished);
    QTimer::singleShot(0, worker, &SetupWorker::doWork);
}

bool MainWindow::stopRunningProcesses(bool allowPrompt)
{
    QStringList remaining = stopNestrelProcesses(ctx.installDir, targetProcesses());
    while (!remaining.isEmpty()) {
        const QString names = remaining.join(QStringLiteral(", "));
        WINDOW_LOG << QStringLiteral("%1 processes still running:").arg(Setup::kProductName)
                   << names;
        if (!allowPrompt)
            return false;
        const QMessageBox::StandardButtons buttons = ctx.updateMode
            ? (QMessageBox::Retry | QMessageBox::Cancel)
            : (QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel);
        const int answer
            = QMessageBox::warning(this, Setup::kProductName,
                                   QStringLiteral("The following processes are still running:\n")
                                       + names + QStringLiteral("\n\nRetry stopping them?"),
                                   buttons, QMessageBox::Retry);
        if (answer == QMessageBox::Retry)
            remaining = stopNestrelProcesses(ctx.installDir, targetProcesses());
        else
            return answer == QMessageBox::Ignore;
    }
    return true;
}

void MainWindow::wireWorker(SetupWorker* worker)
{
    connect(worker, &SetupWorker::workFinished, worker, &QObject::deleteLater);
    connect(worker, &SetupWorker::sigError, worker, &QObject::deleteLater);
    connect(worker, &SetupWorker::progressStep, this, &MainWindow::setStep);
    connect(worker, &SetupWorker::progressText, this, &MainWindow::setStatusText);
    connect(worker, &SetupWorker::sigError, this, &MainWindow::onInstallError);
    connect(worker, &SetupWorker::sigRequestRetryOrAbort, this, &MainWindow::onRequestRetryOrAbort);
}

void MainWindow::onRequestRetryOrAbort(QString msg, bool& outRetry)
{
    WINDOW_LOG << "onRequestRetryOrAbort: prompt=" << msg;
    const int answer
        = QMessageBox::warning(this, Setup::kProductName, msg,
                               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    outRetry = answer == QMessageBox::Retry;
}

void MainWindow::onInstallError(const QString& message)
{
    busy = false;
    exitCode = 1;
    WINDOW_LOG << "onInstallError:" << message;
    setStatusText(QStringLiteral("Error: ") + message);
    if (ctx.silent) {
        QCoreApplication::exit(1);
        return;
    }
    QMessageBox::critical(this, Setup::kProductName, message, QMessageBox::Ok);
}

void MainWindow::onInstallFinished()
{
    if (!busy)
        return;
    busy = false;
    const QString launchPath = QDir(ctx.installDir).filePath(Setup::kMainExe);
    WINDOW_LOG << "onInstallFinished: silent=" << ctx.silent << "launchPath=" << launchPath;
    if (!ctx.silent) {
        WINDOW_LOG << "Attempting to launch" << Setup::kProductName << "as standard user...";
        if (runWithUser(launchPath, {})) {
            WINDOW_LOG << "Successfully launched" << Setup::kProductName << "as standard user.";
        } else {
            WINDOW_WARN << "Failed to launch" << Setup::kProductName
                        << "as standard user. (This can happen if no desktop user started the "
                           "installer.)";
            QMessageBox::warning(
                this, Setup::kProductName,
                QStringLiteral("Installation completed successfully, but %1 could not be started "
                               "automatically.\n\nPlease launch %1 manually from the "
                               "applications menu or installation directory.")
                    .arg(Setup::kProductName),
                QMessageBox::Ok);
        }
    }
    QCoreApplication::quit();
}

void MainWindow::onUninstallFinished()
{
    if (!busy)
        return;
    busy = false;
    WINDOW_LOG << "onUninstallFinished: quitting";
    // A staged copy removes its own folder; a running program's files can go on Linux.
    const QString own = QCoreApplication::applicationDirPath();
    if (!ctx.workDir.isEmpty() && isUnder(ctx.workDir, own)
        && QDir::cleanPath(own) != QDir::cleanPath(ctx.workDir)) {
        WINDOW_LOG << "removing staged copy:" << own;
        deleteFilesRecursively(ctx.workDir, own);
        QDir().rmdir(own);
    }
    QCoreApplication::quit();
}

void MainWindow::startUninstall()
{
    const bool clear = removeSettingsBox && removeSettingsBox->isChecked();
    WINDOW_LOG << "startUninstall: clear_settings=" << clear;
    uninstallHelper(clear, true);
}

void MainWindow::uninstallHelper(bool clearSettings, bool allowPrompt)
{
    if (busy) {
        WINDOW_WARN << "uninstallHelper: already running, ignored";
        return;
    }
    if (ctx.installDir.isEmpty())
        ctx.installDir = findInstalledDir();
    if (ctx.installDir.isEmpty())
        ctx.installDir = fallbackInstallDir();
    ctx.installDir = normalizeDir(ctx.installDir);
    WINDOW_LOG << "uninstallHelper: target=" << ctx.installDir << "clear_settings=" << clearSettings
               << "allow_prompt=" << allowPrompt;
    if (!stopRunningProcesses(allowPrompt)) {
        if (!allowPrompt)
            QCoreApplication::exit(1);
        return;
    }
    showProgress(true);
    subtitleLabel->setText(QStringLiteral("Removing %1...").arg(Setup::kProductName));
    busy = true;
    auto* worker = new SetupWorker(ctx.installDir, false, true);
    worker->setClearSettings(clearSettings);
    worker->setAllowPrompt(allowPrompt);
    wireWorker(worker);
    connect(worker, &SetupWorker::workFinished, this, &MainWindow::onUninstallFinished);
    QTimer::singleShot(0, worker, &SetupWorker::doWork);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::showProgress(bool uninstall)
{
    Q_UNUSED(uninstall)
    pageStack->setCurrentWidget(progressPage);
}

void MainWindow::setStatusText(const QString& text)
{
    headerLabel->setText(text);
}

void MainWindow::setStep(int index)
{
    if (index < 0 || index >= kSteps)
        return;
    progressBar->setValue((index + 1) * 100 / kSteps);
}
