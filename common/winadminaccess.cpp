#include "common/winadminaccess.h"

#include "common/logger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kElevatorVariable = "NESTREL_ELEVATOR";
constexpr const char* kDefaultElevator = "pkexec";
constexpr const char* kRestartPidVariable = "NESTREL_RESTART_PID";
// pkexec: 126 = the dialog was dismissed, 127 = not authorised (or no agent).
constexpr int kElevatorDismissed = 126;
constexpr int kElevatorNotAuthorised = 127;
constexpr int kAcceptPollMs = 20;
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// How long root waits on a child that runs as the desktop user, who may stop it or keep it busy,
// without word from it: a child that reports progress has the bound start again, up to the cap.
constexpr int kUserChildBoundMs = 5000;
constexpr int kUserChildCapMs = 10 * 60 * 1000;
// Tests shorten the bound to show a long removal outlasting it; the product never sets it.
constexpr const char* kUserChildBoundVariable = "NESTREL_USER_CHILD_BOUND_MS";
// A child that is getting on says so at most this often.
constexpr qint64 kProgressEveryNs = 100 * 1000 * 1000;
constexpr int kUserChildPollMs = 20;
// How long a killed child may take to be reaped before a thread takes that over.
constexpr int kReapMs = 1000;

#define EPRINT qWarning() << "eprint" << NESTREL_LOC

// A NULL-terminated argv/envp whose strings live as long as the object.
class CStringList
{
public:
    explicit CStringList(const QList<QByteArray>& items)
        : m_items(items)
    {
        for (const QByteArray& item : m_items)
            m_pointers.push_back(const_cast<char*>(item.constData()));
        m_pointers.push_back(nullptr);
    }
    char* const* data() const { return m_pointers.data(); }

private:
    QList<QByteArray> m_items;
    std::vector<char*> m_pointers;
};

// Who the child becomes before exec; prepared in full before fork, since the child of a
// threaded process may only make plain system calls.
struct Identity
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    QByteArray home;
    QByteArray name;
    QByteArray shell;
};

// The user who elevated this process: PKEXEC_UID, else SUDO_UID.
bool invokingIdentity(Identity* identity)
{
    QByteArray uidText = qgetenv("PKEXEC_UID");
    if (uidText.isEmpty())
        uidText = qgetenv("SUDO_UID");
    bool isNumber = false;
    const uint uid = uidText.toUInt(&isNumber);
    if (!isNumber) {
        // No desktop user to hand anything back to.
        EPRINT << "Failed to get Explorer PID";
        return false;
    }

    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (!found) {
        EPRINT << "getpwuid failed:" << uid << winErrorText(error ? error : ENOENT);
        return false;
    }

    identity->uid = entry.pw_uid;
    identity->gid = entry.pw_gid;
    identity->home = entry.pw_dir;
    int groupCount = 64;
    identity->groups.resize(groupCount);
    while (::getgrouplist(entry.pw_name, entry.pw_gid, identity->groups.data(), &groupCount) < 0)
        identity->groups.resize(groupCount);
    identity->groups.resize(groupCount);
    identity->name = entry.pw_name;
    identity->shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
    return true;
}

// What failed in the child, sent back through a close-on-exec pipe.
enum class ChildStep : int { SetGroups = 1, SetGid, SetUid, Exec };

struct ChildFailure
{
    ChildStep step;
    int error;
};

const char* stepName(ChildStep step)
{
    switch (step) {
    case ChildStep::SetGroups:
        return "initgroups failed:";
    case ChildStep::SetGid:
        return "setgid failed:";
    case ChildStep::SetUid:
        return "setuid failed:";
    case ChildStep::Exec:
        break;
    }
    return "execve failed:";
}

[[noreturn]] void failChild(int fd, ChildStep step)
{
    const ChildFailure failure {step, errno};
    [[maybe_unused]] const ssize_t n = ::write(fd, &failure, sizeof(failure));
    ::_exit(kElevatorNotAuthorised);
}

int g_userUmask = -1;

// In a forked child: the user's groups, group and user, for good (failChild otherwise).
void becomeUser(const Identity& identity, int failureFd)
{
    if (g_userUmask >= 0)
        ::umask(mode_t(g_userUmask));
    if (::setgroups(identity.groups.size(), identity.groups.data()) != 0)
        failChild(failureFd, ChildStep::SetGroups);
    if (::setgid(identity.gid) != 0)
        failChild(failureFd, ChildStep::SetGid);
    if (::setuid(identity.uid) != 0)
        failChild(failureFd, ChildStep::SetUid);
}

