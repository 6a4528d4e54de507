/*
 * Sends one Notify call on the session bus asynchronously and reports the outcome through done on
 * context's event loop. The pending-call watcher has context as its parent, and its finished
 * connection has context as the receiver, so both go away with context.
 */
#include "common/platform/desktopnotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace platform {

void showDesktopNotification(const QString& appName, const QString& title, const QString& body,
                             int expireMs, QObject* context, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Even without a bus, done is queued instead of being called at once, so callers see the
        // same asynchronous order either way.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, id to replace (none), icon, summary, body, actions, hints, expiry
    call << appName << uint(0) << QString() << title << body << QStringList() << QVariantMap()
         << qint32(expireMs);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, NotifyTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         // deleteLater is used because the watcher is still emitting finished.
                         w->deleteLater();
                         if (reply.isError())
                             qDebug() << "[notice]"
                                      << "notification service:" << reply.error().name();
                         // done gets only success or failure, and the notification id in the reply
                         // is not used.
                         done(!reply.isError());
                     });
}

} // namespace platform
