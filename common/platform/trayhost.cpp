/*
 * Asks the session bus once per process whether a StatusNotifierItem host is registered, by
 * reading the watcher's IsStatusNotifierHostRegistered property; no bus, no watcher, an error
 * reply or an empty answer all count as no host.
 */
#include "common/platform/trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace platform {
namespace {

constexpr int kWatcherTimeoutMs = 1000;

bool askWatcher()
{
    const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << service << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks for at most one second; a watcher that does not answer in time gives an error reply,
    // and so false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kWatcherTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

bool isStatusNotifierHostRegistered()
{
    static const bool registered = askWatcher();
    return registered;
}

} // namespace platform
