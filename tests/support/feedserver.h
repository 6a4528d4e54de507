#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The download link the test feeds announce.
inline constexpr char kFeedDownloadLink[]
    = "https://downloads.nestrel.example/nestrel/Nestrel-2.2.0.tar.gz";

// A loopback HTTP/1.1 server that answers each path as the test tells it to, and counts the
// requests per path.
class FeedServer : public QTcpServer
{
public:
    enum Kind { Answer, Stall, Trickle, Drop };
    struct Route
    {
        Kind kind = Answer;
        int status = 200;
        QByteArray body;
    };

    FeedServer();

    void answer(const QString& path, const QByteArray& body, int status = 200);
    void set(const QString& path, Kind kind);
    // Pause between the bytes of a trickling answer.
    void setTrickleIntervalMs(int ms) { m_trickleMs = ms; }

    QString url(const QString& path) const;
    int hits(const QString& path) const { return m_hits.value(path); }
    int totalHits() const;

    // Ends every open connection (the watchdog's way out of a check that would never end).
    void dropAll();

private:
    void onNewConnection();
    void onRead(QTcpSocket* socket);

    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QPointer<QTcpSocket>> m_open;
    int m_trickleMs = 50;
};

// An appcast feed of the given parts, and its parts.
QByteArray appcast(const QString& enclosure, const QString& notesElement);
QString enclosure(const QString& version, const QString& link = kFeedDownloadLink);
QString notesLink(const QString& link);
QByteArray feed(const QString& version, const QString& notes);
