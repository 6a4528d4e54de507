/*
 * Runs fake D-Bus services for tests, each on its own thread with its own named connection, plus a
 * private dbus-daemon for them to live on. BusFake builds its object on that thread, exports all
 * its slots, claims the service name, wakes the starter and then serves calls in an event loop
 * until destroyed. The file manager and notification fakes log each call into lists that are read
 * from other threads, all under one mutex, and tests get copies. PrivateSessionBus points
 * DBUS_SESSION_BUS_ADDRESS at its daemon, so session connections made afterwards reach it, and it
 * puts the old value back when destroyed.
 */
#include "busfakes.h"

#include "testenv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QMutexLocker>
#include <QTimer>

namespace {
// One mutex guards both call lists, because slots run on the fake threads while tests read the
// lists from their own.
QMutex g_callsMutex;
QList<ShowItemsCall> g_calls;
QList<NotifyCall> g_notifyCalls;

// call is the index the call got when it was logged; an index past the end is ignored.
void markAnswered(qsizetype call)
{
    QMutexLocker lock(&g_callsMutex);
    // The calls may have been cleared meanwhile.
    if (call < g_calls.size())
        g_calls[call].answered = true;
}
} // namespace

BusFake::BusFake(const QString& service, const QString& path, std::function<QObject*()> make)
    : m_service(service)
    , m_path(path)
    , m_make(std::move(make))
{ }

BusFake::~BusFake()
{
    // quit ends exec in run, and wait joins the thread, so the service is unregistered before the
    // members go away.
    quit();
    wait();
}

bool BusFake::startAndWait()
{
    start();
    // run releases exactly once, whether or not registration worked, so this never hangs and
    // m_registered is already set.
    m_ready.acquire();
    return m_registered;
}

void BusFake::run()
{
    // A separate connection per fake lets each one own its service name, and several fakes can run
    // at once.
    const QString name = QStringLiteral("fake-%1").arg(m_service);
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        // Made on this thread so its slots run in this thread's event loop; it is deleted once
        // unregistered, at the end of the block.
        std::unique_ptr<QObject> object(m_make());
        m_registered = bus.isConnected()
            && bus.registerObject(m_path, object.get(), QDBusConnection::ExportAllSlots)
            && bus.registerService(m_service);
        m_ready.release();
        // When registration fails, exec is skipped and the thread ends at once.
        if (m_registered)
            exec();
        bus.unregisterService(m_service);
        bus.unregisterObject(m_path);
    }
    QDBusConnection::disconnectFromBus(name);
}

QList<ShowItemsCall> FakeFileManager::calls()
{
    QMutexLocker lock(&g_callsMutex);
    return g_calls;
}

void FakeFileManager::clearCalls()
{
    QMutexLocker lock(&g_callsMutex);
    g_calls.clear();
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId)
{
    // The index is taken under the same lock as the append, so a delayed reply marks this very
    // entry.
    qsizetype at = 0;
    {
        QMutexLocker lock(&g_callsMutex);
        at = g_calls.size();
        g_calls.append({uris, startupId});
    }
    if (m_answer == FileManagerAnswer::Shows) {
        // The reply goes out as this returns.
        markAnswered(at);
        return;
    }
    // With a delayed reply no answer goes out automatically; Silent therefore never answers at
    // all.
    setDelayedReply(true);
    if (m_answer == FileManagerAnswer::Silent)
        return;
    const bool refuse
        = m_answer == FileManagerAnswer::Refuses || m_answer == FileManagerAnswer::RefusesLate;
    const QDBusMessage reply = refuse
        ? message().createErrorReply(QDBusError::Failed, QStringLiteral("cannot show"))
        : message().createReply();
    // Refuses answers on the next loop turn; RefusesLate and the late success both wait
    // kFileManagerLateMs.
    const int delayMs = m_answer == FileManagerAnswer::Refuses ? 0 : kFileManagerLateMs;
    QTimer::singleShot(delayMs, this, [bus = connection(), reply, at]() mutable {
        bus.send(reply);
        markAnswered(at);
    });
}

std::unique_ptr<BusFake> startFileManager(FileManagerAnswer answer)
{
    FakeFileManager::clearCalls();
    auto fake = std::make_unique<BusFake>(QStringLiteral("org.freedesktop.FileManager1"),
                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                          [answer] { return new FakeFileManager(answer); });
    // Null when the name could not be claimed.
    return fake->startAndWait() ? std::move(fake) : nullptr;
}

QList<NotifyCall> FakeNotifications::calls()
{
    QMutexLocker lock(&g_callsMutex);
    return g_notifyCalls;
}

uint FakeNotifications::Notify(const QString& appName, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList&, const QVariantMap&,
                               int expireTimeout)
{
    QMutexLocker lock(&g_callsMutex);
    g_notifyCalls.append({appName, summary, body, expireTimeout});
    // Returns the running count as the notification id, so the first call gets 1.
    return uint(g_notifyCalls.size());
}

std::unique_ptr<BusFake> startNotifications()
{
    {
        QMutexLocker lock(&g_callsMutex);
        g_notifyCalls.clear();
    }
    auto fake = std::make_unique<BusFake>(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          [] { return new FakeNotifications; });
    return fake->startAndWait() ? std::move(fake) : nullptr;
}

PrivateSessionBus::PrivateSessionBus(const QString& folder)
    : m_folder(folder)
{ }

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_hadSaved)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Allows 3 s for a clean exit before killing the daemon.
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
}

bool PrivateSessionBus::start()
{
    QDir().mkpath(m_folder);
    const QString config = m_folder + QStringLiteral("/bus.conf");
    // The bus listens on a socket inside the folder and lets anyone connect, own any name, send
    // anywhere and eavesdrop.
    const QByteArray text
        = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n"
          "  <type>session</type>\n"
          "  <listen>unix:path="
        + QFile::encodeName(m_folder)
        + "/bus</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow user=\"*\"/>\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
    if (!writeFile(config, text))
        return false;
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // --print-address makes the daemon write its address as the first line; after 5 s without data
    // the loop stops and an empty line makes start fail.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return false;
    // The old value is saved so that the destructor can restore it, or unset the variable if it
    // was not set before.
    m_hadSaved = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}
