#include "cmain.h"

#include "appfolders.h"
#include "appupdater.h"
#include "constants.h"
#include "disposablework.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "quickappwindow.h"

#include "data/clipboardmanager.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"
#include "model/proxymodel.h"
#include "model/proxymodelpin.h"
#include "model/sourcemodel.h"
#include "ui/draghelper.h"
#include "ui/fileprobe.h"
#include "ui/hoverhelper.h"
#include "ui/localnetworkaccess.h"
#include "ui/panestepfinder.h"
#include "ui/quickimageprovider.h"
#include "ui/sharedrefsregistration.h"
#include "ui/textfieldpaste.h"
#include "ui/urllistmodel.h"

#include "common/logger.h"
#include "common/platform/copydatachannel.h"
#include "common/platform/desktopnotification.h"
#include "common/platform/terminationwatcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>
#include <QVersionNumber>
#include <QtQml>

namespace {

constexpr quint64 COPYDATA_SHOW_WND = 1000;
constexpr quint32 kShowChannelMaxPayload = 4096;
constexpr int kSecondStageHotkeyDelayMs = 0;
constexpr int kMonitorStartMs = 500;
constexpr int kUpdateCheckMs = 30000;
// Notices waiting for the tray icon look again every 100 ms: for the icon to show and be taken
// in by the tray at most 5 s, for a tray to come up at all at most 60 s.
constexpr int kBalloonWaitStepMs = 100;
constexpr qint64 kIconWaitMs = 5000;
constexpr qint64 kTrayWaitMs = 60000;
const char* const kUri = "KX.API";

IniHelper* ini()
{
    return nestrelApp()->ini();
}

// Hands QML an object the program owns, so the engine never deletes it.
template<typename T> void registerOwned(const char* name, std::function<QObject*()> get)
{
    qmlRegisterSingletonType<T>(kUri, 1, 0, name, [get](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* obj = get();
        QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
        return obj;
    });
}

// The main window lets a close through only while quitting (QuickAppWindow hides it otherwise);
// then it goes, and with it the event loop.
class MainWndCloseFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && nestrelApp()->isQuitting()) {
            qDebug() << "[main]"
                     << "main wnd closing";
            watched->deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

// A sub-window lives until it is closed; the next request builds it afresh.
class SubWndCloseFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            auto* wnd = static_cast<QQuickWindow*>(watched);
            wnd->releaseResources();
            wnd->deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

CMain::CMain(QObject* parent)
    : QObject(parent)
{
    qDebug() << "[main]" << this;
}

CMain::~CMain()
{
    qDebug() << "[main]"
             << "~" << this;
    m_keyPause.setShortcut({});
    m_keyPin.setShortcut({});
    m_keyMain.setShortcut({});
}

bool CMain::init()
{
    QElapsedTimer timer;
    timer.start();
    m_engine = new QQmlApplicationEngine(this);
    // Every text field of every window pastes without waiting on another program.
    new TextFieldPaste(this);
    // Before the clipboard store opens: what it has to tell the user at start-up (a replaced or
    // unusable database) is worded in the user's language.
    updateI18n(ini()->getIniStr(ini()->lang()));
    initEngine(m_engine);
    if (const QString error = m_cbMgr->startupError(); !error.isEmpty()) {
        showStartupError(error);
        return false;
    }
    qDebug() << "[main]"
             << "initEngine" << timer.restart();

    updateTheme(ini()->isDark());

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        qDebug() << "[main]"
                 << "app aboutToQuit, hide tray";
        m_tray.hide();
    });
    connect(m_engine, &QQmlApplicationEngine::objectCreated, this, &CMain::onMainWndCreated);
    connect(m_engine, &QQmlApplicationEngine::objectCreationFailed, this,
            [](const QUrl& url) { qWarning() << NESTREL_LOC << url; });

    // A second start asks, over the per-user channel, to bring the window up.
    m_showChannel = new platform::CopyDataChannel(this);
    // The show request carries no payload.
    m_showChannel->setMaxPayload(kShowChannelMaxPayload);
    m_showChannel->setHandler([](quint64 dwData, const QByteArray&) {
        if (dwData != COPYDATA_SHOW_WND)
            return 0;
        qDebug() << "WM_COPYDATA" << dwData;
        Q_EMIT QmlHelper::Instance()->sigShowWnd(false);
        return 1;
    });
    if (!m_showChannel->listen(QGuiApplication::applicationDisplayName()))
        qWarning() << NESTREL_LOC << "single-instance channel not available";
    // Log-out, kill and Ctrl+C quit in order, like the tray's "Quit".
    m_termination = new platform::TerminationWatcher(this);
    connect(m_termination, &platform::TerminationWatcher::terminationRequested, this,
            [](int signo) {
                qDebug() << "[main]"
                         << "termination signal" << signo;
                Q_EMIT QmlHelper::Instance()->sigQuitApp();
            });

    m_engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    qDebug() << "[main]"
             << "load main window" << timer.elapsed();
    return true;
}

