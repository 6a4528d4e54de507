#include "common/platform/copydatachannel.h"

#include "foreignpeer.h"
#include "testenv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::CopyDataChannel;

namespace {

constexpr uint kNobody = 65534;
const QString kName = QStringLiteral("Nestrel");

// Runs fn on a thread of its own while this thread's event loop serves the channel.
template<typename Fn> auto offThread(Fn fn) -> decltype(fn())
{
    decltype(fn()) result {};
    QThread* thread = QThread::create([&] { result = fn(); });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    return result;
}

QByteArray frame(quint64 dwData, const QByteArray& payload, const char* magic = "NCD1")
{
    QByteArray bytes(magic, 4);
    char numbers[12];
    qToBigEndian<quint64>(dwData, numbers);
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), numbers + 8);
    return bytes + QByteArray(numbers, sizeof(numbers)) + payload;
}

// Plain socket calls: usable in a forked child of this threaded process.
int rawSocket(const QByteArray& path, bool server)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    const int result
        = server ? ::bind(fd, raw, sizeof(address)) : ::connect(fd, raw, sizeof(address));
    if (result != 0 || (server && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Lowers this process's descriptor limit for a scope, so running out of descriptors takes a few
// hundred connections instead of a million.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool isValid() const { return m_ok; }

private:
    rlimit m_saved {};
    bool m_ok = false;
};

// A forked child that tries count connections to path (without waiting when the backlog is
// full) and holds them until control closes; it writes one byte to ready when done.
pid_t holdConnections(const QByteArray& path, int count, const int ready[2], const int control[2])
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::close(ready[0]);
    ::close(control[1]);
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    // Keeps trying for a while: a server that accepts everything lets it reach count.
    int held = 0;
    for (int round = 0; round < 3000 && held < count; ++round) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            ++held;
        } else {
            ::close(fd);
            ::usleep(1000);
        }
    }
    (void)!::write(ready[1], "y", 1);
    char stop;
    (void)!::read(control[0], &stop, 1);
    ::_exit(0);
}

// Whether fd has something to read, without blocking.
bool readable(int fd)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

bool dropToNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Waits for a forked child while this thread keeps serving; its exit code, or -1.
int reapServing(pid_t child)
{
    int status = 0;
    waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestCopyDataChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void socketLivesInPrivateFolder();
    void roundTrip_data();
    void roundTrip();
    void existsOnlyWhileServed();
    void replacesStaleSocketButNotLiveServer();
    void silentServerTimesOut();
    void badMessagesAreDropped();
    void refusesPeerOfAnotherUser();
    void refusesServerOfAnotherUser();
    void payloadBoundIsKept();
    void survivesManyHeldConnections();
    void listensAgainAfterServerStopped();

private:
    TestEnv m_env;
    CopyDataChannel* m_channel = nullptr;
    quint64 m_lastData = 0;
    QByteArray m_lastPayload;
    int m_calls = 0;
};

void TestCopyDataChannel::initTestCase()
{
    QVERIFY(m_env.isValid());
}

void TestCopyDataChannel::cleanup()
{
    delete m_channel;
    m_channel = new CopyDataChannel;
    m_calls = 0;
    m_lastData = 0;
    m_lastPayload.clear();
    m_channel->setHandler([this](quint64 dwData, const QByteArray& payload) {
        ++m_calls;
        m_lastData = dwData;
        m_lastPayload = payload;
        return dwData == 1000 ? 1 : -7;
    });
}

void TestCopyDataChannel::socketLivesInPrivateFolder()
{
    cleanup();
    const QString path = CopyDataChannel::socketPath(kName);
    QCOMPARE(QFileInfo(path).absolutePath(), m_env.runtimeDir());
    QVERIFY(path.contains(kName));
    // Odd names stay one file name inside the folder.
    QCOMPARE(QFileInfo(CopyDataChannel::socketPath("../x/y")).absolutePath(), m_env.runtimeDir());
    QVERIFY(CopyDataChannel::socketPath({}).isEmpty());

    // A runtime folder others can read is not used: the private fallback instead.
    QVERIFY(::chmod(QFile::encodeName(m_env.runtimeDir()).constData(), 0755) == 0);
    const QString fallback = CopyDataChannel::socketPath(kName);
    QVERIFY(::chmod(QFile::encodeName(m_env.runtimeDir()).constData(), 0700) == 0);
    const QString folder = QStringLiteral("/tmp/nestrel-%1").arg(::getuid());
    QCOMPARE(QFileInfo(fallback).absolutePath(), folder);
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0700u);
    QCOMPARE(info.st_uid, ::getuid());
}

