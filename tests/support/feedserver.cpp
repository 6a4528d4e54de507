/*
 * Serves canned HTTP answers on a loopback port. answer and set map each request path to a Route,
 * and onNewConnection tracks every accepted socket. onRead gathers each socket's bytes until the
 * headers end, counts the hit, then replies, stalls, trickles or aborts. The free functions build
 * appcast RSS feeds from an enclosure and a release-notes link element.
 */
#include "feedserver.h"

#include <QTcpSocket>
#include <QTimer>

FeedServer::FeedServer()
{
    connect(this, &QTcpServer::newConnection, this, &FeedServer::onNewConnection);
    // With no port given the system picks one; url reads it back through serverPort.
    listen(QHostAddress::LocalHost);
}

void FeedServer::answer(const QString& path, const QByteArray& body, int status)
{
    m_routes.insert(path, {Answer, status, body});
}

void FeedServer::set(const QString& path, Kind kind)
{
    m_routes.insert(path, {kind, 200, {}});
}

QString FeedServer::url(const QString& path) const
{
    return QString("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

int FeedServer::totalHits() const
{
    int n = 0;
    for (int h : m_hits)
        n += h;
    return n;
}

void FeedServer::dropAll()
{
    for (const QPointer<QTcpSocket>& socket : qAsConst(m_open)) {
        if (socket)
            socket->abort();
    }
}

void FeedServer::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        m_open.append(socket);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
    }
}

void FeedServer::onRead(QTcpSocket* socket)
{
    // A request may arrive in several pieces, so each socket has its own buffer. Only the headers
    // are awaited; any body is ignored.
    QByteArray& request = m_pending[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n"))
        return;
    // The second space-separated word of the request line is the path, e.g. "GET /feed.xml
    // HTTP/1.1" gives "/feed.xml". A query string stays part of it, so a route must match it
    // exactly.
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    m_pending.remove(socket);
    ++m_hits[path];

    // Unknown paths get a 404 with a short body.
    const Route route = m_routes.value(path, {Answer, 404, "not here"});
    switch (route.kind) {
    // No reply and the socket stays open: the client waits until it gives up or dropAll aborts it.
    case Stall:
        return;
    case Drop:
        socket->abort();
        return;
    case Trickle: {
        // Headers at once, then one byte now and then: the answer never completes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                      "Content-Length: 100000\r\n\r\n");
        // The timer is the socket's child, so it dies with the socket. At the default 50 ms per
        // byte, 100000 bytes would take about 83 minutes.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(m_trickleMs);
        return;
    }
    case Answer:
        break;
    }
    // Every status other than 200 gets the reason phrase "Failed".
    const QByteArray reason = route.status == 200 ? "OK" : "Failed";
    socket->write("HTTP/1.1 " + QByteArray::number(route.status) + " " + reason
                  + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                  + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n"
                  + route.body);
    // After Connection: close the socket is closed once the written bytes have gone out, ending
    // each answered exchange.
    socket->disconnectFromHost();
}

QByteArray appcast(const QString& enclosure, const QString& notesElement)
{
    return QString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<rss version=\"2.0\" "
                   "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                   "<channel><title>Nestrel</title>\n"
                   "<item><title>Nestrel</title>%1%2</item>\n"
                   "</channel></rss>\n")
        .arg(enclosure, notesElement)
        .toUtf8();
}

QString enclosure(const QString& version, const QString& link)
{
    return QString("<enclosure sparkle:version=\"%1\" url=\"%2\" length=\"1\" "
                   "type=\"application/octet-stream\"/>")
        .arg(version, link);
}

QString notesLink(const QString& link)
{
    return QString("<sparkle:releaseNotesLink>%1</sparkle:releaseNotesLink>").arg(link);
}

// The enclosure takes its download link from the default, kFeedDownloadLink.
QByteArray feed(const QString& version, const QString& notes)
{
    return appcast(enclosure(version), notesLink(notes));
}
