#include "common/platform/copydatachannel.h"

#include "common/logger.h"
#include "common/platform/userdirs.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Request: magic, dwData (64-bit), payload size (32-bit), payload; reply: a 32-bit int.
// All numbers big-endian.
constexpr char kMagic[4] = {'N', 'C', 'D', '1'};
constexpr int kHeaderSize = 4 + 8 + 4;
constexpr int kReplySize = 4;
constexpr quint32 kMaxPayload = 16 * 1024 * 1024;
// A peer that connects and then stalls is dropped after this (clients wait 1 s).
constexpr int kServerIdleMs = 2000;
// How often a served channel checks that its server still listens.
constexpr int kWatchdogMs = 1000;
// Finding out whether a server is still alive at the socket before replacing it.
constexpr int kLivenessProbeMs = 200;

std::optional<uint> peerUid(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &size)
        != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

QByteArray encodeRequest(quint64 dwData, const QByteArray& payload)
{
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    std::memcpy(frame.data(), kMagic, sizeof(kMagic));
    qToBigEndian<quint64>(dwData, frame.data() + 4);
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data() + 12);
    return frame + payload;
}

// Connects to name's server of this user, or explains in the log why not.
bool connectToOwnServer(QLocalSocket& socket, const QString& path, const QDeadlineTimer& deadline)
{
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    const std::optional<uint> uid = peerUid(socket);
    if (uid != ::getuid()) {
        qWarning() << NESTREL_LOC << "copy-data server of another user refused:" << path
                   << (uid ? qint64(*uid) : -1);
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

CopyDataChannel::CopyDataChannel(QObject* parent)
    : QObject(parent)
    , m_maxPayload(kMaxPayload)
{ }

CopyDataChannel::~CopyDataChannel()
{
    close();
}

void CopyDataChannel::setMaxPayload(quint32 bytes)
{
    m_maxPayload = qMin(bytes, kMaxPayload);
}

void CopyDataChannel::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QString CopyDataChannel::socketPath(const QString& name)
{
    if (name.isEmpty())
        return {};
    QString folder = userRuntimeDir();
    if (folder.isEmpty()) {
        folder = QStringLiteral("/tmp/nestrel-%1").arg(::getuid());
        QString why;
        if (!ensurePrivateDir(folder, &why)) {
            qWarning() << NESTREL_LOC << "no private folder for the copy-data channel:" << folder
                       << why;
            return {};
        }
    }
    // Names are window titles or classes; keep them to one plain file name.
    return folder + QStringLiteral("/nestrel-copydata-")
        + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".sock");
}

bool CopyDataChannel::listen(const QString& name)
{
    close();
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;

    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            qWarning() << NESTREL_LOC << "copy-data socket path is taken by a non-socket:" << path;
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kLivenessProbeMs)) {
            qWarning() << NESTREL_LOC << "copy-data channel already served:" << path;
            return false;
        }
        // Left by a server that died without closing it.
        QLocalServer::removeServer(path);
    }

    if (!startServer(path))
        return false;
    m_path = path;
    if (!m_watchdog) {
        m_watchdog = new QTimer(this);
        m_watchdog->setInterval(kWatchdogMs);
        connect(m_watchdog, &QTimer::timeout, this, &CopyDataChannel::checkServer);
    }
    m_watchdog->start();
    return true;
}

bool CopyDataChannel::startServer(const QString& path)
{
    auto server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxPeers);
    if (!server->listen(path)) {
        qWarning() << NESTREL_LOC << "copy-data listen failed:" << path << server->errorString();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &CopyDataChannel::acceptConnections);
    m_server = server;
    return true;
}

void CopyDataChannel::checkServer()
{
    if (isListening())
        return;
    if (m_server) {
        qWarning() << NESTREL_LOC << "copy-data server stopped:" << m_path
                   << m_server->errorString();
        delete m_server;
        m_server = nullptr;
    }
    // Qt removed its socket file when it closed the server; another live server keeps it.
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(kLivenessProbeMs))
        return;
    QLocalServer::removeServer(m_path);
    if (startServer(m_path))
        qDebug() << "copy-data channel listening again:" << m_path;
}