// In a forked child, before it becomes a user who may stop it or keep it busy: no descriptor of
// ours stays open in it (above all not the installer's lock) but the count in keep, which are
// moved to 3, 4, ... (close-on-exec) and updated. With nullStreams the standard streams read
// and write nothing.
void keepOnly(int* keep, int count, bool nullStreams)
{
    // Above the numbers they go to first, so that moving one never closes another.
    const int floor = 3 + count;
    for (int i = 0; i < count; ++i) {
        if (keep[i] < floor) {
            const int moved = ::fcntl(keep[i], F_DUPFD_CLOEXEC, floor);
            if (moved >= 0)
                keep[i] = moved;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (::dup3(keep[i], 3 + i, O_CLOEXEC) >= 0)
            keep[i] = 3 + i;
    }
    ::syscall(SYS_close_range, unsigned(floor), ~0U, 0U);
    if (nullStreams) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int stream = 0; null >= 0 && stream < 3; ++stream) {
            if (null != stream)
                ::dup2(null, stream);
        }
        if (null > 2)
            ::close(null);
    }
}

// In runAsUser's child: the write end of its progress pipe.
int g_progressFd = -1;
timespec g_lastProgress {};

int userChildBoundMs()
{
    bool isNumber = false;
    const int bound = qEnvironmentVariableIntValue(kUserChildBoundVariable, &isNumber);
    return isNumber && bound > 0 ? bound : kUserChildBoundMs;
}

// The child's exit status is collected by a thread of its own.
void reapLater(pid_t pid);

// A child that this root process runs as the desktop user, the read end of its pipe and of its
// progress pipe (-1 for none). The user may stop that child or keep it from answering: every wait
// on it is bounded (the bound starts again whenever the child reports progress, up to a cap), and
// a wait cut short kills and reaps it (in the background when it does not die at once).
class UserChild
{
public:
    UserChild(pid_t pid, int readFd, int progressFd = -1)
        : m_pid(pid)
        , m_fd(readFd)
        , m_progressFd(progressFd)
        , m_boundMs(userChildBoundMs())
        , m_deadline(m_boundMs)
        , m_cap(kUserChildCapMs)
    { }
    ~UserChild()
    {
        ::close(m_fd);
        if (m_progressFd >= 0)
            ::close(m_progressFd);
        if (!m_reaped)
            reapLater(m_pid);
    }
    UserChild(const UserChild&) = delete;
    UserChild& operator=(const UserChild&) = delete;

    // Reads the pipe to its end. False when the child was stopped or the bound passed first.
    bool readAll(QByteArray* output)
    {
        char buffer[4096];
        for (;;) {
            if (pollOnce(m_fd)) {
                const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
                if (n > 0)
                    output->append(buffer, n);
                else if (n == 0 || errno != EINTR)
                    return true;
            }
            if (!mayAnswer())
                return false;
        }
    }

    // Waits for the child's end; false (the child killed) when it did not come within the bound.
    bool wait(int* status)
    {
        while (!m_reaped) {
            if (!mayAnswer())
                return false;
            pollOnce(-1);
        }
        *status = m_status;
        return true;
    }

