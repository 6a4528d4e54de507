#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

// The QML engine's network access: program resources, local files and data URLs only. Rich text
// of a stored item must never fetch anything (an <img> or CSS url() would tell a server that the
// item was looked at), so every other request fails at once without a connection.
class LocalNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    static bool isLocal(const QUrl& url);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};

class LocalNetworkAccessFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager* create(QObject* parent) override;
};
