#pragma once

#include "qxtglobalshortcut.h"
#include "systrayicon.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

class ClipboardManager;
class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

namespace platform {
class CopyDataChannel;
class TerminationWatcher;
} // namespace platform

// The main controller: QML engine with the application's singletons, theme and language,
// global hotkeys, greetings, sub-windows, quit and restart.
class CMain : public QObject
{
    Q_OBJECT
public:
    explicit CMain(QObject* parent = nullptr);
    ~CMain() override;

    // False when the program cannot run (the clipboard database is unusable); the user has
    // been told why.
    bool init();
    void initAfterMainWnd();
    void checkVersion();
    void updateTheme(bool dark);
    void updateI18n(const QString& lang);
    void updateTrayIcon(bool visible);
    // Opens the sub-window of key, or raises and activates the open one: the user asked for it.
    void onShowSubWnd(const QString& qml_url, const QString& title, const QString& key);
    void onWndVisibleChanged(bool is_visible, QObject* obj);
    // The singletons, types and image providers of KX.API on engine (view tests use it too).
    void initEngine(QQmlEngine* engine);

public Q_SLOTS:
    void showTrayMsg(QString msg);

private:
    void initEngineUi(QQmlEngine* engine);
    void onMainWndCreated(QObject* obj, const QUrl& url);
    // activate false: opened by a background event, the window leaves the keyboard focus with
    // the program the user is typing in (and an open one is left as it is).
    void showSubWnd(const QString& qml_url, const QString& title, const QString& key,
                    bool activate);
    // An update found by a silent check opens the update window, unless it is open already
    // (then it shows the result itself).
    void onUpdateFound();
    void registerHotkeys(bool log);
    void togglePause();
    void onQuitApp();
    void onRestart();
    void showBalloon(const QString& title, const QString& text, int ms);
    static void showStartupError(const QString& text);
    // Notices go to the tray icon, else to the desktop's notification service, else wait for a
    // tray to come up.
    void showPendingBalloons();
    void waitForTray();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Balloon
    {
        QString title;
        QString text;
        int ms;
    };
    QList<Balloon> m_pendingBalloons;
    QBasicTimer m_balloonWait;
    // Since when the notices wait for the icon to be shown and placed, and for a tray.
    QElapsedTimer m_iconWait;
    QElapsedTimer m_trayWait;
    // The notification service failed once: no more notices go there.
    bool m_noNotificationService = false;

    SysTrayIcon m_tray;
    QxtGlobalShortcut m_keyMain;
    QxtGlobalShortcut m_keyPin;
    QxtGlobalShortcut m_keyPause;
    ClipboardManager* m_cbMgr = nullptr;
    QQmlApplicationEngine* m_engine = nullptr;
    QPointer<QQuickWindow> m_mainWnd;
    // The single-instance show request and session-end signals (no window messages here).
    platform::CopyDataChannel* m_showChannel = nullptr;
    platform::TerminationWatcher* m_termination = nullptr;
};