void CMain::showStartupError(const QString& text)
{
    qWarning() << NESTREL_LOC << "cannot start:" << text;
    // Without a screen nobody could close the box.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    text + QStringLiteral("\n\n")
                        + QCoreApplication::translate("Global", "Nestrel will now quit."),
                    QMessageBox::Ok);
    box.exec();
}

void CMain::initEngine(QQmlEngine* engine)
{
    auto* constants = new Constants(engine);
    registerOwned<Constants>("Constants", [constants] { return constants; });
    m_cbMgr = new ClipboardManager(qApp);
    registerOwned<ClipboardManager>("CBMgr", [this] { return m_cbMgr; });
    registerOwned<ProxyModel>("ModelMain", [this] { return m_cbMgr->proxyMain(); });
    registerOwned<ProxyModel>("ModelPin", [this] { return m_cbMgr->proxyPin(); });
    registerOwned<PagedClipboardModel>("PagedModelMain", [this] { return m_cbMgr->pagedMain(); });
    registerOwned<PagedPinModel>("PagedModelPin", [this] { return m_cbMgr->pagedPin(); });
    registerOwned<IniHelper>("IniUtil", [] { return ini(); });
    registerOwned<QmlHelper>("Utils", [] { return QmlHelper::Instance(); });
    initEngineUi(engine);
    registerOwned<AppUpdater>("AppUpdater", [] { return NestrelApp::getUpdater(); });
    registerSharedRefs(ini(), QmlHelper::Instance());
    QuickAppWindow::registerQmlType();
}

// The objects the list views use: drag-out, hover preview (only when on at start), the image
// providers, and network access that never leaves the machine.
void CMain::initEngineUi(QQmlEngine* engine)
{
    engine->setNetworkAccessManagerFactory(new LocalNetworkAccessFactory);
    auto* dragger = new DragHelper(engine);
    registerOwned<DragHelper>("Dragger", [dragger] { return dragger; });
    if (ini()->getIniBl(ini()->preview_by_hover()) != 0) {
        auto* hoverer = new HoverHelper(engine);
        registerOwned<HoverHelper>("Hoverer", [hoverer] { return hoverer; });
    } else {
        qDebug() << "[main]"
                 << "preview by hover: false";
    }
    engine->addImageProvider(QStringLiteral("img"), new QuickImageProvider(m_cbMgr->dbFileName()));
    engine->addImageProvider(QStringLiteral("ico"), new QuickIconProvider);
    qmlRegisterType<UrlListModel>(kUri, 1, 0, "UrlListModel");
    qmlRegisterType<UrlFileInfo>(kUri, 1, 0, "UrlFileInfo");
    qmlRegisterType<PaneStepFinder>(kUri, 1, 0, "PaneStepFinder");
}

