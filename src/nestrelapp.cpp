/*
 * Sets up and tears down the process-wide application object. preInit() sets the Qt options and
 * the application identity, checks the folders and keeps any problems in g_earlyProblems; init()
 * writes those problems to the log once initLog() has opened it, then loads the icon font and the
 * settings and logs the environment. restart() starts a helper program with this process id in an
 * environment variable, and the new instance's waitForRestartingProcess() waits a bounded time for
 * that process to end. shutDown() runs once, from main or from the destructor, and removes the
 * temp folder, the clipboard manager child and the settings before the logger goes.
 */
#include "nestrelapp.h"

#include "appfolders.h"
#include "appupdater.h"
#include "data/clipboardmanager.h"
#include "disposablework.h"
#include "inihelper.h"
#include "qmlhelper.h"

#include "common/logger.h"
#include "common/platform/copydatachannel.h"
#include "common/platform/processtable.h"
#include "common/platform/terminationwatcher.h"
#include "common/platform/userdirs.h"
#include "common/winadminaccess.h"

#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

namespace {

constexpr quint32 COPYDATA_SHOW_WND = 1000;
constexpr int kRestartWaitMs = 10000;
const char kRestartPidVar[] = "NESTREL_RESTART_PID";
// The log file names, handed to the temp folder removal in shutDown(); the logger is uninstalled
// only after that removal.
const QStringList kOpenLogFiles = {QStringLiteral("Nestrel.log"), QStringLiteral("Nestrel.1.log")};

// Folder problems found before the log file exists; reported once it does.
QStringList g_earlyProblems;

QString compilerText()
{
#if defined(__clang__)
    return QStringLiteral("clang %1.%2.%3")
        .arg(__clang_major__)
        .arg(__clang_minor__)
        .arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    return QStringLiteral("gcc %1.%2.%3")
        .arg(__GNUC__)
        .arg(__GNUC_MINOR__)
        .arg(__GNUC_PATCHLEVEL__);
#else
    return QStringLiteral("unknown");
#endif
}

// __DATE__ pads one-digit days with an extra blank; simplified() turns it into a single blank.
QString buildStamp()
{
    // __DATE__ pads a one-digit day with a blank ("Jul  9 2026").
    return QStringLiteral("[%1, %2]")
        .arg(QLatin1String(__TIME__), QString::fromLatin1(__DATE__).simplified());
}

} // namespace

NestrelApp* nestrelApp()
{
    return qobject_cast<NestrelApp*>(QCoreApplication::instance());
}

