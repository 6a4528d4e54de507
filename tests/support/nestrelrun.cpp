/*
 * Starts and watches Nestrel, or another built program, for tests, and reads back what it leaves
 * behind: its merged output, its log file, its item database through sqlite3, and its windows
 * through xdotool, xprop and xwininfo. Before starting a program named Nestrel, NestrelRun refuses
 * when a Nestrel of the same uid is running without this test process's run mark in its
 * environment. Otherwise it adds that mark, so the programs it starts can be told apart later. The
 * window helpers build on visibleWindowIds and xWindowGeometry. The tray helpers tell the icon
 * from popups by size (at most 40 x 40), and tell popups and a docked icon apart by
 * override-redirect state or parent window.
 */
#include "nestrelrun.h"

#include "testenv.h"

#include "common/platform/processtable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <signal.h>
#include <unistd.h>

#include <utility>

namespace {

// In the environment of every Nestrel this test process starts, and of those they start in turn.
const char kRunMark[] = "NESTREL_TEST_RUN";

// The mark is made once per test process from its pid and a random 64-bit number in hex, so two
// test runs that get the same pid still differ. Pid 4321 gives "4321-" followed by hex digits.
QString runMark()
{
    static const QString mark = QStringLiteral("%1-%2").arg(
        QString::number(QCoreApplication::applicationPid()),
        QString::number(QRandomGenerator::system()->generate64(), 16));
    return mark;
}

// The user a command prefix (setpriv --reuid=...) runs the program as.
uint programUid(const QStringList& prefix)
{
    // With "--reuid=1000" in the prefix, mid(8) skips the eight characters of "--reuid=" and gives
    // 1000.
    for (const QString& arg : prefix) {
        if (arg.startsWith(QLatin1String("--reuid=")))
            return arg.mid(8).toUInt();
    }
    // Without such an argument the program runs as this process's real user.
    return ::getuid();
}

// Nestrel programs of uid that this test did not start: each one's single-instance check
// counts them.
QStringList foreignNestrels(uint uid)
{
    // /proc/<pid>/environ holds NUL-separated NAME=value entries, so the mark is looked for as one
    // whole entry, "NESTREL_TEST_RUN=<mark>".
    const QByteArray own = QByteArray(kRunMark) + '=' + runMark().toUtf8();
    QStringList found;
    for (const platform::ProcessInfo& process : platform::processList()) {
        // Only processes of the given uid, named Nestrel in any letter case, are looked at.
        if (process.uid != uid
            || process.name.compare(QLatin1String("Nestrel"), Qt::CaseInsensitive) != 0)
            continue;
        // readAll gives an empty array when the file cannot be opened. A Nestrel this test
        // started, or one started by such a program, has inherited the mark and is skipped.
        const QByteArray environ = readAll(QStringLiteral("/proc/%1/environ").arg(process.pid));
        // Unreadable: it is exiting.
        if (!environ.isEmpty() && !environ.split('\0').contains(own))
            found << QStringLiteral("%1 (%2)")
                         .arg(process.pid)
                         .arg(platform::processExecutable(process.pid));
    }
    return found;
}

} // namespace

// An empty program means the built Nestrel from binPath. Output and errors come through one
// channel into m_out, and only while events are processed, as waitUntil does.
NestrelRun::NestrelRun(const TestEnv& env, const QString& program)
    : m_env(env)
    , m_program(program.isEmpty() ? binPath(QStringLiteral("Nestrel")) : program)
{
    m_proc.setProcessEnvironment(env.processEnvironment());
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_proc, &QProcess::readyRead, [this] { m_out += m_proc.readAll(); });
}

NestrelRun::~NestrelRun()
{
    // Kills rather than asking for a shut-down, and waits at most 3 s for the exit.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
}

bool NestrelRun::start(const QStringList& args, const QStringList& prefix)
{
    // The foreign-instance check and the mark apply only when the file name is exactly "Nestrel",
    // so helper programs start without them. The uid checked is the one the prefix runs the
    // program as.
    if (QFileInfo(m_program).fileName() == QLatin1String("Nestrel")) {
        const uint uid = programUid(prefix);
        const QStringList foreign = foreignNestrels(uid);
        if (!foreign.isEmpty()) {
            qWarning().noquote() << "another Nestrel of uid" << uid
                                 << "runs that this test did not start, pid" << foreign.join(", ")
                                 << "- it would stop the test's Nestrel as a second instance; end "
                                    "it, or run the test in a PID namespace of its own";
            return false;
        }
        // The mark is added to the environment set at this moment, so setEnvironment has to be
        // called before start for the mark to be kept.
        QProcessEnvironment env = m_proc.processEnvironment();
        env.insert(QLatin1String(kRunMark), runMark());
        m_proc.setProcessEnvironment(env);
    }
    if (prefix.isEmpty()) {
        m_proc.start(m_program, args);
    } else {
        // The first word of the prefix is the program that is started. Prefix {"setpriv",
        // "--reuid=1000"} with args {"-x"} runs: setpriv --reuid=1000 <program> -x.
        m_proc.start(prefix.first(), prefix.mid(1) + QStringList {m_program} + args);
    }
    return m_proc.waitForStarted(5000);
}