    // Why the wait was cut short.
    const QString& failure() const { return m_failure; }

private:
    // Waits a moment for fd (or only for progress, with -1); progress read meanwhile has the
    // bound start again. Whether fd is ready.
    bool pollOnce(int fd)
    {
        pollfd ready[2] {{fd, POLLIN, 0}, {m_progressFd, POLLIN, 0}};
        if (::poll(ready, 2, kUserChildPollMs) <= 0)
            return false;
        if (ready[1].revents & POLLIN) {
            char drain[256];
            if (::read(m_progressFd, drain, sizeof(drain)) > 0 && !m_cap.hasExpired())
                m_deadline.setRemainingTime(m_boundMs);
        } else if (ready[1].revents & (POLLHUP | POLLERR)) {
            // The child has ended or closed it: nothing more to hear there.
            ::close(m_progressFd);
            m_progressFd = -1;
        }
        return fd >= 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR));
    }

    bool mayAnswer()
    {
        if (!m_reaped) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG | WUNTRACED);
            if (done == m_pid && WIFSTOPPED(status))
                return giveUp(QStringLiteral("was stopped"));
            if (done == m_pid) {
                m_reaped = true;
                m_status = status;
            }
        }
        if (m_cap.hasExpired())
            return giveUp(
                QStringLiteral("did not finish within %1 min").arg(kUserChildCapMs / 60000));
        if (m_deadline.hasExpired())
            return giveUp(QStringLiteral("did not answer within %1 s").arg(m_boundMs / 1000.0));
        return true;
    }

    bool giveUp(const QString& failure)
    {
        m_failure = failure;
        if (m_reaped)
            return false;
        ::kill(m_pid, SIGKILL);
        const QDeadlineTimer reap(kReapMs);
        while (!reap.hasExpired()) {
            const pid_t done = ::waitpid(m_pid, nullptr, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                m_reaped = true;
                break;
            }
            ::poll(nullptr, 0, kUserChildPollMs / 4);
        }
        return false;
    }

    pid_t m_pid;
    int m_fd;
    int m_progressFd;
    int m_boundMs;
    QDeadlineTimer m_deadline;
    QDeadlineTimer m_cap;
    bool m_reaped = false;
    int m_status = 0;
    QString m_failure;
};

// Runs wait, which may block for up to the bound: on the application's GUI thread in a thread of
// its own, while the GUI thread goes on with its events (a window keeps painting).
void waitOffGuiThread(const std::function<void()>& wait)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        wait();
        return;
    }
    QEventLoop loop;
    QThread* waiter = QThread::create(wait);
    QObject::connect(waiter, &QThread::finished, &loop, &QEventLoop::quit);
    waiter->start();
    loop.exec();
    waiter->wait();
    delete waiter;
}

struct Spawned
{
    pid_t pid = -1;
    QString failure; // empty when the program was exec'd
};

