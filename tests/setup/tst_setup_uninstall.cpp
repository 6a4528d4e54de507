// Uninstalling: the real uninstaller staged from the install folder, the single-uninstall lock,
// "Remove settings" driven through the worker, and files that cannot go at once.
#include "hungmount.h"
#include "setupsandbox.h"

#include "setupworker.h"
#include "userfiles.h"
#include "utilities.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What Nestrel and the user leave around an installation.
struct UsersFiles
{
    explicit UsersFiles(const SetupSandbox& box)
    {
        const QString home = box.env().home();
        autostart = box.env().configHome() + "/autostart/Nestrel.desktop";
        store = box.env().configHome() + "/Maelor/Nestrel.conf";
        roaming = box.env().configHome() + "/Maelor/Nestrel/";
        local = box.env().dataDir();
        personalLink = home + "/Desktop/Nestrel.desktop";
        menuGroup = box.path("/usr/local/share/applications/Nestrel/");
        for (const QString& file :
             {autostart, store, roaming + "x.ini", local + "nestrel.db", personalLink,
              menuGroup + "Nestrel.desktop", menuGroup + "Uninstall Nestrel.desktop"}) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            writeFile(file, "x");
        }
    }
    QString autostart, store, roaming, local, personalLink, menuGroup;
};

// Any of the machine records in either view: the App Paths value, or a value of the Uninstall
// key.
bool hasUninstallRecord(const SetupSandbox& box)
{
    for (const char* view : {"HKLM64.ini", "HKLM32.ini"}) {
        QSettings settings(box.path("/var/lib/Maelor/registry/") + view, QSettings::IniFormat);
        if (settings.contains(
                "Software/Microsoft/Windows/CurrentVersion/App Paths/Nestrel/Default"))
            return true;
        settings.beginGroup("Software/Microsoft/Windows/CurrentVersion/Uninstall/Nestrel");
        if (!settings.childKeys().isEmpty())
            return true;
    }
    return false;
}

// Records of an older installation in the 32-bit view.
void writeLegacyRecords(const SetupSandbox& box)
{
    QSettings legacy(box.path("/var/lib/Maelor/registry/HKLM32.ini"), QSettings::IniFormat);
    legacy.setValue("Software/Microsoft/Windows/CurrentVersion/App Paths/Nestrel/Default",
                    box.installDir() + "Nestrel");
    legacy.setValue("Software/Microsoft/Windows/CurrentVersion/Uninstall/Nestrel/DisplayName",
                    "Nestrel 1.0");
}

bool install(const SetupSandbox& box)
{
    return box.run(box.stageInstaller(), {"/S"}).exitCode == 0
        && QFileInfo(box.installDir() + "uninst").isExecutable();
}