IniHelper* appIni()
{
    if (NestrelApp* app = nestrelApp())
        return app->ini();
    QCoreApplication* core = QCoreApplication::instance();
    return core ? core->findChild<IniHelper*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

NestrelApp::NestrelApp(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

NestrelApp::~NestrelApp()
{
    shutDown();
    qDebug() << "[app]"
             << "~" << this;
}

void NestrelApp::shutDown()
{
    // The first call sets the flag and goes on; later calls, such as the destructor's after
    // main's, return at once.
    if (std::exchange(m_shutDown, true))
        return;
    // Also closes the temp folder to the files of drags still being made.
    DisposableWork::abandon();
    // The temp folder is only removed after setStarted(), and only when checkTempDir() accepts it.
    if (m_started) {
        // The preview hand-off files must outlive us while the preview program shows them.
        if (QmlHelper::Instance()->isOcellusVisible()) {
            qDebug() << "[app]"
                     << "skip temp cleanup while Ocellus is visible";
        } else if (checkTempDir()) {
            qDebug() << "[app]"
                     << "rm temp folder" << platform::removeTreeNoFollow(tempDir(), kOpenLogFiles);
        }
    }
    // What the program keeps is written now: main may end the process without the rest of the
    // teardown.
    delete findChild<ClipboardManager*>(QString(), Qt::FindDirectChildrenOnly);
    delete std::exchange(m_ini, nullptr);
    uninstallLogger();
}

void NestrelApp::preInit()
{
    platform::ignoreBrokenPipe();
    // The rounding policy only takes effect when set before the application object is created,
    // which is why this function is static.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // The variant is set only when the environment has none, so a value the user sets wins; the
    // style itself is always forced.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_VARIANT"))
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    QCoreApplication::setOrganizationName(QStringLiteral("Maelor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("maelor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Nestrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nestrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(NESTREL_VERSION_MAJOR)
                                                .arg(NESTREL_VERSION_MINOR)
                                                .arg(NESTREL_VERSION_PATCH));
    QApplication::setEffectEnabled(Qt::UI_FadeMenu);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip);
    QApplication::setEffectEnabled(Qt::UI_AnimateToolBox);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QString why;
    // It holds the history and the settings with the search history.
    if (!makeDataDirPrivate(&why))
        g_earlyProblems << QStringLiteral("data folder %1 not private: %2").arg(dataDir(), why);
    if (!QDir().mkpath(documentsDir()))
        g_earlyProblems << QStringLiteral("cannot create folder %1").arg(documentsDir());
    if (!platform::ensurePrivateDir(tempDir(), &why))
        g_earlyProblems << QStringLiteral("temp folder %1 refused: %2").arg(tempDir(), why);
}

void NestrelApp::waitForRestartingProcess()
{
    const QByteArray value = qgetenv(kRestartPidVar);
    // Removed before anything else, so a child process never inherits it and waits for a process
    // that is not its parent.
    qunsetenv(kRestartPidVar); // not for our own children
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    // A missing, malformed or non-positive value, or our own pid, means no wait; otherwise the
    // wait gives up after kRestartWaitMs (10 s) and only logs.
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
        return;
    if (!platform::waitForProcessExit(pid, kRestartWaitMs))
        qWarning() << NESTREL_LOC << "previous instance still running" << pid;
}

bool NestrelApp::isAppExist()
{
    return isAppExist4Uwp(QCoreApplication::applicationName());
}

bool NestrelApp::sendMsgToIns()
{
    const QString title = QStringLiteral("Nestrel");
    // Without the running instance's channel nothing is sent and the caller gets false; once the
    // channel exists the result is true whatever the reply.
    if (!platform::CopyDataChannel::exists(title)) {
        qWarning() << NESTREL_LOC;
        return false;
    }
    const std::optional<int> reply = platform::CopyDataChannel::send(title, COPYDATA_SHOW_WND, {});
    qDebug() << "[app]"
             << "sendMsgToIns" << (reply ? *reply : 0);
    return true;
}

void NestrelApp::init()
{
    setWindowIcon(QIcon(QStringLiteral(":/logo/256.png")));
    // Until initLog() has run, the early folder problems have no log file, so they are written
    // right after it.
    initLog();
    for (const QString& problem : std::as_const(g_earlyProblems))
        qWarning() << NESTREL_LOC << problem;
    g_earlyProblems.clear();

    const QString iconFont = QStringLiteral("://font/kxfont/fonts/icomoon.ttf");
    if (QFontDatabase::addApplicationFont(iconFont) < 0)
        qWarning() << NESTREL_LOC << "load ApplicationFont failed" << iconFont;

    m_ini = new IniHelper(this);
    m_ini->loadDefaults();
    qDebug() << "[app]"
             << "ini" << m_ini->path();

    setFont(m_ini->getFont());
    qDebug() << "[app]"
             << "font" << font() << font().families() << "Segoe UI"
             << QFontDatabase::hasFamily(QStringLiteral("Segoe UI")) << "Microsoft Yahei"
             << QFontDatabase::hasFamily(QStringLiteral("Microsoft Yahei")) << "icon font"
             << QFontDatabase::hasFamily(QStringLiteral("icomoon"));

    qDebug() << "[app]" << QSysInfo::kernelType() << (isRunningAsAdmin() ? "with" : "without")
             << "privilege" << QLocale::system().name() << compilerText()
             << QSysInfo::prettyProductName() << QSysInfo::kernelVersion() << buildStamp()
             << qVersion() << __cplusplus << NESTREL_REVISION;
    qDebug() << "[app]"
             << "main thread" << QThread::currentThreadId() << "pid"
             << QCoreApplication::applicationPid();

    // Creates the updater on first use; getUpdater() hands back the existing child on later calls.
    QObject* updater = getUpdater();
    qDebug() << "[app]"
             << "module: updater" << updater;

    qDebug() << "[app]"
             << "temp path" << tempDir();
    qDebug() << "[app]"
             << "data path" << dataDir();
}

bool NestrelApp::initLog()
{
    // The -l argument keeps the log off the file.
    if (arguments().contains(QStringLiteral("-l")))
        return false;
    QString why;
    if (!checkTempDir(&why)) {
        // Never write through a folder that is not ours alone.
        qWarning() << NESTREL_LOC << "no log file: temp folder refused" << tempDir() << why;
        return false;
    }
    installLogger(tempDir() + applicationName() + QStringLiteral(".log"));
    qDebug() << "[app]"
             << "\n\n";
    return true;
}

bool NestrelApp::isAdminMatched()
{
    // Only a wish for admin rights that the process lacks gives false; running elevated without
    // asking for it is accepted and just logged.
    const bool wanted = m_ini->getIniBl(m_ini->run_as_admin()) != 0;
    const bool elevated = hasAdminRights();
    qDebug() << "[app]"
             << "isAdminMatched" << wanted << elevated;
    if (wanted == elevated)
        return true;
    if (wanted) {
        qDebug() << "[app]"
                 << "admin need";
        return false;
    }
    qDebug() << "[app]"
             << "admin remove";
    return true;
}

bool NestrelApp::isRunningAsAdmin()
{
    return hasAdminRights();
}

bool NestrelApp::restart(bool asAdmin)
{
    QProcess helper;
    helper.setProgram(applicationDirPath() + QStringLiteral("/NestrelHelper"));
    // The helper is asked for an elevated start with "2", for a plain one with "1".
    helper.setArguments({asAdmin ? QStringLiteral("2") : QStringLiteral("1")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The new instance reads this pid in waitForRestartingProcess() and waits for this process to
    // end.
    env.insert(QLatin1String(kRestartPidVar), QString::number(applicationPid()));
    helper.setProcessEnvironment(env);
    const bool started = helper.startDetached();
    qDebug() << "[app]"
             << "restart" << started;
    return started;
}

QObject* NestrelApp::getUpdater()
{
    // Reuses an updater already made a child of the application.
    if (auto* updater = qApp->findChild<AppUpdater*>())
        return updater;
    IniHelper* ini = nestrelApp()->ini();
    return new AppUpdater(
        feedUrls(ini->getIniStr(ini->lang())),
        [ini] { ini->setIni(ini->update_last_checked(), QDateTime::currentSecsSinceEpoch()); },
        qApp);
}

bool NestrelApp::needRestart() const
{
    // A restart is asked for by the flag or by a "restart" property set on the application object.
    return m_needRestart || property("restart").toBool();
}