void CMain::onMainWndCreated(QObject* obj, const QUrl& url)
{
    Q_UNUSED(url)
    if (auto* wnd = qobject_cast<QQuickWindow*>(obj)) {
        m_mainWnd = wnd;
        wnd->installEventFilter(new MainWndCloseFilter(wnd));
        connect(wnd, &QObject::destroyed, qApp, &QCoreApplication::quit);
    }
    qDebug() << "[main]"
             << "main wnd created" << obj;
    QTimer::singleShot(kSecondStageHotkeyDelayMs, this, &CMain::initAfterMainWnd);
}

void CMain::initAfterMainWnd()
{
    QmlHelper* utils = QmlHelper::Instance();
    connect(utils, &QmlHelper::sigWndVisibleChanged, this, &CMain::onWndVisibleChanged);
    connect(utils, &QmlHelper::sigShowSubWnd, this, &CMain::onShowSubWnd);
    connect(utils, &QmlHelper::sigUpdateAppTheme, this, &CMain::updateTheme);
    connect(utils, &QmlHelper::sigUpdateTrayIcon, this, &CMain::updateTrayIcon);
    connect(utils, &QmlHelper::sigShowTrayText, this, &CMain::showTrayMsg);
    connect(utils, &QmlHelper::sigRestart, this, &CMain::onRestart);
    connect(utils, &QmlHelper::sigQuitApp, this, &CMain::onQuitApp);
    connect(utils, &QmlHelper::sigUpdateGShortcutEnable, this, [this](bool enable) {
        if (enable) {
            registerHotkeys(false);
        } else {
            m_keyMain.setShortcut({});
            m_keyPin.setShortcut({});
            m_keyPause.setShortcut({});
        }
    });

    registerHotkeys(true);
    // Queued: a hotkey read in the same batch of X events as the window's focus-in acts after
    // Qt has applied it, so the window that has the focus hides instead of being raised again.
    connect(
        &m_keyMain, &QxtGlobalShortcut::activated, this,
        [] { Q_EMIT QmlHelper::Instance()->sigShowWnd(true); }, Qt::QueuedConnection);
    connect(
        &m_keyPin, &QxtGlobalShortcut::activated, this,
        [] { Q_EMIT QmlHelper::Instance()->sigShowWndPin(true); }, Qt::QueuedConnection);
    connect(&m_keyPause, &QxtGlobalShortcut::activated, this, &CMain::togglePause,
            Qt::QueuedConnection);

    if (auto* updater = qobject_cast<AppUpdater*>(NestrelApp::getUpdater()))
        connect(updater, &AppUpdater::sigFoundUpdates, this, &CMain::onUpdateFound);

    checkVersion();
    if (isPortable() && !checkPortableWritable()) {
        showBalloon(QStringLiteral("Nestrel"),
                    QCoreApplication::translate(
                        "Global", "Portable mode requires write access to the Nestrel folder."),
                    10000);
    }
    if (ini()->getIniBl(ini()->autoupdate()) != 0) {
        int checkMs = kUpdateCheckMs;
#ifdef NESTREL_TEST_HOOKS
        // Test hook: end-to-end tests run the silent check sooner.
        bool checkSet = false;
        const int testCheckMs
            = qEnvironmentVariableIntValue("NESTREL_TEST_UPDATE_CHECK_MS", &checkSet);
        if (checkSet)
            checkMs = testCheckMs;
#endif
        QTimer::singleShot(checkMs, this, [] {
            if (!AppUpdater::isUpdateChecked())
                qobject_cast<AppUpdater*>(NestrelApp::getUpdater())->checkSilently();
        });
    }
    QTimer::singleShot(kMonitorStartMs, this, [this] {
        if (m_cbMgr)
            m_cbMgr->setPaused(false);
    });

#ifdef NESTREL_TEST_HOOKS
    // Test hook: lets end-to-end tests ask for a restart while no window offers one.
    bool ok = false;
    const int restartMs = qEnvironmentVariableIntValue("NESTREL_TEST_RESTART_MS", &ok);
    qunsetenv("NESTREL_TEST_RESTART_MS"); // not for the restarted instance
    if (ok)
        QTimer::singleShot(restartMs, this, [] { Q_EMIT QmlHelper::Instance()->sigRestart(); });
#endif
    qDebug() << "[main]"
             << "ready";
}

