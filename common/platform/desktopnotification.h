#pragma once

#include <QString>

#include <functional>

class QObject;

namespace platform {

// Shows a notice through the desktop's notification service (org.freedesktop.Notifications
// .Notify on the session bus) without waiting on the calling thread. done(true) once the service
// has taken it; done(false) when there is no session bus or no such service, or it did not answer
// within NotifyTimeoutMs. done runs in context's thread, and not at all once context is gone.
constexpr int NotifyTimeoutMs = 3000;
void showDesktopNotification(const QString& appName, const QString& title, const QString& body,
                             int expireMs, QObject* context, std::function<void(bool)> done);

} // namespace platform
