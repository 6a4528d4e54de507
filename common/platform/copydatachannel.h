#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace platform {

// What a window's WM_COPYDATA is elsewhere: a per-user local socket named after a window title
// or class, served by one object; a client sends (dwData, payload) and gets an int back.
// Only peers of the same user are served or sent to (SO_PEERCRED on both ends).
class CopyDataChannel : public QObject
{
    Q_OBJECT

public:
    // Reply to one message; runs on the serving object's thread.
    using Handler = std::function<int(quint64 dwData, const QByteArray& payload)>;

    static constexpr int kTimeoutMs = 1000;

    explicit CopyDataChannel(QObject* parent = nullptr);
    ~CopyDataChannel() override;

    void setHandler(Handler handler);
    // The largest payload this server takes from a peer (and so buffers for it); larger
    // messages are refused. 16 MiB at most, which is also the default.
    void setMaxPayload(quint32 bytes);

    // Serves name. A socket file left by a dead server is replaced; a live server keeps it
    // (false, as for an unusable folder; both logged). A server that stops (Qt closes it when
    // accepting fails, e.g. out of file descriptors) is started again.
    bool listen(const QString& name);
    void close();
    bool isListening() const;

    // Sends one message and waits (blocking, at most timeoutMs) for the reply; nothing when
    // no server of this user answers in time. Not for a channel this thread serves.
    static std::optional<int> send(const QString& name, quint64 dwData,
                                   const QByteArray& payload = {}, int timeoutMs = kTimeoutMs);
    // Whether a server of this user accepts a connection on name.
    static bool exists(const QString& name, int timeoutMs = kTimeoutMs);

    // The socket of name in the user's runtime folder (or the private fallback folder);
    // empty when there is no private folder to use.
    static QString socketPath(const QString& name);

    // At most this many peers are served at once; the others wait in the backlog.
    static constexpr int kMaxPeers = 32;

private:
    bool startServer(const QString& path);
    void checkServer();
    void acceptConnections();
    void serve(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    QString m_path;
    QTimer* m_watchdog = nullptr;
    int m_peers = 0;
    quint32 m_maxPayload;
    Handler m_handler;
};

} // namespace platform
