#include "common/platform/filemanager.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace platform {
namespace {

constexpr int kShowItemsTimeoutMs = 2000;

enum class ShowItemsResult { Shown, Failed, NoService };

ShowItemsResult callShowItems(const QStringList& uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return ShowItemsResult::NoService;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return ShowItemsResult::Shown;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    // Neither running nor activatable: there is no file manager on the bus.
    if (error == QDBusError::ServiceUnknown)
        return ShowItemsResult::NoService;
    return ShowItemsResult::Failed;
}

} // namespace

bool showItemsInFileManager(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    QStringList uris;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return false;
        uris
            << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    switch (callShowItems(uris)) {
    case ShowItemsResult::Shown:
        return true;
    case ShowItemsResult::Failed:
        return false;
    case ShowItemsResult::NoService:
        break;
    }
    const QString folder = QFileInfo(urls.constFirst().toLocalFile()).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace platform