QStringList stagingFolders(const SetupSandbox& box)
{
    return QDir(box.path("/var/lib/Maelor/NestrelSetup"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Runs the uninstall flow of a worker in this process.
bool uninstallWithWorker(const QString& dir, bool clearSettings, QStringList* errors,
                         QStringList* texts = nullptr)
{
    SetupWorker worker(dir, false, true);
    worker.setAllowPrompt(false);
    worker.setClearSettings(clearSettings);
    QObject::connect(&worker, &SetupWorker::sigError,
                     [errors](const QString& message) { *errors << message; });
    QObject::connect(&worker, &SetupWorker::progressText, [texts](const QString& text) {
        if (texts)
            *texts << text;
    });
    QSignalSpy finished(&worker, &SetupWorker::workFinished);
    worker.doWork();
    return finished.count() == 1;
}

bool chattr(const QString& flag, const QString& path)
{
    QProcess process;
    process.start("chattr", {flag, path});
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A desktop user of its own for the tests: a passwd entry (bind-mounted over /etc/passwd in a
// mount namespace of this process) whose home is the test's home, owned by that user.
constexpr uint kUserId = 4242;

class FakeUser
{
public:
    bool setUp()
    {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return false;
        }
        m_passwd = readAll("/etc/passwd");
        if (!m_file.open() || m_file.write(m_passwd) != m_passwd.size() || !m_file.flush())
            return false;
        return ::mount(QFile::encodeName(m_file.fileName()).constData(), "/etc/passwd", nullptr,
                       MS_BIND, nullptr)
            == 0;
    }
    // The user, home and all, for box; the test root becomes passable for it.
    bool enter(const SetupSandbox& box)
    {
        const QByteArray entry = "nestreltest:x:" + QByteArray::number(kUserId) + ':'
            + QByteArray::number(kUserId) + "::" + QFile::encodeName(box.env().home())
            + ":/bin/sh\n";
        m_file.resize(0);
        m_file.seek(0);
        m_file.write(m_passwd + entry);
        m_file.flush();
        qputenv("PKEXEC_UID", QByteArray::number(kUserId));
        return ::chmod(QFile::encodeName(box.env().root()).constData(), 0755) == 0
            && chownHome(box);
    }
    static bool chownHome(const SetupSandbox& box)
    {
        bool ok = ::lchown(QFile::encodeName(box.env().home()).constData(), kUserId, kUserId) == 0;
        for (const QString& entry : treeOf(box.env().home())) {
            ok = ::lchown(QFile::encodeName(box.env().home() + "/" + entry).constData(), kUserId,
                          kUserId)
                    == 0
                && ok;
        }
        return ok;
    }
    static void leave() { qunsetenv("PKEXEC_UID"); }

private:
    QByteArray m_passwd;
    QTemporaryFile m_file;
};

// Swaps folder for a link to target and back, over and over, until stopped.
class Swapper
{
public:
    Swapper(const QString& folder, const QString& target)
        : m_folder(QFile::encodeName(folder))
        , m_aside(QFile::encodeName(folder + ".aside"))
        , m_target(QFile::encodeName(target))
    {
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        // Never outlives the test, whatever way it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) {
            if (::rename(m_folder.constData(), m_aside.constData()) == 0) {
                (void)!::symlink(m_target.constData(), m_folder.constData());
                ::unlink(m_folder.constData());
                (void)!::rename(m_aside.constData(), m_folder.constData());
            }
        }
    }
    ~Swapper()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Whatever state it was stopped in: the folder back in its place.
        struct stat st
        {
        };
        if (::lstat(m_folder.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(m_folder.constData());
        (void)!::rename(m_aside.constData(), m_folder.constData());
    }
    bool isRunning() const { return m_pid > 0; }

private:
    QByteArray m_folder, m_aside, m_target;
    pid_t m_pid = -1;
};

// The installed uninstaller run silently as root for the desktop user uid; true when it and its
// staged copy ended with 0 within seconds.
bool uninstallFor(const SetupSandbox& box, uint uid)
{
    const int exits = box.exitLines();
    QProcess uninst;
    QProcessEnvironment env = box.environment();
    env.insert("PKEXEC_UID", QString::number(uid));
    uninst.setProcessEnvironment(env);
    uninst.start(box.installDir() + "uninst", {"/S"});
    return uninst.waitForFinished(20000) && uninst.exitCode() == 0
        && box.waitForStagedExit(exits, 30000);
}

// Whether the installer's lock is free: once the staged copy has ended, right after its last log
// line.
bool lockIsFree(const SetupSandbox& box)
{
    const int lock = ::open(
        QFile::encodeName(box.path("/run/NestrelSetup_SingleInstance_Mutex.lock")).constData(),
        O_RDWR | O_CLOEXEC);
    if (lock < 0)
        return false;
    const bool free = waitUntil([lock] { return ::flock(lock, LOCK_EX | LOCK_NB) == 0; });
    ::close(lock);
    return free;
}

// A folder in the user's home that only root may change: what is in it stays, whatever the user's
// rights.
bool makeRootsFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    return ::chown(native.constData(), 0, 0) == 0 && ::chmod(native.constData(), 0755) == 0;
}

// The user's files that the log says an uninstall left ("stayed") or could not check ("not
// checked").
QStringList namedIn(const QString& log, const QString& how = "stayed")
{
    QStringList files;
    const QRegularExpressionMatch line
        = QRegularExpression("files of the user " + how + ": QList\\((.*)\\)").match(log);
    QRegularExpressionMatchIterator quoted
        = QRegularExpression("\"([^\"]+)\"").globalMatch(line.captured(1));
    while (quoted.hasNext())
        files << quoted.next().captured(1);
    return files;
}

// Exit code of a run whose stopper could not take its real-time priority or its watches.
constexpr int kNoStopper = 99;

// The installed uninstaller run silently as root for the desktop user uid, in a PID namespace of
// its own and on one CPU, beside a process of that user's that stops every process the user may
// signal as one of them does what on (see stopper.cpp) in folders: what it signals is only what
// this run started, and it ends with the namespace. The run's exit code; kNoStopper when the
// stopper could not stand; -1 when the run did not end within seconds.
int uninstallBesideAStopper(const SetupSandbox& box, uint uid, const QString& on,
                            const QStringList& folders)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
        return -1;
    int cpu = 0;
    while (!CPU_ISSET(cpu, &cpus))
        ++cpu;
    QProcessEnvironment env = box.environment();
    env.insert("PKEXEC_UID", QString::number(uid));
    const QString script = QStringLiteral("\"$2\" %1 %2 \"$@\" || exit %3\n"
                                          "\"$1\" /S\n")
                               .arg(uid)
                               .arg(on)
                               .arg(kNoStopper);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start("taskset",
              QStringList {"-c", QString::number(cpu), "unshare", "--pid", "--fork", "--kill-child",
                           "--mount-proc", "sh", "-c", script, "sh", box.installDir() + "uninst",
                           binPath("nestrel_stopper")}
                  + folders);
    if (!run.waitForFinished(30000)) {
        run.kill();
        run.waitForFinished(5000);
        return -1;
    }
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// A chain of folders below top, levels deep and longer as a path than any path the system takes
// (PATH_MAX), each with a file in it unless bare; made one level at a time with openat, owned by
// owner. With rootsFolder the deepest one also holds a folder of root's with a file in it.
bool makeDeepTree(const QString& top, int levels, uid_t owner, bool rootsFolder, bool bare = false)
{
    if (!QDir().mkpath(top) || ::chown(QFile::encodeName(top).constData(), owner, owner) != 0)
        return false;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const QByteArray name
            = QByteArray("folder-") + QByteArray::number(level) + "-of-a-tree-deeper-than-paths-go";
        const int file = bare ? -1 : ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool made = (bare || (file >= 0 && ::fchown(file, owner, owner) == 0))
            && ::mkdirat(fd, name.constData(), 0755) == 0
            && ::fchownat(fd, name.constData(), owner, owner, AT_SYMLINK_NOFOLLOW) == 0;
        if (file >= 0)
            ::close(file);
        const int next
            = made ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    if (rootsFolder) {
        const int file = ::mkdirat(fd, "roots", 0755) == 0
            ? ::openat(fd, "roots/file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
            : -1;
        ok = file >= 0;
        if (file >= 0)
            ::close(file);
    }
    ::close(fd);
    return ok;
}

// Folders and files below the folder fd (which it closes), counted one level at a time.
void countTree(int fd, int* folders, int* files)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int sub = ::openat(::dirfd(dir), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ++*files;
            continue;
        }
        ++*folders;
        countTree(sub, folders, files);
    }
    ::closedir(dir);
}

// Removes the tree name in the folder fd one level at a time: QTemporaryDir removes by paths,
// which a tree deeper than paths go cannot be reached by.
void removeDeepTree(int fd, const char* name)
{
    const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        ::unlinkat(fd, name, 0);
        return;
    }
    DIR* dir = ::fdopendir(sub);
    if (!dir) {
        ::close(sub);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..")
            names << entryName;
    }
    for (const QByteArray& entryName : std::as_const(names))
        removeDeepTree(::dirfd(dir), entryName.constData());
    ::closedir(dir);
    ::unlinkat(fd, name, AT_REMOVEDIR);
}

// A limit on open files this far above what the process holds now, for as long as it lives.
class OpenFileLimit
{
public:
    explicit OpenFileLimit(int above)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        const rlimit limit {rlim_t(QDir("/proc/self/fd").count() + above), m_before.rlim_max};
        m_set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    bool isSet() const { return m_set; }

private:
    rlimit m_before {};
    bool m_set = false;
};

// A few percent of one CPU for the threads put in it and what they start (a group of the cpu
// controller), as one task gets on a machine loaded many times over.
class CpuShare
{
public:
    explicit CpuShare(int percent)
        : m_dir(QStringLiteral("/sys/fs/cgroup/cpu/nestrel-test-%1").arg(::getpid()))
    {
        m_valid = QDir().mkdir(m_dir) && writeFile(m_dir + "/cpu.cfs_period_us", "100000")
            && writeFile(m_dir + "/cpu.cfs_quota_us", QByteArray::number(percent * 1000));
    }
    ~CpuShare()
    {
        // Once what ran in it has ended.
        waitUntil(
            [this] {
                return ::rmdir(QFile::encodeName(m_dir).constData()) == 0 || errno == ENOENT;
            },
            5000);
    }
    CpuShare(const CpuShare&) = delete;
    CpuShare& operator=(const CpuShare&) = delete;
    bool isValid() const { return m_valid; }
    // The calling thread goes in.
    bool enter() const { return writeFile(m_dir + "/tasks", QByteArray::number(::gettid())); }

private:
    QString m_dir;
    bool m_valid = false;
};

// Renames from to to as soon as an entry of folder is deleted, before the process that deleted
// it makes another system call: a thread of real-time priority on the one CPU that the calling
// thread (and what it starts from now on) is held to.
class RenameOnDelete
{
public:
    RenameOnDelete(const QString& folder, const QString& from, const QString& to)
        : m_from(QFile::encodeName(from))
        , m_to(QFile::encodeName(to))
    {
        cpu_set_t cpus;
        ::sched_getaffinity(0, sizeof(m_before), &m_before);
        CPU_ZERO(&cpus);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &m_before))
            ++cpu;
        CPU_SET(cpu, &cpus);
        m_watch = ::inotify_init1(IN_CLOEXEC);
        if (m_watch < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0
            || ::inotify_add_watch(m_watch, QFile::encodeName(folder).constData(), IN_DELETE) < 0
            || ::sched_setaffinity(0, sizeof(cpus), &cpus) != 0) {
            return;
        }
        std::promise<bool> standing;
        std::future<bool> stood = standing.get_future();
        m_thread = std::thread([this, cpus, &standing] {
            sched_param priority {};
            priority.sched_priority = 50;
            standing.set_value(::sched_setaffinity(0, sizeof(cpus), &cpus) == 0
                               && ::sched_setscheduler(0, SCHED_FIFO, &priority) == 0);
            pollfd ready[2] {{m_watch, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            while (::poll(ready, 2, -1) < 0 && errno == EINTR) { }
            if (ready[0].revents & POLLIN)
                m_renamed = ::rename(m_from.constData(), m_to.constData()) == 0;
        });
        m_standing = stood.get();
    }
    ~RenameOnDelete()
    {
        if (m_thread.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_watch, m_stop[0], m_stop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        ::sched_setaffinity(0, sizeof(m_before), &m_before);
    }
    RenameOnDelete(const RenameOnDelete&) = delete;
    RenameOnDelete& operator=(const RenameOnDelete&) = delete;
    // Watching, at its priority.
    bool isStanding() const { return m_standing; }
    // Whether it renamed (once its thread has ended: after the caller's run).
    bool renamed() const { return m_renamed; }

private:
    QByteArray m_from, m_to;
    cpu_set_t m_before {};
    int m_watch = -1;
    int m_stop[2] {-1, -1};
    bool m_standing = false;
    std::atomic<bool> m_renamed {false};
    std::thread m_thread;
};

} // namespace

class TestSetupUninstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_fakeUser = m_user.setUp(); }

    // "Remove settings" as the desktop user, from the home down, never through a link: each
    // level of the user's paths swapped for a link to a folder outside the home (which the
    // user could even write), before the run and by a loop during it. Nothing outside changes,
    // and the user's files elsewhere still go.
    void removeSettingsNeverLeavesTheHome_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("during");
        for (const char* level :
             {".config", ".config/Maelor", ".config/Maelor/Nestrel", ".config/Maelor/Nestrel.conf",
              ".config/autostart", ".config/autostart/Nestrel.desktop", ".local", ".local/share",
              ".local/share/Maelor", ".local/share/Maelor/Nestrel", "Desktop",
              "Desktop/Nestrel.desktop"}) {
            QTest::addRow("%s, before", level) << level << false;
            QTest::addRow("%s, during", level) << level << true;
        }
    }
    void removeSettingsNeverLeavesTheHome()
    {
        QFETCH(QString, level);
        QFETCH(bool, during);
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        const QString home = box.env().home() + "/";
        const QStringList files {".config/autostart/Nestrel.desktop", ".config/Maelor/Nestrel.conf",
                                 ".config/Maelor/Nestrel/x.ini",
                                 ".local/share/Maelor/Nestrel/nestrel.db",
                                 "Desktop/Nestrel.desktop"};
        for (const QString& file : files)
            QVERIFY(writeFile(home + file, "mine"));
        // The same names outside, under what the link at this level points at.
        const QString outside = box.env().root() + "/outside/";
        QStringList decoys;
        for (const QString& file : files) {
            if (file == level || file.startsWith(level + "/")) {
                decoys << outside + file;
                QVERIFY(writeFile(outside + file, "not the user's"));
            }
        }
        QVERIFY(m_user.enter(box));
        for (const QString& entry : QStringList {""} + treeOf(outside))
            QVERIFY(::lchown(QFile::encodeName(outside + entry).constData(), kUserId, kUserId)
                    == 0);
        const auto leave = qScopeGuard([] { FakeUser::leave(); });

        SetupWorker worker(box.installDir(), false, true);
        worker.setClearSettings(true);
        const auto removeAll = [&] {
            worker.removeShortcuts();
            worker.removeSysRegistry();
            worker.removeUserSettings();
        };
        if (during) {
            Swapper swapper(home + level, outside + level);
            QVERIFY(swapper.isRunning());
            for (int i = 0; i < 20; ++i)
                removeAll();
        } else {
            QVERIFY(QFile::rename(home + level, home + level + ".aside"));
            QVERIFY(QFile::link(outside + level, home + level));
            removeAll();
        }
        for (const QString& decoy : decoys)
            QCOMPARE(readAll(decoy), QByteArray("not the user's"));
        for (const QString& file : files) {
            if (file != level && !file.startsWith(level + "/"))
                QVERIFY2(!QFileInfo::exists(home + file), qPrintable(file));
        }
    }

    // The removal runs with the user's rights: what root put in the user's data folder stays.
    void removeSettingsRunsAsTheUser()
    {
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        const QString data = box.env().home() + "/.local/share/Maelor/Nestrel/";
        QVERIFY(writeFile(data + "nestrel.db", "mine"));
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] { FakeUser::leave(); });
        QVERIFY(writeFile(data + "roots/file", "root's"));
        QVERIFY(::chmod(QFile::encodeName(data + "roots").constData(), 0755) == 0);
        SetupWorker worker(box.installDir(), false, true);
        worker.removeUserSettings();
        QVERIFY(!QFileInfo::exists(data + "nestrel.db"));
        QCOMPARE(readAll(data + "roots/file"), QByteArray("root's"));
    }

    void uninstFromTheInstallFolderStagesACopyThatRemovesTheInstallation()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        const UsersFiles user(box);
        QVERIFY(QFileInfo::exists(box.launcher()));
        QVERIFY(hasUninstallRecord(box));
        writeLegacyRecords(box);

        const int exits = box.exitLines();
        const SetupSandbox::Run run = box.run(box.installDir() + "uninst", {"/S"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(box.waitForStagedExit(exits), run.output.constData());
        const QString log = box.log();
        QVERIFY(log.contains("[main] launched uninstall helper, exiting"));
        // The copy got the uninstall option in front and the arguments as given.
        QVERIFY2(log.contains("QList(\"--uninstall\", \"/S\", \"--dir=" + box.path("/opt/Nestrel")),
                 qPrintable(log));
        QVERIFY(log.contains("[main] mode: uninstall silent"));
        QVERIFY(log.contains("[main] exit: 0"));

        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!QFileInfo::exists(user.personalLink));
        QVERIFY(!QFileInfo::exists(user.menuGroup));
        QVERIFY(!QFileInfo::exists(user.autostart));
        QVERIFY(!hasUninstallRecord(box));
        // Settings and data stay without "Remove settings".
        QVERIFY(QFileInfo::exists(user.store));
        QVERIFY(QFileInfo::exists(user.roaming + "x.ini"));
        QVERIFY(QFileInfo::exists(user.local + "nestrel.db"));
        // The staged copy removed itself.
        QVERIFY(waitUntil([&] { return stagingFolders(box).isEmpty(); }));
    }

    // Debian mounts /run noexec: the uninstaller is still staged where it can run.
    void uninstallWithRunMountedNoexec()
    {
        SetupSandbox box;
        const QByteArray run = QFile::encodeName(box.path("/run"));
        QDir().mkpath(box.path("/run"));
        if (::mount("tmpfs", run.constData(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV,
                    "mode=0755")
            != 0) {
            QSKIP("no tmpfs mount here (needs CAP_SYS_ADMIN)");
        }
        const auto unmount = qScopeGuard([&] { ::umount2(run.constData(), MNT_DETACH); });
        QVERIFY(install(box));
        const int exits = box.exitLines();
        const SetupSandbox::Run uninstall = box.run(box.installDir() + "uninst", {"/S"});
        QCOMPARE(uninstall.exitCode, 0);
        QVERIFY2(box.waitForStagedExit(exits), qPrintable(box.log()));
        const QString log = box.log();
        QVERIFY2(log.mid(log.lastIndexOf("[main] exit:")).startsWith("[main] exit: 0"),
                 qPrintable(log.right(2000)));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!hasUninstallRecord(box));
        QVERIFY(waitUntil([&] { return stagingFolders(box).isEmpty(); }));
    }

    // /var kept on another disk behind a link: the staged copy, which sees its own folder on its
    // real path, still knows it is the copy and does the uninstall.
    void uninstallWithTheWorkFolderBehindALink()
    {
        SetupSandbox box;
        QVERIFY(QDir().mkpath(box.path("/data/var/lib")));
        QVERIFY(QFile::link("data/var", box.path("/var")));
        QVERIFY(install(box));
        const int exits = box.exitLines();
        const SetupSandbox::Run run = box.run(box.installDir() + "uninst", {"/S"});
        QVERIFY2(run.exitCode == 0, qPrintable(box.log().right(2000)));
        QVERIFY(box.waitForStagedExit(exits));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!hasUninstallRecord(box));
        QVERIFY(waitUntil([&] { return stagingFolders(box).isEmpty(); }));
        // Nothing left to uninstall: the copy takes no folder of its own for an installation.
        QCOMPARE(box.run(box.stageInstaller(), {"/uninstall", "/S"}).exitCode, 0);
    }

    void stagingOptionsAndOldFolders()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        // Leftovers of an earlier staging, and a folder that is not one.
        QDir().mkpath(box.path("/var/lib/Maelor/NestrelSetup/12345"));
        writeFile(box.path("/var/lib/Maelor/NestrelSetup/12345/uninst"), "old");
        QDir().mkpath(box.path("/var/lib/Maelor/NestrelSetup/keep"));
        const int exits = box.exitLines();
        QCOMPARE(box.run(box.installDir() + "uninst", {"-uninstall", "/S"}).exitCode, 0);
        QVERIFY(box.waitForStagedExit(exits));
        QVERIFY2(box.log().contains("QList(\"-uninstall\", \"/S\", \"--dir="),
                 qPrintable(box.log()));
        QVERIFY(waitUntil([&] { return stagingFolders(box) == QStringList {"keep"}; }));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }

    // While another installer run holds the lock, an uninstall or an install is told so and
    // ends with 1, touching nothing.
    void secondInstallerExitsWithoutTouchingAnything_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::newRow("uninstall") << true;
        QTest::newRow("install") << false;
    }
    void secondInstallerExitsWithoutTouchingAnything()
    {
        QFETCH(bool, uninstall);
        SetupSandbox box;
        QVERIFY(install(box));
        QDir().mkpath(box.path("/run"));
        const int fd = ::open(
            QFile::encodeName(box.path("/run/NestrelSetup_SingleInstance_Mutex.lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const QStringList before = treeOf(box.root());
        const QString log = box.log();
        const SetupSandbox::Run run
            = box.run(uninstall ? box.installDir() + "uninst" : box.stageInstaller(), {"/S"});
        ::close(fd);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains("Another Nestrel installer is running."),
                 run.output.constData());
        QVERIFY(!run.output.contains("Nestrel is already running"));
        QCOMPARE(treeOf(box.root()), before);
        QCOMPARE(box.log(), log);
    }

    void refusedFolderIsLeftAlone()
    {
        SetupSandbox box;
        // Records naming a folder that holds no installation.
        const QString other = box.path("/srv/Nestrel/");
        QDir().mkpath(other);
        writeFile(other + "notes.txt", "mine");
        QDir().mkpath(QFileInfo(box.registry()).absolutePath());
        {
            QSettings settings(box.registry(), QSettings::IniFormat);
            settings.setValue(
                "Software/Microsoft/Windows/CurrentVersion/Uninstall/Nestrel/InstallLocation",
                other);
        }
        const QString setup = box.stageInstaller(QString());
        const int exits = box.exitLines();
        // A silent uninstall that cannot finish says so to whoever waits for it.
        QCOMPARE(box.run(setup, {"--uninstall", "--silent"}).exitCode, 1);
        QVERIFY(box.waitForStagedExit(exits));
        QVERIFY2(box.log().contains("Uninstall safety check failed"), qPrintable(box.log()));
        QVERIFY(box.log().contains("[main] exit: 1"));
        QCOMPARE(readAll(other + "notes.txt"), QByteArray("mine"));
        QVERIFY(hasUninstallRecord(box));
    }

    // "Remove settings": the settings store and both data folders go; a company folder only
    // when nothing of another product is left in it.
    void removeSettingsThroughTheWorker_data()
    {
        QTest::addColumn<bool>("otherProduct");
        QTest::newRow("only Nestrel") << false;
        QTest::newRow("another product of the maker") << true;
    }
    void removeSettingsThroughTheWorker()
    {
        QFETCH(bool, otherProduct);
        SetupSandbox box;
        QVERIFY(install(box));
        const UsersFiles user(box);
        const QString localCompany = box.env().home() + "/.local/share/Maelor/";
        const QString configCompany = box.env().configHome() + "/Maelor/";
        if (otherProduct) {
            writeFile(localCompany + "Ocellus/data.db", "other");
            writeFile(configCompany + "Ocellus.conf", "other");
        }
        writeFile(box.env().documentsDir() + "export.dat", "mine"); // never touched
        writeFile(box.installDir() + "config.ini", "portable settings");
        QDir().mkpath(box.installDir() + "data");
        writeFile(box.installDir() + "data/nestrel.db", "portable history");

        QStringList errors;
        QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(user.store));
        QVERIFY(!QFileInfo::exists(user.roaming));
        QVERIFY(!QFileInfo::exists(user.local));
        QCOMPARE(QFileInfo::exists(localCompany), otherProduct);
        QCOMPARE(QFileInfo::exists(configCompany), otherProduct);
        if (otherProduct) {
            QCOMPARE(readAll(localCompany + "Ocellus/data.db"), QByteArray("other"));
            QCOMPARE(readAll(configCompany + "Ocellus.conf"), QByteArray("other"));
        }
        QCOMPARE(readAll(box.env().documentsDir() + "export.dat"), QByteArray("mine"));
    }

    void withoutRemoveSettingsPortableDataStays()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        writeFile(box.installDir() + "portable.cfg", "");
        writeFile(box.installDir() + "user.ini", "u");
        QDir().mkpath(box.installDir() + "data");
        writeFile(box.installDir() + "data/nestrel.db", "portable history");
        QStringList errors;
        QVERIFY(uninstallWithWorker(box.installDir(), false, &errors));
        QCOMPARE(errors, QStringList());
        QCOMPARE(treeOf(box.installDir()),
                 (QStringList {"data", "data/nestrel.db", "portable.cfg", "user.ini"}));
        QVERIFY(!hasUninstallRecord(box));
    }

    // A link in the install folder goes as a link; what it points at stays.
    void linksAreRemovedNotFollowed()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        QDir().mkpath(box.env().root() + "/outside");
        writeFile(box.env().root() + "/outside/precious", "keep");
        QFile::link(box.env().root() + "/outside", box.installDir() + "dirlink");
        QFile::link(box.env().root() + "/outside/precious", box.installDir() + "filelink");
        QStringList errors;
        QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QCOMPARE(readAll(box.env().root() + "/outside/precious"), QByteArray("keep"));
    }

    // Root in the user's home: a folder that links out of it is not followed.
    void userFilesBehindLinksOutOfTheHomeStay()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        const QString outside = box.env().root() + "/elsewhere";
        writeFile(outside + "/Nestrel.desktop", "not the user's");
        writeFile(outside + "/Nestrel.conf", "not the user's");
        QVERIFY(QFile::link(outside, box.env().configHome() + "/autostart"));
        QVERIFY(QFile::link(outside, box.env().configHome() + "/Maelor"));
        QStringList errors;
        QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
        QCOMPARE(errors, QStringList());
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QCOMPARE(readAll(outside + "/Nestrel.desktop"), QByteArray("not the user's"));
        QCOMPARE(readAll(outside + "/Nestrel.conf"), QByteArray("not the user's"));
    }

    // Nothing the installer made stays after an uninstall but its log and the lock beside it; an
    // applications folder that was there before stays.
    void uninstallLeavesOnlyTheLog_data()
    {
        QTest::addColumn<bool>("appsFolderBefore");
        QTest::newRow("applications folder made by the installer") << false;
        QTest::newRow("applications folder there before") << true;
    }
    void uninstallLeavesOnlyTheLog()
    {
        QFETCH(bool, appsFolderBefore);
        SetupSandbox box;
        QVERIFY(box.linkTool("update-desktop-database"));
        const QString apps = box.path("/usr/local/share/applications");
        if (appsFolderBefore)
            QVERIFY(QDir().mkpath(apps));
        const QStringList before = treeOf(box.root());
        QVERIFY(install(box));
        QVERIFY(QFileInfo::exists(apps + "/mimeinfo.cache"));
        const int exits = box.exitLines();
        QCOMPARE(box.run(box.installDir() + "uninst", {"/S"}).exitCode, 0);
        QVERIFY(box.waitForStagedExit(exits));

        QStringList added = treeOf(box.root());
        for (const QString& entry : before)
            added.removeAll(entry);
        QStringList expected {"run", "run/Nestrel", "run/Nestrel/setup.log",
                              "run/NestrelSetup_SingleInstance_Mutex.lock"};
        if (appsFolderBefore) {
            // The desktop database of the folder, brought up to date.
            expected << "usr/local/share/applications/mimeinfo.cache";
            expected.sort();
        }
        QCOMPARE(added, expected);
        QCOMPARE(QFileInfo(apps).isDir(), appsFolderBefore);
    }

    // The user's desktop folder comes from the user's folder list, read as the user: a list
    // behind a link or a FIFO in its place gives the default, at once.
    void desktopFolderFromTheUsersFolderList_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // below the home
        QTest::newRow("a file") << "file"
                                << "/Schreibtisch";
        QTest::newRow("a link to a list elsewhere") << "link"
                                                    << "/Desktop";
        QTest::newRow("a FIFO") << "fifo"
                                << "/Desktop";
    }
    void desktopFolderFromTheUsersFolderList()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        if (!m_fakeUser)
            QSKIP("no private /etc/passwd here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        const QString list = box.env().home() + "/.config/user-dirs.dirs";
        const QByteArray line = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
        QDir().mkpath(box.env().home() + "/.config");
        if (kind == "file") {
            QVERIFY(writeFile(list, line));
        } else if (kind == "link") {
            QVERIFY(writeFile(box.env().root() + "/elsewhere", line));
            QVERIFY(QFile::link(box.env().root() + "/elsewhere", list));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0644), 0);
        }
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] { FakeUser::leave(); });
        QCOMPARE(userDesktopPath(), box.env().home() + expected);
    }

    // A FIFO where the user's folder list should be: the root uninstaller neither hangs on it nor
    // keeps the lock.
    void fifoInTheUsersHomeHangsNothing()
    {
        if (!m_fakeUser)
            QSKIP("no private /etc/passwd here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        QVERIFY(install(box));
        const QByteArray fifo = QFile::encodeName(box.env().home() + "/.config/user-dirs.dirs");
        QDir().mkpath(box.env().home() + "/.config");
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([&] {
            FakeUser::leave();
            // A reader stuck in open() gets an end of file.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        });
        QVERIFY2(uninstallFor(box, kUserId), "the uninstaller hangs on the FIFO");
        QVERIFY(box.log().contains("[main] exit: 0"));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(lockIsFree(box));
    }

    // The desktop user stops each process of theirs that root runs as them, while root
    // uninstalls for them: root does not wait on what it runs as that user. The run ends within
    // seconds, the program and the records are gone and the lock is free. Stopped as they set to
    // work, the children removed nothing: the user's launchers stay, the log says which, and the
    // silent run exits non-zero. Stopped right after their removal, they left nothing behind, and
    // nothing is named.
    void userStoppingRootsChildrenStallsNothing_data()
    {
        QTest::addColumn<QString>("on");
        QTest::addColumn<QStringList>("folders"); // in the home
        QTest::addColumn<bool>("removed");
        QTest::newRow("as they set to work") << "open" << QStringList {""} << false;
        QTest::newRow("right after their removal")
            << "delete" << QStringList {"Desktop", ".config/autostart"} << true;
    }
    void userStoppingRootsChildrenStallsNothing()
    {
        QFETCH(QString, on);
        QFETCH(QStringList, folders);
        QFETCH(bool, removed);
        if (!m_fakeUser)
            QSKIP("no private /etc/passwd here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        QVERIFY(install(box));
        const UsersFiles user(box);
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] { FakeUser::leave(); });
        for (QString& folder : folders)
            folder = box.env().home() + "/" + folder;
        const int exits = box.exitLines();
        const int code = uninstallBesideAStopper(box, kUserId, on, folders);
        if (code == kNoStopper)
            QSKIP("no real-time priority or inotify watch here");
        QVERIFY2(code >= 0, "root waits on its child that the user stopped");
        QVERIFY(box.waitForStagedExit(exits));
        const QString log = box.log();
        // Root gave up on each child that removed a launcher, and went on.
        QVERIFY2(log.count("was stopped ; killed, going on without its answer") >= 2,
                 qPrintable(log));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!hasUninstallRecord(box));
        QVERIFY(lockIsFree(box));
        // Nothing reported as done that was not, nor as left that went: each launcher of the
        // user's named is still there, and then the caller sees the failure.
        QStringList stayed = namedIn(log);
        for (const QString& file : std::as_const(stayed))
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        // Stopped too, the look at what stayed tells nothing: those files are named as not
        // checked, never as left.
        QCOMPARE(stayed, QStringList());
        QStringList notChecked = namedIn(log, "not checked");
        notChecked.sort();
        QCOMPARE(notChecked,
                 removed ? QStringList() : (QStringList {user.autostart, user.personalLink}));
        QCOMPARE(QFileInfo::exists(user.personalLink), !removed);
        QCOMPARE(QFileInfo::exists(user.autostart), !removed);
        QCOMPARE(code, removed ? 0 : 1);
    }

    // A launcher of the user's that the user's own rights cannot remove (its folder is root's):
    // the silent uninstall removes the rest, names what stayed and exits non-zero.
    void userFilesThatCannotGoFailTheSilentRun()
    {
        if (!m_fakeUser)
            QSKIP("no private /etc/passwd here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        QVERIFY(install(box));
        const UsersFiles user(box);
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] { FakeUser::leave(); });
        QVERIFY(makeRootsFolder(QFileInfo(user.autostart).path()));
        QVERIFY(!uninstallFor(box, kUserId));
        QVERIFY(box.log().contains("[main] exit: 1"));
        QCOMPARE(namedIn(box.log()), QStringList {user.autostart});
        QVERIFY(QFileInfo::exists(user.autostart));
        QVERIFY(!QFileInfo::exists(user.personalLink));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!hasUninstallRecord(box));
        QVERIFY(lockIsFree(box));
    }

    // Both the removal of a launcher and the later look at it wait on a mount that does not
    // answer: the run names it as not checked, apart from the launcher it knows is still there
    // (its folder is root's), which it names as left.
    void filesThatCannotBeCheckedAreNotNamedAsLeft()
    {
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        QVERIFY(install(box));
        const UsersFiles user(box);
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QVERIFY(m_user.enter(box));
        const QByteArray autostartFolder = QFile::encodeName(QFileInfo(user.autostart).path());
        QVERIFY(makeRootsFolder(QFileInfo(user.personalLink).path()));
        QCOMPARE(::mount(QFile::encodeName(share.mountPoint()).constData(),
                         autostartFolder.constData(), nullptr, MS_BIND, nullptr),
                 0);
        const auto leave = qScopeGuard([&] {
            FakeUser::leave();
            qunsetenv("NESTREL_USER_CHILD_BOUND_MS");
            share.release();
            ::umount2(autostartFolder.constData(), MNT_DETACH);
        });
        qputenv("NESTREL_USER_CHILD_BOUND_MS", "300");

        SetupWorker worker(box.installDir(), false, true);
        worker.setAllowPrompt(false);
        QStringList errors;
        QObject::connect(&worker, &SetupWorker::sigError,
                         [&errors](const QString& message) { errors << message; });
        QSignalSpy notRemoved(&worker, &SetupWorker::userFilesNotRemoved);
        worker.doWork();
        QCOMPARE(errors,
                 QStringList {"Nestrel was removed, but these files could not be removed:\n"
                              + user.personalLink
                              + "\n\nWhether these files were removed could not be checked:\n"
                              + user.autostart});
        QCOMPARE(notRemoved.count(), 1);
        QCOMPARE(notRemoved.at(0).at(0).toStringList(), QStringList {user.personalLink});
        QCOMPARE(notRemoved.at(0).at(1).toStringList(), QStringList {user.autostart});
        QCOMPARE(worker.userFilesStayed(), QStringList {user.personalLink});
        QCOMPARE(worker.userFilesNotChecked(), QStringList {user.autostart});
        QVERIFY(QFileInfo::exists(user.personalLink));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!hasUninstallRecord(box));
    }

    // "Remove settings" of a data folder that takes longer to remove than root waits on a child
    // that says nothing (the bound shortened here): a removal that gets on finishes. One that
    // cannot (a folder of root's in it) ends the run with an error that names what stayed.
    void removalOfALargeSettingsTree_data()
    {
        QTest::addColumn<bool>("rootsFolder");
        QTest::newRow("the user's files only") << false;
        QTest::newRow("a folder of root's inside") << true;
    }
    void removalOfALargeSettingsTree()
    {
        QFETCH(bool, rootsFolder);
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        constexpr int kBoundMs = 400;
        SetupSandbox box;
        const QString data = box.env().home() + "/.local/share/Maelor/Nestrel";
        for (int folder = 0; folder < 100; ++folder) {
            const QByteArray dir
                = QFile::encodeName(data + QStringLiteral("/blobs/%1").arg(folder));
            QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
            for (int file = 0; file < 1200; ++file) {
                const int fd = ::open(dir + '/' + QByteArray::number(file),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
        }
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] {
            FakeUser::leave();
            qunsetenv("NESTREL_USER_CHILD_BOUND_MS");
        });
        if (rootsFolder) {
            QVERIFY(writeFile(data + "/roots/file", "root's"));
            QVERIFY(::chmod(QFile::encodeName(data + "/roots").constData(), 0755) == 0);
        }
        qputenv("NESTREL_USER_CHILD_BOUND_MS", QByteArray::number(kBoundMs));
        QStringList errors;
        QElapsedTimer took;
        took.start();
        QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
        // The removal outlasted the bound (else the tree shows nothing about it).
        QVERIFY2(took.elapsed() > kBoundMs, qPrintable(QString::number(took.elapsed())));
        if (rootsFolder) {
            QCOMPARE(errors,
                     QStringList {"Nestrel was removed, but these files could not be "
                                  "removed:\n"
                                  + data});
            QCOMPARE(treeOf(data), (QStringList {"roots", "roots/file"}));
        } else {
            QCOMPARE(errors, QStringList());
            QVERIFY(!QFileInfo::exists(data));
        }
    }

    // "Remove settings" of a data folder far deeper than any path the system takes: it goes,
    // walked with only a few folders open at a time (the limit on open files is set well below
    // its depth). What cannot go (a folder of root's at the bottom) is named, and the rest goes.
    void removalOfADeepSettingsTree_data()
    {
        QTest::addColumn<bool>("desktopUser");
        QTest::addColumn<bool>("rootsFolder");
        QTest::newRow("as the desktop user") << true << false;
        QTest::newRow("as the user the installer runs as") << false << false;
        QTest::newRow("a folder of root's at the bottom") << true << true;
    }
    void removalOfADeepSettingsTree()
    {
        QFETCH(bool, desktopUser);
        QFETCH(bool, rootsFolder);
        if (desktopUser && !m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        constexpr int kLevels = 300;
        SetupSandbox box;
        QVERIFY(install(box));
        const QString data = box.env().home() + "/.local/share/Maelor/Nestrel";
        QVERIFY(writeFile(data + "/nestrel.db", "history"));
        if (desktopUser)
            QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([&] {
            FakeUser::leave();
            removeDeepTree(AT_FDCWD, QFile::encodeName(data).constData());
        });
        QVERIFY(makeDeepTree(data + "/deep", kLevels, desktopUser ? kUserId : 0, rootsFolder));

        QStringList errors;
        {
            const OpenFileLimit limit(48);
            QVERIFY(limit.isSet());
            QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
        }
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!hasUninstallRecord(box));
        if (!rootsFolder) {
            QCOMPARE(errors, QStringList());
            QVERIFY(!QFileInfo::exists(data));
            return;
        }
        QCOMPARE(
            errors,
            QStringList {"Nestrel was removed, but these files could not be removed:\n" + data});
        // Only the chain down to root's folder stays: every file of the user's went.
        int folders = 0;
        int files = 0;
        countTree(::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                  &folders, &files);
        QCOMPARE(folders, 1 + kLevels + 1);
        QCOMPARE(files, 1);
    }

    // "Remove settings" of a deep chain of folders while the run gets a few percent of one CPU,
    // as on a busy machine: on its way back up the removal lists nothing new and takes longer
    // than root waits on a child that says nothing. Every folder it removes is progress: the
    // tree goes.
    void deepTreeGoesOnABusyMachine()
    {
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        constexpr int kLevels = 1500;
        constexpr int kBoundMs = 400;
        constexpr int kPercent = 10;
        SetupSandbox box;
        const QString data = box.env().home() + "/.local/share/Maelor/Nestrel";
        QVERIFY(QDir().mkpath(data));
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([&] {
            FakeUser::leave();
            qunsetenv("NESTREL_USER_CHILD_BOUND_MS");
            removeDeepTree(AT_FDCWD, QFile::encodeName(data).constData());
        });
        QVERIFY(makeDeepTree(data + "/deep", kLevels, kUserId, false, true));
        const CpuShare share(kPercent);
        if (!share.isValid())
            QSKIP("no cpu control group here (needs cgroup v1 cpu, as root)");
        qputenv("NESTREL_USER_CHILD_BOUND_MS", QByteArray::number(kBoundMs));
        UserFiles::Result result {-1, false, {}};
        qint64 took = 0;
        std::thread([&] {
            QElapsedTimer timer;
            timer.start();
            if (share.enter())
                result = UserFiles::remove(box.env().home(), data, UserFiles::Kind::Tree);
            took = timer.elapsed();
        }).join();
        // The removal outlasted the bound (else the tree shows nothing about it).
        QVERIFY2(took > kBoundMs, qPrintable(QString::number(took)));
        QCOMPARE(result.error, 0);
        QVERIFY(!QFileInfo::exists(data));
    }

    // "Remove settings" of a tree deeper than the folders the walk holds open, and one of those
    // it closed moved elsewhere in the home while the walk is below it: on its way back up the
    // walk finds that the folder above it is no longer the one it came down from, and stops. It
    // removes nothing where the folder went, and the run names the data folder as left.
    void removalStopsWhereAFolderAboveWasMoved()
    {
        if (!m_fakeUser)
            QSKIP("no mount namespace here (needs CAP_SYS_ADMIN)");
        SetupSandbox box;
        const QString data = box.env().home() + "/.local/share/Maelor/Nestrel";
        // d1/d2/.../d40, d3 the one to move, a file at the bottom.
        QStringList levels {data};
        for (int level = 1; level <= 40; ++level)
            levels << levels.constLast() + QStringLiteral("/d%1").arg(level);
        QVERIFY(QDir().mkpath(levels.constLast()));
        QVERIFY(writeFile(levels.constLast() + "/file", "x"));
        // Where it goes: a folder of the user's with a file of its own, a few levels down.
        const QString elsewhere = box.env().home() + "/kept/a/b/c";
        QVERIFY(writeFile(elsewhere + "/kept", "the user's"));
        QVERIFY(m_user.enter(box));
        const auto leave = qScopeGuard([] { FakeUser::leave(); });

        QStringList errors;
        bool renamed = false;
        {
            const RenameOnDelete mover(levels.constLast(), levels.at(3), elsewhere + "/d3");
            if (!mover.isStanding())
                QSKIP("no real-time priority or inotify watch here");
            QVERIFY(uninstallWithWorker(box.installDir(), true, &errors));
            renamed = mover.renamed();
        }
        QVERIFY(renamed);
        QCOMPARE(
            errors,
            QStringList {"Nestrel was removed, but these files could not be removed:\n" + data});
        QCOMPARE(treeOf(box.env().home() + "/kept"),
                 (QStringList {"a", "a/b", "a/b/c", "a/b/c/d3", "a/b/c/kept"}));
        QVERIFY(QFileInfo::exists(levels.at(2)));
    }

    // A file that cannot be removed now is listed for the next elevated run, which removes it.
    void lockedFileIsRemovedByTheNextRun()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        const QString locked = box.installDir() + "NestrelHelper";
        if (!chattr("+i", locked))
            QSKIP("no immutable files here (needs CAP_LINUX_IMMUTABLE)");
        QStringList errors;
        QStringList texts;
        const bool done = uninstallWithWorker(box.installDir(), false, &errors, &texts);
        chattr("-i", locked); // as after a restart: nothing holds it any more
        QVERIFY(done);
        QCOMPARE(errors, QStringList());
        QVERIFY(!hasUninstallRecord(box));
        QVERIFY(texts.contains("Some files locked. Deletion will complete on reboot."));
        const QByteArray pending = readAll(pendingDeleteListPath());
        QVERIFY(pending.contains("NestrelHelper"));
        QVERIFY(pending.contains(QFile::encodeName(QDir::cleanPath(box.installDir())) + '\n'));
        QVERIFY(QFileInfo::exists(locked));

        // Any later run of the installer as root carries the list out.
        QCOMPARE(box.run(box.stageInstaller(), {"--silent", "--dir=relative"}).exitCode, 1);
        QVERIFY(box.log().contains("[main] pending deletes done: 2"));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(pendingDeleteListPath()));
    }

    // When even the list cannot take it, the run says so; records and launchers still go, so
    // nothing points at a half-removed installation.
    void fileThatCannotBeListedFailsTheRunButRecordsGo()
    {
        SetupSandbox box;
        QVERIFY(install(box));
        const QString locked = box.installDir() + "NestrelHelper";
        if (!chattr("+i", locked))
            QSKIP("no immutable files here (needs CAP_LINUX_IMMUTABLE)");
        QDir().mkpath(pendingDeleteListPath()); // a folder where the list should be
        QStringList errors;
        const bool done = uninstallWithWorker(box.installDir(), false, &errors);
        chattr("-i", locked);
        QVERIFY(done);
        QCOMPARE(errors,
                 QStringList {"Failed to remove installation files completely (some files "
                              "could not be scheduled for removal on reboot)."});
        QVERIFY(QFileInfo::exists(locked));
        QVERIFY(!QFileInfo::exists(box.installDir() + "Nestrel"));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!hasUninstallRecord(box));
    }

private:
    FakeUser m_user;
    bool m_fakeUser = false;
};

QTEST_GUILESS_MAIN(TestSetupUninstall)
#include "tst_setup_uninstall.moc"