bool NestrelRun::waitForExit(int timeoutMs)
{
    if (m_proc.state() == QProcess::NotRunning)
        return true;
    // Events are processed while waiting, so readyRead keeps filling m_out. What is still buffered
    // after the exit is taken afterwards.
    const bool done
        = waitUntil([this] { return m_proc.state() == QProcess::NotRunning; }, timeoutMs);
    m_out += m_proc.readAll();
    return done;
}

bool NestrelRun::terminate(int timeoutMs)
{
    // The signal goes to processId(), which is the prefix's program when a prefix was given.
    if (m_proc.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_proc.processId()), SIGTERM);
    return waitForExit(timeoutMs);
}

QString NestrelRun::logPath() const
{
    // tempDir ends with "/", so the log is <runtime>/Nestrel/Nestrel.log. log() is empty while the
    // file cannot be read.
    return m_env.tempDir() + "Nestrel.log";
}

QString NestrelRun::log() const
{
    return QString::fromUtf8(readAll(logPath()));
}

bool NestrelRun::waitForLog(const QRegularExpression& re, int timeoutMs) const
{
    // Each check rereads the whole log, so lines written before the call also match.
    return waitUntil([&] { return re.match(log()).hasMatch(); }, timeoutMs);
}

QStringList runningNestrelPids(const QString& stagedBelow)
{
    QStringList pids;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        QString exe = QFileInfo("/proc/" + pid + "/exe").symLinkTarget();
        // " (deleted)" is 10 characters. Chopping it keeps a program whose file was replaced while
        // it ran.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        // Entries that are not pids, and processes whose exe link cannot be read, give no Nestrel
        // file name and are dropped here.
        if (QFileInfo(exe).fileName() != QLatin1String("Nestrel"))
            continue;
        if (exe.startsWith(QStringLiteral(NESTREL_BIN_DIR)) || exe.startsWith(stagedBelow))
            pids << pid;
    }
    return pids;
}

QStringList itemDbQuery(const TestEnv& env, const QString& sql)
{
    QProcess sqlite;
    // Waits up to 5 s. Empty lines are dropped, so both no rows and a failed run give an empty
    // list.
    sqlite.start("sqlite3", {"-separator", "|", env.dataDir() + "nestrel.db", sql});
    sqlite.waitForFinished(5000);
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

int itemDbRows(const TestEnv& env)
{
    // An empty result gives value(0) == "" and toInt() == 0, so a missing database counts as no
    // rows.
    return itemDbQuery(env, "select count(*) from kx_table").value(0).toInt();
}

QStringList visibleWindowIds(const QStringList& criteria)
{
    // xdotool's search stops at the first X error, with no output: a window destroyed while it
    // walks the tree (a menu, a tooltip, a program's first frames) is one. It is asked again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Each attempt waits up to 5 s. After ten attempts that all report an X error, the result
        // is empty, the same as when no window is found.
        QProcess xdotool;
        xdotool.start("xdotool", QStringList {"search", "--onlyvisible"} + criteria);
        xdotool.waitForFinished(5000);
        if (!xdotool.readAllStandardError().contains("X Error"))
            return QString::fromUtf8(xdotool.readAllStandardOutput())
                .split('\n', Qt::SkipEmptyParts);
    }
    return {};
}

QString visibleWindowId(const QString& title)
{
    // The title is placed between ^ and $ without escaping, so xdotool matches it as a whole
    // pattern.
    return visibleWindowIds({"--name", "^" + title + "$"}).value(0);
}

bool nestrelWindowVisible()
{
    return !visibleWindowId("Nestrel").isEmpty();
}