void CopyDataChannel::close()
{
    if (m_watchdog)
        m_watchdog->stop();
    if (!m_server)
        return;
    m_server->close(); // also removes the socket file
    delete m_server;
    m_server = nullptr;
}

bool CopyDataChannel::isListening() const
{
    // Qt closes the server when accepting fails (and removes the socket file) but still calls
    // it listening; the error text is only set by such a failure after a successful listen.
    return m_server && m_server->isListening() && m_server->socketDescriptor() >= 0
        && m_server->errorString().isEmpty() && QFileInfo::exists(m_path);
}

void CopyDataChannel::acceptConnections()
{
    // Each served peer holds a descriptor; past the bound the rest wait in Qt's pending queue
    // and the kernel's backlog instead of using up the process's descriptors.
    while (m_server && m_peers < kMaxPeers && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        const std::optional<uint> uid = peerUid(*socket);
        if (uid != ::getuid()) {
            qWarning() << NESTREL_LOC << "copy-data peer refused, uid" << (uid ? qint64(*uid) : -1);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void CopyDataChannel::serve(QLocalSocket* socket)
{
    // Ours rather than the server's: a handler may close the channel while it runs.
    socket->setParent(this);
    ++m_peers;
    connect(socket, &QObject::destroyed, this, [this] {
        --m_peers;
        QTimer::singleShot(0, this, &CopyDataChannel::acceptConnections);
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kServerIdleMs, socket, [socket] { socket->abort(); });

    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
        buffer->append(socket->readAll());
        if (buffer->size() < kHeaderSize)
            return;
        const quint32 size = qFromBigEndian<quint32>(buffer->constData() + 12);
        if (std::memcmp(buffer->constData(), kMagic, sizeof(kMagic)) != 0 || size > m_maxPayload) {
            qWarning() << NESTREL_LOC << "copy-data message refused: bad header";
            socket->abort();
            return;
        }
        if (buffer->size() < kHeaderSize + static_cast<qsizetype>(size))
            return;
        const quint64 dwData = qFromBigEndian<quint64>(buffer->constData() + 4);
        const QByteArray payload = buffer->mid(kHeaderSize, size);
        buffer->clear();
        const QPointer<QLocalSocket> alive(socket);
        const int result = m_handler ? m_handler(dwData, payload) : 0;
        if (!alive || socket->state() != QLocalSocket::ConnectedState)
            return;
        char reply[kReplySize];
        qToBigEndian<qint32>(result, reply);
        socket->write(reply, kReplySize);
        socket->disconnectFromServer(); // after the reply is written
    });
}

std::optional<int> CopyDataChannel::send(const QString& name, quint64 dwData,
                                         const QByteArray& payload, int timeoutMs)
{
    if (payload.size() > static_cast<qsizetype>(kMaxPayload)) {
        qWarning() << NESTREL_LOC << "copy-data payload too large:" << payload.size();
        return std::nullopt;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!connectToOwnServer(socket, socketPath(name), deadline))
        return std::nullopt;

    socket.write(encodeRequest(dwData, payload));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    }
    while (socket.bytesAvailable() < kReplySize) {
        if (deadline.hasExpired()
            || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return std::nullopt;
        }
    }
    char reply[kReplySize];
    socket.read(reply, kReplySize);
    socket.disconnectFromServer();
    return qFromBigEndian<qint32>(reply);
}

bool CopyDataChannel::exists(const QString& name, int timeoutMs)
{
    QLocalSocket socket;
    const bool connected = connectToOwnServer(socket, socketPath(name), QDeadlineTimer(timeoutMs));
    socket.abort();
    return connected;
}

} // namespace platform