void CMain::registerHotkeys(bool log)
{
    const struct
    {
        QxtGlobalShortcut* key;
        QString setting;
        const char* label;
    } hotkeys[] = {{&m_keyMain, ini()->key_show_clip(), "global shortcut main"},
                   {&m_keyPin, ini()->key_show_pin(), "global shortcut pin"},
                   {&m_keyPause, ini()->key_pause_monitor(), "global shortcut pause"}};
    for (const auto& hotkey : hotkeys) {
        const QKeySequence seq(ini()->getIniStr(hotkey.setting), QKeySequence::NativeText);
        const bool ok = hotkey.key->setShortcut(seq);
        if (log) {
            qDebug() << "[main]" << hotkey.label
                     << hotkey.key->shortcut().toString(QKeySequence::PortableText) << ok;
        }
    }
}

void CMain::togglePause()
{
    if (!m_cbMgr)
        return;
    const bool paused = m_cbMgr->isPaused();
    qDebug() << "[main]"
             << "app pause status" << paused << "to" << !paused;
    m_cbMgr->setPaused(!paused);
}

void CMain::checkVersion()
{
    const QVersionNumber stored = QVersionNumber::fromString(ini()->getIniStr(ini()->ver_num()));
    const QVersionNumber running
        = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    qDebug() << "[main]"
             << "checkVersion" << stored << running;
    if (stored.segmentCount() == 0) {
        qDebug() << "[main]"
                 << "---------first startup------------";
        showBalloon(QGuiApplication::applicationDisplayName(),
                    QCoreApplication::translate("Global", "Application started."), 30000);
    } else if (stored == running) {
        return;
    } else if (stored < running) {
        qDebug() << "+++++++++++++++++++++++++++++++++++++"
                 << "first run after update";
        showBalloon(
            QGuiApplication::applicationDisplayName() + QLatin1Char(' ')
                + QCoreApplication::applicationVersion(),
            QCoreApplication::translate("Global", "Like Nestrel? Please share with your friends."),
            10000);
    }
    ini()->setIni(ini()->ver_num(), QCoreApplication::applicationVersion());
}

void CMain::updateTheme(bool dark)
{
    qDebug() << "[main]"
             << "updateTheme" << dark;
    QFile css(dark ? QStringLiteral("://dark.css") : QStringLiteral("://def.css"));
    if (css.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString sheet = QString::fromUtf8(css.readAll());
        css.close();
        qApp->setStyleSheet(sheet);
    }
    m_tray.updateIcon();
}

void CMain::updateI18n(const QString& lang)
{
    const QList<QTranslator*> current = qApp->findChildren<QTranslator*>();
    qDebug() << "[main]"
             << "update i18n" << lang << current;
    if (!current.isEmpty()) {
        qDebug() << "[main]"
                 << "rm cur i18n" << QCoreApplication::removeTranslator(current.first()) << current;
        qDeleteAll(current);
    }
    if (!lang.isEmpty() && lang != ini()->i18n_en()) {
        auto* translator = new QTranslator(qApp);
        const QString file
            = QCoreApplication::applicationDirPath() + QStringLiteral("/i18n/") + lang + ".qm";
        if (!translator->load(file)) {
            qWarning() << NESTREL_LOC << "load translator failed." << file;
            translator->deleteLater();
            return;
        }
        if (!QCoreApplication::installTranslator(translator)) {
            translator->deleteLater();
            qWarning() << NESTREL_LOC << "install translator failed." << file;
            return;
        }
    }
    m_engine->retranslate();
    for (QQmlEngine* engine : qApp->findChildren<QQmlEngine*>())
        engine->retranslate();
}