void TestCopyDataChannel::roundTrip_data()
{
    QTest::addColumn<quint64>("dwData");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("reply");
    QTest::newRow("show request") << quint64(1000) << QByteArray() << 1;
    QTest::newRow("command with path") << quint64(5004) << QByteArray("/tmp/a b/ü.png") << -7;
    QTest::newRow("large payload") << quint64(5000) << QByteArray(3 * 1024 * 1024, 'x') << -7;
    QTest::newRow("64-bit data") << Q_UINT64_C(0xFEDCBA9876543210) << QByteArray("\0\1", 2) << -7;
}

void TestCopyDataChannel::roundTrip()
{
    QFETCH(quint64, dwData);
    QFETCH(QByteArray, payload);
    QFETCH(int, reply);
    QVERIFY(m_channel->listen(kName));
    // Generous: this is about the message, not the time bound (a loaded machine).
    const std::optional<int> answer
        = offThread([&] { return CopyDataChannel::send(kName, dwData, payload, 10000); });
    QCOMPARE(answer, std::optional<int>(reply));
    QCOMPARE(m_calls, 1);
    QCOMPARE(m_lastData, dwData);
    QCOMPARE(m_lastPayload, payload);
}

void TestCopyDataChannel::existsOnlyWhileServed()
{
    QVERIFY(!CopyDataChannel::exists(kName));
    QVERIFY(!CopyDataChannel::send(kName, 1000));
    QVERIFY(m_channel->listen(kName));
    QVERIFY(offThread([] { return CopyDataChannel::exists(kName); }));
    QVERIFY(
        !offThread([] { return CopyDataChannel::exists(QStringLiteral("OcellusWindowClass")); }));
    // A connection without a message is no call.
    QCOMPARE(m_calls, 0);
    m_channel->close();
    QVERIFY(!QFile::exists(CopyDataChannel::socketPath(kName)));
    QVERIFY(!CopyDataChannel::exists(kName));
}

void TestCopyDataChannel::replacesStaleSocketButNotLiveServer()
{
    const QString path = CopyDataChannel::socketPath(kName);
    // A server that died: its socket file is still there, nobody listens.
    const int dead = rawSocket(QFile::encodeName(path), true);
    QVERIFY(dead >= 0);
    ::close(dead);
    QVERIFY(QFile::exists(path));
    QVERIFY(m_channel->listen(kName));
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000); }), std::optional<int>(1));

    // A live server keeps its channel.
    CopyDataChannel second;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("copy-data channel already served"));
    QVERIFY(!second.listen(kName));
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000); }), std::optional<int>(1));
    QCOMPARE(m_calls, 2);

    // Something that is not a socket is not ours to remove.
    m_channel->close();
    QVERIFY(writeFile(path, "keep"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("taken by a non-socket"));
    QVERIFY(!m_channel->listen(kName));
    QCOMPARE(readAll(path), QByteArray("keep"));
    QFile::remove(path);
}

void TestCopyDataChannel::silentServerTimesOut()
{
    // A fake peer that accepts (the kernel does, through the backlog) and never answers.
    const int silent = rawSocket(QFile::encodeName(CopyDataChannel::socketPath(kName)), true);
    QVERIFY(silent >= 0);
    QVERIFY(CopyDataChannel::exists(kName));
    QCOMPARE(CopyDataChannel::send(kName, 1000, {}, 200), std::nullopt);
    ::close(silent);
    QFile::remove(CopyDataChannel::socketPath(kName));
}

void TestCopyDataChannel::badMessagesAreDropped()
{
    QVERIFY(m_channel->listen(kName));
    const QByteArray path = QFile::encodeName(CopyDataChannel::socketPath(kName));
    auto exchange = [&](const QByteArray& bytes) {
        const int fd = rawSocket(path, false);
        if (fd < 0)
            return QByteArray("no connection");
        (void)!::write(fd, bytes.constData(), bytes.size());
        ::shutdown(fd, SHUT_WR);
        QByteArray answer;
        waitUntil([&] {
            char buffer[16];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0)
                answer.append(buffer, n);
            return n == 0;
        });
        ::close(fd);
        return answer;
    };

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bad header"));
    QCOMPARE(exchange(frame(1000, {}, "HTTP")), QByteArray());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bad header"));
    QByteArray oversized = frame(1000, {});
    qToBigEndian<quint32>(0x7FFFFFFF, oversized.data() + 12);
    QCOMPARE(exchange(oversized), QByteArray());
    // Cut short: the peer went away before the payload was complete.
    QCOMPARE(exchange(frame(1000, "abcdef").left(18)), QByteArray());
    QCOMPARE(m_calls, 0);

    // The channel still serves well-formed messages.
    QCOMPARE(exchange(frame(1000, "ok")), QByteArray("\0\0\0\1", 4));
    QCOMPARE(m_calls, 1);
    QCOMPARE(m_lastPayload, QByteArray("ok"));
}

