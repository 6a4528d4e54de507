#pragma once

#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>

// A service on the session bus, served from a thread of its own: the code under test calls the
// bus blocking, so a fake served on the test's main thread might never answer.
class BusFake : public QThread
{
public:
    BusFake(const QString& service, const QString& path, std::function<QObject*()> make);
    ~BusFake() override;

    bool startAndWait();

protected:
    void run() override;

private:
    QString m_service, m_path;
    std::function<QObject*()> m_make;
    QSemaphore m_ready;
    bool m_registered = false;
};

struct ShowItemsCall
{
    QStringList uris;
    QString startupId;
    bool answered = false; // the reply went out
};

// How the fake file manager answers ShowItems: at once or after kFileManagerLateMs, by showing
// the files or with an error; or never (a file manager that hangs).
enum class FileManagerAnswer { Shows, Refuses, ShowsLate, RefusesLate, Silent };
constexpr int kFileManagerLateMs = 1500;

// org.freedesktop.FileManager1 that records every ShowItems call and answers it as told.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(FileManagerAnswer answer)
        : m_answer(answer)
    { }

    static QList<ShowItemsCall> calls();
    static void clearCalls();

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    FileManagerAnswer m_answer;
};

// The fake file manager on the session bus, or null when it could not register.
std::unique_ptr<BusFake> startFileManager(FileManagerAnswer answer = FileManagerAnswer::Shows);

struct NotifyCall
{
    QString appName;
    QString summary;
    QString body;
    int expireMs = 0;
};

// org.freedesktop.Notifications that records every Notify call.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static QList<NotifyCall> calls();

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
};

// The fake notification service on the session bus (its calls cleared), or null when it could
// not register.
std::unique_ptr<BusFake> startNotifications();

// A session bus of the test's own (dbus-daemon) that any local user may join, so a program run
// as another user (see MainWindowSession) reaches the fakes. start() points
// DBUS_SESSION_BUS_ADDRESS of this process, and so of its children, at it; call it before the
// process first uses the session bus.
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString& folder);
    ~PrivateSessionBus();

    bool start();
    QString address() const { return m_address; }

private:
    QString m_folder;
    QString m_address;
    QByteArray m_saved;
    bool m_hadSaved = false;
    QProcess m_daemon;
};
