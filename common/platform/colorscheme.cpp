/*
 * Decides whether the desktop wants a dark look. It asks the settings portal over the session bus
 * first, and runs gsettings only when the portal's answer does not settle it. Both queries block
 * the calling thread, but every wait has its own timeout, so a hung service delays the answer
 * instead of stalling it.
 */
#include "common/platform/colorscheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

namespace platform {
namespace {

constexpr int kPortalTimeoutMs = 1000;
constexpr int kGsettingsTimeoutMs = 1000;

// Read() returns the value in a variant; older portals wrap it in a second one.
QVariant unwrap(QVariant value)
{
    // Removes at most three nested QDBusVariant layers, and a value that is not a QDBusVariant
    // passes through unchanged, so both plain and doubly wrapped replies reach toUInt as a number.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

int portalColorScheme(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Qt turns a missing portal or a timeout into an error reply, which fails the type check below
    // and gives -1.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    bool ok = false;
    const uint scheme = unwrap(reply.arguments().constFirst()).toUInt(&ok);
    // A value that is not a number, or lies outside 0..2 (for example 5), reads as -1, so the
    // caller falls back to gsettings just as it does when there is no portal.
    return ok && scheme <= 2 ? static_cast<int>(scheme) : -1;
}

bool gnomePrefersDark(int timeoutMs)
{
    QProcess gsettings;
    gsettings.setProcessChannelMode(QProcess::SeparateChannels);
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                     QStringLiteral("color-scheme")},
                    QIODevice::ReadOnly);
    if (!gsettings.waitForStarted(timeoutMs))
        return false;
    // A gsettings still running after the wait is killed and given one more bounded wait to exit,
    // and the answer then counts as light.
    if (!gsettings.waitForFinished(timeoutMs)) {
        gsettings.kill();
        gsettings.waitForFinished(timeoutMs);
        return false;
    }
    if (gsettings.exitStatus() != QProcess::NormalExit || gsettings.exitCode() != 0)
        return false;
    // gsettings prints the value in GVariant text form, so the comparison includes the single
    // quotes, and 'default' or 'prefer-light' read as false.
    return gsettings.readAllStandardOutput().trimmed() == "'prefer-dark'";
}

bool prefersDarkColorScheme()
{
    switch (portalColorScheme(kPortalTimeoutMs)) {
    case 1:
        return true;
    case 2: // an explicit light choice outranks a stale GNOME key (other desktops)
        return false;
    default:
        // Both 0 (no preference) and -1 (no portal answer) defer to gsettings.
        return gnomePrefersDark(kGsettingsTimeoutMs);
    }
}

} // namespace platform