void TestCopyDataChannel::refusesPeerOfAnotherUser()
{
    if (::getuid() != 0)
        QSKIP("needs root to act as another user");
    QVERIFY(m_channel->listen(kName));
    // Only the credentials protect the channel here: another user is handed a way in
    // (a link in an open folder, the socket writable by all).
    const QString open = m_env.root() + "/open";
    QVERIFY(QDir().mkpath(open));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QByteArray link = QFile::encodeName(open + "/channel");
    QCOMPARE(
        ::link(QFile::encodeName(CopyDataChannel::socketPath(kName)).constData(), link.constData()),
        0);
    QCOMPARE(::chmod(link.constData(), 0777), 0);
    const QByteArray request = frame(1000, "from nobody");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("copy-data peer refused, uid 65534$"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (!dropToNobody())
            ::_exit(90);
        const int fd = rawSocket(link, false);
        if (fd < 0)
            ::_exit(91);
        (void)!::write(fd, request.constData(), request.size());
        char reply[4];
        // Closed (or reset) without an answer.
        ::_exit(::read(fd, reply, sizeof(reply)) <= 0 ? 0 : 92);
    }
    QCOMPARE(reapServing(child), 0);
    QCOMPARE(m_calls, 0);
}

// A channel that expects short messages buffers no more than its bound for a peer.
void TestCopyDataChannel::payloadBoundIsKept()
{
    m_channel->setMaxPayload(4096);
    QVERIFY(m_channel->listen(kName));
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000, QByteArray(4096, 'x')); }),
             std::optional<int>(1));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bad header"));
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000, QByteArray(4097, 'x')); }),
             std::nullopt);
    QCOMPARE(m_calls, 1);
}

// A process of the same user that opens and holds far more connections than the server has
// descriptors: the server stays up and answers once they are gone.
void TestCopyDataChannel::survivesManyHeldConnections()
{
    QVERIFY(m_channel->listen(kName));
    const QByteArray path = QFile::encodeName(CopyDataChannel::socketPath(kName));
    int ready[2];
    int control[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(control), 0);
    pid_t child = -1;
    {
        const DescriptorLimit limit(160);
        QVERIFY(limit.isValid());
        child = holdConnections(path, 300, ready, control);
        QVERIFY(child > 0);
        // The child connects while this thread accepts what it can.
        QVERIFY(waitUntil([&] { return readable(ready[0]); }, 20000));
        QTest::qWait(300);
        QVERIFY(m_channel->isListening());
        ::close(control[1]);
        control[1] = -1;
        QCOMPARE(reapServing(child), 0);
        // The held connections are closed and their peers dropped.
        QTest::qWait(100);
    }
    for (int fd : {ready[0], ready[1], control[0]})
        ::close(fd);
    QVERIFY(m_channel->isListening());
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000); }), std::optional<int>(1));
}

// When the server stops anyway (accepting fails with no descriptor left), it listens again.
void TestCopyDataChannel::listensAgainAfterServerStopped()
{
    QVERIFY(m_channel->listen(kName));
    const QByteArray path = QFile::encodeName(CopyDataChannel::socketPath(kName));
    std::vector<int> spent;
    {
        const DescriptorLimit limit(160);
        QVERIFY(limit.isValid());
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            spent.push_back(fd);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("copy-data server stopped"));
        const pid_t child = ::fork();
        if (child == 0) {
            for (int fd : spent)
                ::close(fd);
            const int fd = rawSocket(path, false);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        QCOMPARE(reapServing(child), 0);
        QVERIFY(waitUntil([&] { return !m_channel->isListening(); }, 5000));
        for (int fd : spent)
            ::close(fd);
    }
    QVERIFY(waitUntil([&] { return m_channel->isListening(); }, 5000));
    QCOMPARE(offThread([] { return CopyDataChannel::send(kName, 1000); }), std::optional<int>(1));
    QCOMPARE(m_calls, 1);
}

void TestCopyDataChannel::refusesServerOfAnotherUser()
{
    if (::getuid() != 0)
        QSKIP("needs root to act as another user");
    // Another user's server, answering every message with 1, planted where our channel lives.
    const QString path = CopyDataChannel::socketPath(kName);
    const pid_t child = plantForeignPeer(m_env.root(), path);
    QVERIFY(child > 0);

    const QRegularExpression warning("copy-data server of another user refused: .* 65534$");
    QTest::ignoreMessage(QtWarningMsg, warning);
    const bool exists = CopyDataChannel::exists(kName);
    QTest::ignoreMessage(QtWarningMsg, warning);
    const std::optional<int> reply = CopyDataChannel::send(kName, 1000, "secret");
    stopForeignPeer(child);
    QFile::remove(path);
    QVERIFY(!exists);
    QCOMPARE(reply, std::nullopt);
}

QTEST_GUILESS_MAIN(TestCopyDataChannel)
#include "tst_copydatachannel.moc"
