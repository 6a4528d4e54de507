#include "common/platform/filemanager.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace platform {
namespace {

constexpr int kShowItemsTimeoutMs = 2000;

bool openFirstFolder(const QList<QUrl>& urls)
{
    const QString folder = QFileInfo(urls.constFirst().toLocalFile()).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// done(shown) on the next turn of context's event loop, as an answer from the bus would come.
void reportLater(QObject* context, std::function<void(bool)> done, bool shown)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done), shown] { done(shown); }, Qt::QueuedConnection);
}

} // namespace

void showItemsInFileManager(const QList<QUrl>& urls, QObject* context,
                            std::function<void(bool shown)> done)
{
    QStringList uris;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            break;
        uris
            << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    if (uris.isEmpty() || uris.size() != urls.size()) {
        reportLater(context, std::move(done), false);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportLater(context, std::move(done), openFirstFolder(urls));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // A file manager that is slow or hung must not hold the caller's thread: the answer comes
    // through the event loop, and the bus gives up on it after the bound.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, urls, done = std::move(done)] {
                         watcher->deleteLater();
                         if (!watcher->isError()) {
                             done(true);
                             return;
                         }
                         // Neither running nor activatable: there is no file manager on the bus.
                         if (watcher->error().type() == QDBusError::ServiceUnknown) {
                             done(openFirstFolder(urls));
                             return;
                         }
                         done(false);
                     });
}

} // namespace platform
