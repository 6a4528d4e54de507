/*
 * Forks a child that drops to another uid and serves a Unix stream socket. The socket is built
 * under a temporary name and renamed once it listens, so the parent only sees a finished socket,
 * which it then moves to socketPath. Each connection gets one read and a four-byte reply, then is
 * closed.
 */
#include "foreignpeer.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t plantForeignPeer(const QString& scratch, const QString& socketPath, uint uid)
{
    const QString open = scratch + "/open-server";
    if (!QDir().mkpath(open) || ::chmod(QFile::encodeName(open).constData(), 0777) != 0)
        return -1;
    const QByteArray building = QFile::encodeName(open + "/building");
    const QByteArray ready = QFile::encodeName(open + "/ready");

    const pid_t child = ::fork();
    if (child == 0) {
        // Groups are cleared and gid set before uid, because the dropped process could no longer
        // change them; uid doubles as gid. Exit codes 90 and 91 tell which step failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(90);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, building.constData(), sizeof(address.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(fd, 8) != 0 || ::chmod(building.constData(), 0777) != 0
            || ::rename(building.constData(), ready.constData()) != 0) {
            ::_exit(91);
        }
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            (void)!::read(peer, buffer, sizeof(buffer));
            (void)!::write(peer, "\0\0\0\1", 4);
            ::close(peer);
        }
    }
    // On any failure the child is killed; stopForeignPeer ignores a pid of -1.
    if (child < 0 || !waitUntil([&] { return QFile::exists(QFile::decodeName(ready)); })
        || ::rename(ready.constData(), QFile::encodeName(socketPath).constData()) != 0) {
        stopForeignPeer(child);
        return -1;
    }
    return child;
}

void stopForeignPeer(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