void CMain::updateTrayIcon(bool visible)
{
    qDebug() << "[main]"
             << "updateTrayIcon" << visible;
    m_tray.setVisible(visible);
}

void CMain::showTrayMsg(QString msg)
{
    showBalloon(QStringLiteral("Nestrel"), msg, 10000);
}

void CMain::showBalloon(const QString& title, const QString& text, int ms)
{
    // Every notice reaches the log, whether or not the desktop can show it. Notices are the
    // program's own texts (with file paths at most), never clipboard content.
    qDebug() << "[main]"
             << "notice:" << title << text;
    m_pendingBalloons.append({title, text, ms});
    showPendingBalloons();
}

void CMain::showPendingBalloons()
{
    if (m_pendingBalloons.isEmpty()) {
        m_balloonWait.stop();
        return;
    }
    const bool trayUp = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayUp) {
        m_trayWait.invalidate();
        // Qt makes the icon's window from the event loop, a moment after the tray comes up, and
        // drops a message shown before then (the icon has no geometry yet); until the tray has
        // taken the window in it stands in the screen's corner, where a message shown at it
        // would be too: the notices wait for both, within a bound. (An icon the desktop draws
        // itself has no geometry; the desktop places its messages.)
        if (!m_iconWait.isValid())
            m_iconWait.start();
        const QRect icon = m_tray.geometry();
        const bool placed = m_tray.isDrawnByHost()
            || (icon.isValid() && (!icon.topLeft().isNull() || m_iconWait.hasExpired(kIconWaitMs)));
        if (m_tray.isVisible() && placed) {
            m_balloonWait.stop();
            m_iconWait.invalidate();
            qDebug() << "[main]"
                     << "notices shown at the tray icon:" << m_pendingBalloons.size();
            for (const Balloon& balloon : std::as_const(m_pendingBalloons))
                m_tray.showMessage(balloon.title, balloon.text, QSystemTrayIcon::Information,
                                   balloon.ms);
            m_pendingBalloons.clear();
            return;
        }
        if (!m_iconWait.hasExpired(kIconWaitMs)) {
            waitForTray();
            return;
        }
        // The icon stays hidden (no tray icon wanted).
    }
    m_iconWait.invalidate();
    if (!m_noNotificationService) {
        m_balloonWait.stop();
        const QList<Balloon> handed = std::exchange(m_pendingBalloons, {});
        for (const Balloon& balloon : handed) {
            platform::showDesktopNotification(
                QGuiApplication::applicationDisplayName(), balloon.title, balloon.text, balloon.ms,
                this, [this, balloon](bool shown) {
                    qDebug() << "[main]"
                             << "notice handed to the notification service:" << shown;
                    if (shown)
                        return;
                    m_noNotificationService = true;
                    m_pendingBalloons.append(balloon);
                    showPendingBalloons();
                });
        }
        return;
    }
    // Neither a tray nor a notification service. A tray may still come up (the panel starts
    // after the program at log-in): the notices wait for it, within a bound.
    if (!trayUp) {
        if (!m_trayWait.isValid())
            m_trayWait.start();
        if (!m_trayWait.hasExpired(kTrayWaitMs)) {
            waitForTray();
            return;
        }
    }
    qDebug() << "[main]"
             << "no tray and no notification service, notices only in the log:"
             << m_pendingBalloons.size();
    m_pendingBalloons.clear();
    m_trayWait.invalidate();
    m_balloonWait.stop();
}

void CMain::waitForTray()
{
    if (!m_balloonWait.isActive())
        m_balloonWait.start(kBalloonWaitStepMs, this);
}

void CMain::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_balloonWait.timerId())
        return QObject::timerEvent(event);
    showPendingBalloons();
}

