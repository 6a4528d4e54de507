/*
 * Lets the QML engine load only local addresses: file URLs without a host or with localhost, and
 * qrc and data URLs. Any other request is logged and answered by a reply that never connects and
 * fails as access denied. The factory gives each engine that asks one such manager.
 */
#include "localnetworkaccess.h"

#include "common/logger.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// A reply that fails as "access denied" on the next event-loop turn, as real replies do.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                 QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        // Opened so that reads reach readData, which ends each one at once with -1.
        QNetworkReply::open(QIODevice::ReadOnly);
        // The address came with copied content: it stays out of messages.
        setError(ContentAccessDenied, QStringLiteral("Remote content is not loaded"));
        // The reply is finished as soon as it is made, but its signals wait for the event loop, so
        // a caller that connects after createRequest returns still gets them.
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(ContentAccessDenied);
            Q_EMIT finished();
        });
    }

    // There is no transfer to stop.
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

} // namespace

bool LocalNetworkAccessManager::isLocal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file")
        return url.host().isEmpty() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0;
    return scheme == u"qrc" || scheme == u"data";
}

QNetworkReply* LocalNetworkAccessManager::createRequest(Operation op,
                                                        const QNetworkRequest& request,
                                                        QIODevice* outgoingData)
{
    if (isLocal(request.url()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // Only the refusal is logged, through urlForLog; the request is never sent.
    qDebug().noquote() << "[main]"
                       << "refused remote request" << urlForLog(request.url());
    return new RefusedReply(op, request, this);
}

QNetworkAccessManager* LocalNetworkAccessFactory::create(QObject* parent)
{
    return new LocalNetworkAccessManager(parent);
}