namespace {

QString toolOutput(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    process.waitForFinished(5000);
    // Trimmed output; empty when the tool cannot run or prints nothing within 5 s.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotoolOutput(const QStringList& args)
{
    return toolOutput("xdotool", args);
}

// The numbers of a cardinal property (xprop), in order.
QList<int> xCardinals(const QStringList& args)
{
    QList<int> numbers;
    // From "_NET_WORKAREA(CARDINAL) = 0, 0, 1920, 1080", the text after the first '=' is split on
    // commas into {0, 0, 1920, 1080}. Without a '=' there are no numbers.
    for (const QString& n :
         toolOutput("xprop", args).section('=', 1).split(',', Qt::SkipEmptyParts))
        numbers << n.trimmed().toInt();
    return numbers;
}

} // namespace

bool nestrelWindowActive()
{
    const QStringList ids = visibleWindowIds({"--name", "^Nestrel$"});
    const QString active = xdotoolOutput({"getactivewindow"});
    // The focused window counts only when it is one of the visible windows titled exactly Nestrel.
    return !active.isEmpty() && ids.contains(active);
}

QRect visibleWindowRect(const QString& title)
{
    const QString id = visibleWindowId(title);
    return id.isEmpty() ? QRect() : xWindowGeometry(id);
}

QRect xWindowGeometry(const QString& id)
{
    QRect r;
    // --shell prints KEY=value lines. X=10, Y=20, WIDTH=300, HEIGHT=200 give QRect(10, 20, 300,
    // 200). A move keeps the size and a resize keeps the corner, so the order of the lines does
    // not matter.
    for (const QString& line : xdotoolOutput({"getwindowgeometry", "--shell", id}).split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "X")
            r.moveLeft(kv[1].toInt());
        else if (kv[0] == "Y")
            r.moveTop(kv[1].toInt());
        else if (kv[0] == "WIDTH")
            r.setWidth(kv[1].toInt());
        else if (kv[0] == "HEIGHT")
            r.setHeight(kv[1].toInt());
    }
    return r;
}

QRect xWindowFrame(const QString& id)
{
    // xwininfo: xdotool reports the place of a framed window shifted by its frame.
    QRect client;
    // Each value is the text after the first colon of its line.
    for (const QString& line : toolOutput("xwininfo", {"-id", id}).split('\n')) {
        const QString value = line.section(':', 1).trimmed();
        if (line.contains("Absolute upper-left X:"))
            client.moveLeft(value.toInt());
        else if (line.contains("Absolute upper-left Y:"))
            client.moveTop(value.toInt());
        else if (line.trimmed().startsWith("Width:"))
            client.setWidth(value.toInt());
        else if (line.trimmed().startsWith("Height:"))
            client.setHeight(value.toInt());
    }
    // Left, right, top and bottom.
    const QList<int> extents = xCardinals({"-id", id, "_NET_FRAME_EXTENTS"});
    if (client.isEmpty() || extents.size() != 4)
        return QRect();
    // The extents come as left, right, top, bottom. A client at (100, 50) of 800 x 600 with
    // extents 2, 2, 30, 2 gives (98, 20) of 804 x 632.
    return client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
}

QRect xWorkArea()
{
    const QList<int> n = xCardinals({"-root", "_NET_WORKAREA"});
    // The first four numbers describe the first desktop: x, y, width, height.
    return n.size() >= 4 ? QRect(n[0], n[1], n[2], n[3]) : QRect();
}

QRect waitTrayIconSettled(int timeoutMs)
{
    QRect icon;
    QRect last;
    const bool settled = waitUntil(
        [&] {
            // last takes the previous reading and icon the new one. The icon counts as settled
            // only when two readings in a row are equal and valid, so the first poll never
            // settles.
            last = std::exchange(icon, dockedTrayIconRect());
            return icon.isValid() && icon == last;
        },
        timeoutMs);
    return settled ? icon : QRect();
}

QRect popupRect()
{
    const QStringList ids = visibleWindowIds({"--class", "Nestrel"});
    for (const QString& id : ids) {
        const QRect r = xWindowGeometry(id);
        // Windows at most 40 on both sides are taken for the icon. A popup has to be larger on at
        // least one side.
        if (r.width() <= 40 && r.height() <= 40)
            continue;
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-id", id});
        xwininfo.waitForFinished(3000);
        // A failed or timed-out xwininfo gives no match, and the window is passed over.
        if (xwininfo.readAllStandardOutput().contains("Override Redirect State: yes"))
            return r;
    }
    return {};
}

bool trayMenuVisible()
{
    return popupRect().isValid();
}

QRect trayIconRect()
{
    const QStringList ids = visibleWindowIds({"--class", "Nestrel"});
    for (const QString& id : ids) {
        const QRect r = xWindowGeometry(id);
        // The first small, valid window in xdotool's order.
        if (r.isValid() && r.width() <= 40 && r.height() <= 40)
            return r;
    }
    return {};
}

QRect dockedTrayIconRect()
{
    const QStringList ids = visibleWindowIds({"--class", "Nestrel"});
    for (const QString& id : ids) {
        const QRect r = xWindowGeometry(id);
        // Only windows that could be the icon are asked about their parent.
        if (!r.isValid() || r.width() > 40 || r.height() > 40)
            continue;
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-tree", "-id", id});
        xwininfo.waitForFinished(3000);
        const QStringList lines = QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n');
        for (const QString& line : lines) {
            // A parent other than the root window means the tray host has taken the icon in.
            if (line.trimmed().startsWith(QLatin1String("Parent window id:"))
                && !line.contains(QLatin1String("(the root window)")))
                return r;
        }
    }
    return {};
}