void CMain::onShowSubWnd(const QString& qml_url, const QString& title, const QString& key)
{
    showSubWnd(qml_url, title, key, true);
}

void CMain::onUpdateFound()
{
    showSubWnd(QStringLiteral("qrc:/UpdateWnd.qml"),
               QCoreApplication::translate("UpdateWnd", "Software update"),
               QStringLiteral("Update"), false);
}

void CMain::showSubWnd(const QString& qml_url, const QString& title, const QString& key,
                       bool activate)
{
    if (key.isEmpty()) {
        qWarning() << NESTREL_LOC << qml_url << title;
        return;
    }
    for (QWindow* wnd : QGuiApplication::allWindows()) {
        if (wnd->property("PROPERTY_KEY").toString() == key) {
            if (!activate)
                return;
            qDebug() << "[main]"
                     << "raise sub wnd" << key;
            wnd->raise();
            wnd->requestActivate();
            return;
        }
    }
    auto* component = new QQmlComponent(m_engine, QUrl(qml_url), m_engine);
    // The window shows itself as it completes: what it is told must come before.
    QObject* obj = component->beginCreate(m_engine->rootContext());
    if (!obj) {
        qWarning() << NESTREL_LOC << qml_url << title << component->errorString();
        return;
    }
    if (!activate) {
        qDebug() << "[main]"
                 << "subwnd opened without the focus" << key;
        // The X11 platform then maps it with a user time of 0, which window managers read as
        // "do not focus".
        obj->setProperty("_q_showWithoutActivating", true);
        QQmlProperty::write(obj, QStringLiteral("activate_on_open"), false);
    }
    component->completeCreate();
    auto* wnd = qobject_cast<QQuickWindow*>(obj);
    if (!wnd) {
        qWarning() << NESTREL_LOC << obj << component->errorString();
        return;
    }
    wnd->setTitle(title);
    wnd->setProperty("PROPERTY_KEY", key);
    qDebug() << "[main]"
             << "subwnd created" << key;
    connect(wnd, &QObject::destroyed, component, [component, key] {
        qDebug() << "[main]"
                 << "subwnd destroyed" << key;
        component->deleteLater();
    });
    wnd->installEventFilter(new SubWndCloseFilter(wnd));
}

void CMain::onWndVisibleChanged(bool is_visible, QObject* obj)
{
    if (is_visible)
        return;
    QQmlEngine* engine = qmlEngine(obj);
    if (!engine) {
        qWarning() << NESTREL_LOC << obj;
        return;
    }
    engine->trimComponentCache();
    m_engine->collectGarbage();
    if (m_cbMgr && m_cbMgr->sourceModel() && m_cbMgr->sourceModel()->needsReload())
        m_cbMgr->sourceModel()->reload();
    QmlHelper::Instance()->cleanOcellusFiles();
}

void CMain::onQuitApp()
{
    qDebug() << "[main]"
             << "onSigQuitApp";
    // What a copy back, a drag or the pane still makes goes to nobody now.
    DisposableWork::abandon();
    // An open sub-window is closed first, as by its close button: the settings window puts its
    // live previews back before the main window stores what it shows.
    for (QWindow* wnd : QGuiApplication::allWindows()) {
        if (wnd->isVisible() && !wnd->property("PROPERTY_KEY").toString().isEmpty())
            wnd->close();
    }
    Q_EMIT QmlHelper::Instance()->sigHideWnd();
    nestrelApp()->setQuitting();
    Q_EMIT QmlHelper::Instance()->sigCloseWnd();
    // A window that was never shown gets no close event; it must still go for the loop to end.
    // Without a window (its QML failed to load) nothing else would end the loop.
    if (m_mainWnd)
        m_mainWnd->deleteLater();
    else
        QCoreApplication::quit();
}

void CMain::onRestart()
{
    nestrelApp()->setNeedRestart(true);
    Q_EMIT QmlHelper::Instance()->sigQuitApp();
}
