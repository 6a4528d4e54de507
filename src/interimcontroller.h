#pragma once

#include <QObject>
#include <QPointer>

class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;

namespace platform {
class CopyDataChannel;
class TerminationWatcher;
} // namespace platform

// Stands in for the main controller until it exists: loads the main window, answers the
// single-instance show request, and quits in order (hide, quitting flag, close).
class InterimController : public QObject
{
    Q_OBJECT
public:
    explicit InterimController(QObject* parent = nullptr);
    ~InterimController() override;

    void init();
    void showWnd();
    void quitApp();
    void restartApp();
    void showTrayText(const QString& title, const QString& text);

private:
    QQmlApplicationEngine* m_engine = nullptr;
    QPointer<QQuickWindow> m_mainWnd;
    platform::CopyDataChannel* m_channel = nullptr;
    platform::TerminationWatcher* m_termination = nullptr;
    QSystemTrayIcon* m_trayForMessages = nullptr;
};
