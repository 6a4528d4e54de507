/*
 * Loads the QML main window, keeps it running behind a close by hiding it instead, and sends every
 * way out (settings reset, termination signal, test timer) through quitApp. quitApp sets the
 * application's quitting flag before closing, so the close filter lets the window go. A second
 * start reaches showWnd over the copy-data channel. restartApp marks a restart and then quits the
 * same way, and tray messages use an icon made on first use.
 */
#include "interimcontroller.h"

#include "inihelper.h"
#include "nestrelapp.h"

#include "common/logger.h"
#include "common/platform/copydatachannel.h"
#include "common/platform/terminationwatcher.h"

#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Code a second start sends to ask for the window; the handler answers 1 for it and 0 for any
// other code.
constexpr quint32 COPYDATA_SHOW_WND = 1000;

// Closing the main window only hides it, unless the program is quitting.
class HideOnClose : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Without an application object, or once it is quitting, the close passes through;
        // otherwise it is ignored and the window only hidden.
        if (event->type() == QEvent::Close && !(nestrelApp() && nestrelApp()->isQuitting())) {
            event->ignore();
            static_cast<QWindow*>(watched)->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

InterimController::InterimController(QObject* parent)
    : QObject(parent)
{ }

InterimController::~InterimController()
{
    delete m_engine;
    qDebug() << "[main]"
             << "~";
}

void InterimController::init()
{
    m_engine = new QQmlApplicationEngine;
    m_engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (!m_engine->rootObjects().isEmpty())
        m_mainWnd = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
    if (!m_mainWnd) {
        qWarning() << NESTREL_LOC << "main window not loaded";
        // The exit is queued with code -1 so it takes effect once the event loop runs.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(-1); });
        return;
    }
    m_mainWnd->installEventFilter(new HideOnClose(m_mainWnd));
    qDebug() << "[main]"
             << "main wnd created" << m_mainWnd;
    // Losing the window for good ends the application.
    connect(m_mainWnd, &QObject::destroyed, qApp, &QCoreApplication::quit);

    // A second start asks us, over the per-user channel, to show the window.
    m_channel = new platform::CopyDataChannel(this);
    m_channel->setHandler([this](quint64 dwData, const QByteArray&) {
        if (dwData != COPYDATA_SHOW_WND)
            return 0;
        showWnd();
        return 1;
    });
    if (!m_channel->listen(QStringLiteral("Nestrel")))
        qWarning() << NESTREL_LOC << "single-instance channel not available";

    // The settings reset asks for a quit; the "restart" property it set brings us back.
    if (NestrelApp* app = nestrelApp())
        connect(app->ini(), &IniHelper::quitRequested, this, &InterimController::quitApp);

    m_termination = new platform::TerminationWatcher(this);
    connect(m_termination, &platform::TerminationWatcher::terminationRequested, this,
            [this](int signo) {
                qDebug() << "[main]"
                         << "termination signal" << signo;
                quitApp();
            });

    qDebug() << "[main]"
             << "ready";

    // Test hook, gone with this class: ask for a restart after the given delay.
    bool ok = false;
    // ok stays false when the variable is unset or not a number, so no timer is started.
    const int restartMs = qEnvironmentVariableIntValue("NESTREL_TEST_RESTART_MS", &ok);
    qunsetenv("NESTREL_TEST_RESTART_MS"); // not for the restarted instance
    if (ok)
        QTimer::singleShot(restartMs, this, &InterimController::restartApp);
}

void InterimController::showWnd()
{
    if (!m_mainWnd)
        return;
    qDebug() << "[main]"
             << "show window";
    m_mainWnd->show();
    m_mainWnd->raise();
    m_mainWnd->requestActivate();
}

void InterimController::quitApp()
{
    if (NestrelApp* app = nestrelApp())
        app->setQuitting();
    // The quitting flag is set first, or HideOnClose would turn this close into a hide.
    if (m_mainWnd) {
        m_mainWnd->hide();
        m_mainWnd->close();
    }
    // Queued so the hide and close are handled before the event loop ends.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void InterimController::restartApp()
{
    if (NestrelApp* app = nestrelApp())
        app->setNeedRestart(true);
    quitApp();
}

void InterimController::showTrayText(const QString& title, const QString& text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qDebug() << "[main]"
                 << "no tray for message" << title;
        return;
    }
    // Created once and kept for later messages.
    if (!m_trayForMessages) {
        m_trayForMessages = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        m_trayForMessages->show();
    }
    m_trayForMessages->showMessage(title, text);
}