// fork + exec of program. env == nullptr keeps this process's environment; identity switches
// user (and starts a session of its own, away from our terminal), and then the child is reaped
// in the background.
Spawned spawn(const QString& program, const QList<QByteArray>& argv, const CStringList* env,
              const Identity* identity)
{
    const QByteArray path = QFile::encodeName(program);
    const CStringList args(argv);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {-1, QStringLiteral("pipe failed: ") + winErrorText(errno)};

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {-1, QStringLiteral("fork failed: ") + winErrorText(error)};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        int failureFd = pipeFds[1];
        if (identity) {
            // Nothing of root's, standard streams included, for a program the user may trace.
            keepOnly(&failureFd, 1, true);
        } else {
            // Nothing of ours leaks into the new program; the pipe closes on exec as well.
            ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (identity) {
            ::setsid();
            becomeUser(*identity, failureFd);
            // A home that does not exist: start in "/", as login does.
            if (::chdir(identity->home.constData()) != 0)
                (void)!::chdir("/");
        }
        if (env)
            ::execve(path.constData(), args.data(), env->data());
        else
            ::execv(path.constData(), args.data());
        failChild(failureFd, ChildStep::Exec);
    }

    ::close(pipeFds[1]);
    if (identity) {
        // Until it runs the program the child is the user's to stop.
        UserChild child(pid, pipeFds[0]);
        QByteArray record;
        bool read = false;
        waitOffGuiThread([&] { read = child.readAll(&record); });
        if (!read) {
            return {-1,
                    QStringLiteral("the start as %1 %2; killed, going on without it")
                        .arg(identity->uid)
                        .arg(child.failure())};
        }
        if (record.size() < qsizetype(sizeof(ChildFailure)))
            return {pid, {}};
        ChildFailure failure {};
        std::memcpy(&failure, record.constData(), sizeof(failure));
        int status = 0;
        child.wait(&status);
        return {-1,
                QString::fromLatin1(stepName(failure.step)) + QLatin1Char(' ')
                    + winErrorText(static_cast<unsigned>(failure.error))};
    }
    ChildFailure failure {};
    ssize_t n;
    do {
        n = ::read(pipeFds[0], &failure, sizeof(failure));
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (n <= 0)
        return {pid, {}};
    ::waitpid(pid, nullptr, 0);
    return {-1,
            QString::fromLatin1(stepName(failure.step)) + QLatin1Char(' ')
                + winErrorText(static_cast<unsigned>(failure.error))};
}

// The child runs on after we return; something has to collect its exit status.
void reapLater(pid_t pid)
{
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

int waitStatusCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

QByteArray procComm(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

QString findProgram(const QString& name)
{
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).isExecutable() ? name : QString();
    return QStandardPaths::findExecutable(name);
}

struct ElevatedStart
{
    pid_t pid = -1;
    bool accepted = false; // the elevator went on to run the program
    bool exited = false;
    int status = 0; // wait status when exited
    QString failure;
};

// Starts the elevator with `env VARS exe args` and waits until it either execs the command
// (accepted) or ends. An elevator that execs changes the process's name; until then the user
// may still be answering the prompt, which has no time limit (as the system's own prompt).
ElevatedStart startElevated(const QString& exe, const QList<QString>& args)
{
    ElevatedStart result;
    if (exe.contains(QLatin1Char('='))) {
        // env would take such a path for a variable assignment.
        EPRINT << "program path holds '=':" << exe;
        result.failure = winErrorText(EINVAL);
        return result;
    }
    const QString elevatorName = qEnvironmentVariable(kElevatorVariable, kDefaultElevator);
    const QString elevator = findProgram(elevatorName);
    const QString env = QStandardPaths::findExecutable(
        QStringLiteral("env"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (elevator.isEmpty() || env.isEmpty()) {
        result.failure = winErrorText(ENOENT);
        return result;
    }

    QList<QByteArray> argv {QFile::encodeName(elevator), QFile::encodeName(env)};
    // The elevator clears the environment; the program needs the display back.
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.isEmpty())
        argv << "DISPLAY=" + display;
    QByteArray xauthority = qgetenv("XAUTHORITY");
    if (xauthority.isEmpty()) {
        const QByteArray fallback = qgetenv("HOME") + "/.Xauthority";
        if (!qEnvironmentVariableIsEmpty("HOME") && QFileInfo::exists(QFile::decodeName(fallback)))
            xauthority = fallback;
    }
    if (!xauthority.isEmpty())
        argv << "XAUTHORITY=" + xauthority;
    if (qEnvironmentVariableIsSet(kRestartPidVariable))
        argv << QByteArray(kRestartPidVariable) + '=' + qgetenv(kRestartPidVariable);
    argv << QFile::encodeName(exe);
    for (const QString& arg : args)
        argv << arg.toLocal8Bit();

    const Spawned spawned = spawn(elevator, argv, nullptr, nullptr);
    if (spawned.pid < 0) {
        result.failure = spawned.failure;
        return result;
    }
    result.pid = spawned.pid;
    // The kernel renames the child a moment after it closes our pipe: until then it still
    // carries our own name.
    const QByteArray elevatorComm = QFile::encodeName(QFileInfo(elevator).fileName()).left(15);
    const QByteArray ownComm = procComm(::getpid());
    bool elevatorSeen = false;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(spawned.pid, &status, WNOHANG);
        if (done == spawned.pid) {
            result.exited = true;
            result.status = status;
            const int code = waitStatusCode(status);
            result.accepted
                = WIFEXITED(status) && code != kElevatorDismissed && code != kElevatorNotAuthorised;
            if (!result.accepted)
                result.failure = winErrorText(ECANCELED);
            return result;
        }
        if (done < 0 && errno != EINTR) {
            result.failure = QStringLiteral("waitpid failed: ") + winErrorText(errno);
            return result;
        }
        const QByteArray comm = procComm(spawned.pid);
        if (comm == elevatorComm) {
            elevatorSeen = true;
        } else if (!comm.isEmpty() && (comm != ownComm || elevatorSeen)) {
            result.accepted = true;
            return result;
        }
        QThread::msleep(kAcceptPollMs);
    }
}

} // namespace

bool hasAdminRights()
{
    return ::geteuid() == 0;
}

bool runWithAdmin(const QString& exe, const QStringList& args)
{
    const ElevatedStart start = startElevated(exe, args);
    if (!start.accepted) {
        qDebug() << "admin request failed:" << start.failure;
        return false;
    }
    if (!start.exited)
        reapLater(start.pid);
    qDebug() << "admin request: pass.";
    return true;
}

bool runWithAdminAndWait(const QString& exe, const QList<QString>& args, int& exitCode)
{
    const ElevatedStart start = startElevated(exe, args);
    if (!start.accepted) {
        qDebug() << "admin request failed:" << start.failure;
        return false;
    }
    int status = start.status;
    if (!start.exited) {
        pid_t done;
        do {
            done = ::waitpid(start.pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done != start.pid) {
            EPRINT << "waitpid failed:" << winErrorText(errno);
            return false;
        }
    }
    exitCode = waitStatusCode(status);
    return true;
}

void setUserUmask(unsigned mask)
{
    g_userUmask = int(mask & 0777);
}

bool runWithUser(const QString& exe, const QList<QString>& args)
{
    Identity identity;
    if (!invokingIdentity(&identity))
        return false;
    const QByteArray& name = identity.name;
    QList<QByteArray> environment {"HOME=" + identity.home, "USER=" + name, "LOGNAME=" + name,
                                   "SHELL=" + identity.shell};
    const QByteArray path = qgetenv("PATH");
    environment << "PATH=" + (path.isEmpty() ? QByteArray(kDefaultPath) : path);
    const QByteArrayList kept {
        "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LANGUAGE"};
    for (const QByteArray& variable : kept) {
        if (qEnvironmentVariableIsSet(variable.constData()))
            environment << variable + '=' + qgetenv(variable.constData());
    }
    for (char** item = environ; *item; ++item) {
        if (std::strncmp(*item, "LC_", 3) == 0)
            environment << QByteArray(*item);
    }

    const QString program = findProgram(exe);
    if (program.isEmpty()) {
        EPRINT << "execve failed:" << exe << winErrorText(ENOENT);
        return false;
    }
    QList<QByteArray> argv {QFile::encodeName(program)};
    for (const QString& arg : args)
        argv << arg.toLocal8Bit();

    const CStringList envp(environment);
    const Spawned spawned = spawn(program, argv, &envp, &identity);
    if (spawned.pid < 0) {
        EPRINT << spawned.failure;
        return false;
    }
    return true;
}

bool runAsUser(const std::function<void(int fd)>& work, QByteArray* output)
{
    Identity identity;
    if (!invokingIdentity(&identity))
        return false;
    int pipeFds[2];
    int progressFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(progressFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {pipeFds[0], pipeFds[1], progressFds[0], progressFds[1]})
            ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::close(progressFds[0]);
        int kept[2] {pipeFds[1], progressFds[1]};
        keepOnly(kept, 2, true);
        g_progressFd = kept[1];
        // The failure record goes nowhere: the exit code tells the parent.
        becomeUser(identity, -1);
        work(kept[0]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ::close(progressFds[1]);
    UserChild child(pid, pipeFds[0], progressFds[0]);
    int status = 0;
    bool answered = false;
    waitOffGuiThread([&] { answered = child.readAll(output) && child.wait(&status); });
    if (!answered) {
        EPRINT << "runAsUser: the child as" << identity.uid << qPrintable(child.failure())
               << "; killed, going on without its answer";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        EPRINT << "runAsUser: the child as" << identity.uid << "failed, status" << status;
        return false;
    }
    return true;
}

void reportUserProgress()
{
    if (g_progressFd < 0)
        return;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 since = (qint64(now.tv_sec) - g_lastProgress.tv_sec) * 1000000000
        + (now.tv_nsec - g_lastProgress.tv_nsec);
    if (since < kProgressEveryNs)
        return;
    g_lastProgress = now;
    // A full pipe already tells root enough.
    [[maybe_unused]] const ssize_t n = ::write(g_progressFd, "+", 1);
}

QString winErrorText(unsigned code)
{
    const char* text = code <= static_cast<unsigned>(INT_MAX)
        ? ::strerrordesc_np(static_cast<int>(code))
        : nullptr;
    if (text)
        return QString::fromLocal8Bit(text).trimmed();
    return QStringLiteral("Unknown Error: 0x%1").arg(code, 0, 16);
}

QString quoteArg(const QString& arg)
{
    if (arg.isEmpty())
        return QStringLiteral("\"\"");
    if (!arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\t'))
        && !arg.contains(QLatin1Char('"'))) {
        return arg;
    }
    QString quoted(QLatin1Char('"'));
    int backslashes = 0;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
        } else if (c == QLatin1Char('"')) {
            quoted += QString(2 * backslashes + 1, QLatin1Char('\\')) + c;
            backslashes = 0;
        } else {
            quoted += QString(backslashes, QLatin1Char('\\')) + c;
            backslashes = 0;
        }
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\')) + QLatin1Char('"');
    return quoted;
}
