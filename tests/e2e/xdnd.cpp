/*
 * Drives XDND drags for end-to-end tests: xdndDrag moves the real pointer through xdotool, while
 * XdndTarget and TextDragSource start helper programs and learn what happened only from the files
 * those programs write and from their window titles. XdndTarget::start clears its directory and
 * waits for a visible "XdndTarget" window; waitAnswered then watches the "answered" file grow, and
 * waitDrop and drop read the report of one drop. TextDragSource waits in the same way for a
 * "DragSource" window and reads its one-line report once waitFinished returns. Both kill their
 * process on destruction if it is still running.
 */
#include "xdnd.h"

#include "nestrelrun.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

void xdotool(const QStringList& args)
{
    // QProcess::execute blocks until xdotool exits, so a whole scripted drag, sleeps included, is
    // over before the caller goes on; the exit code is ignored.
    QProcess::execute("xdotool", args);
}

void stop(QProcess& proc)
{
    if (proc.state() == QProcess::NotRunning)
        return;
    proc.kill();
    // Waits up to 3 s for the killed process to end before its QProcess is destroyed.
    proc.waitForFinished(3000);
}

} // namespace

namespace {

// xdotool commands for a drag up to the release, with the pauses asked for.
QStringList dragArgs(const QPoint& from, const QPoint& to, int steps, int stepMs)
{
    QStringList args;
    const auto move = [&](const QPoint& p) {
        args << "mousemove" << QString::number(p.x()) << QString::number(p.y());
    };
    // xdotool's sleep takes seconds, so a pause of 60 ms is written as "0.06".
    const auto pause = [&](int ms) { args << "sleep" << QString::number(ms / 1000.0); };
    move(from);
    pause(2 * stepMs);
    args << "mousedown"
         << "1";
    pause(stepMs);
    // Past the start distance first: the drag starts on the next turn of the source's event loop
    // and grabs the pointer; moves before that would only reach the row.
    move(from + QPoint(0, 12));
    pause(4 * stepMs);
    for (int i = 1; i <= steps; ++i) {
        // With from (100, 100), to (1000, 300) and 10 steps, step 3 goes to (100, 100) + (2700,
        // 600) / 10 = (370, 160); the last step lands exactly on to.
        move(from + (to - from) * i / steps);
        pause(stepMs);
    }
    // The last position has time to reach the target before the release that follows.
    pause(2 * stepMs);
    return args;
}

} // namespace

void xdndDrag(const QPoint& from, const QPoint& to, int steps, int stepMs,
              const std::function<void()>& beforeRelease)
{
    // The button is still down when this returns, so beforeRelease can wait, e.g. for
    // waitAnswered, before the mouseup drops.
    xdotool(dragArgs(from, to, steps, stepMs));
    if (beforeRelease)
        beforeRelease();
    xdotool({"mouseup", "1"});
}

XdndTarget::XdndTarget(const QString& dir)
    : m_dir(dir)
{ }

XdndTarget::~XdndTarget()
{
    stop(m_proc);
}

bool XdndTarget::start(int drops)
{
    // Old reports and the old answered file go, so drop numbers and the answered size start from
    // nothing, matching m_answered = 0.
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    m_answered = 0;
    m_proc.setProcessChannelMode(QProcess::ForwardedChannels);
    m_proc.start(binPath("nestrel_xdndtarget"), {m_dir, QString::number(drops)});
    return m_proc.waitForStarted()
        && waitUntil([] { return visibleWindowRect("XdndTarget").isValid(); }, 5000);
}

QRect XdndTarget::rect() const
{
    return visibleWindowRect("XdndTarget");
}

bool XdndTarget::waitDrop(int k, int timeoutMs)
{
    // For k = 2 this is <dir>/2/report.txt; the target renames the report into place only once it
    // is complete, so its existence means it can be read whole.
    const QString report = QString("%1/%2/report.txt").arg(m_dir).arg(k);
    return waitUntil([&] { return QFile::exists(report); }, timeoutMs);
}

bool XdndTarget::waitAnswered(int timeoutMs)
{
    const QString answered = m_dir + "/answered";
    // Each answered position appends a line, so any growth past the last size seen means a new
    // answer; the size is taken even on timeout, so the next call waits for answers newer than
    // this one.
    const bool ok = waitUntil([&] { return QFileInfo(answered).size() > m_answered; }, timeoutMs);
    m_answered = QFileInfo(answered).size();
    return ok;
}

DropData XdndTarget::drop(int k) const
{
    DropData data;
    const QString dir = QString("%1/%2/").arg(m_dir).arg(k);
    const QStringList lines
        = QString::fromUtf8(readAll(dir + "report.txt")).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        // Line i of the report belongs to <dir>/<k>/<i>.bin, so only the type name and whether the
        // size is -1 matter here; the size written on the line is not used.
        const QStringList parts = lines[i].split(' ');
        if (parts.size() != 3 || parts[0] != "type")
            continue;
        data.insert(parts[1],
                    parts[2] == "-1" ? QByteArray() : readAll(dir + QString::number(i) + ".bin"));
    }
    return data;
}

TextDragSource::TextDragSource(const QString& report, const QString& textFile, bool plainXlib)
    : m_report(report)
    , m_textFile(textFile)
    , m_plainXlib(plainXlib)
{ }

TextDragSource::~TextDragSource()
{
    stop(m_proc);
}

bool TextDragSource::start()
{
    // Without an old report, result() shows only this run's outcome.
    QFile::remove(m_report);
    // The pin marker arguments go to the Qt source only, and only if offerPinMarkers set an id of
    // 0 or more before start.
    if (m_plainXlib)
        m_proc.start(binPath("nestrel_xdndsource"), {m_report, m_textFile});
    else
        m_proc.start(binPath("nestrel_droptarget"),
                     QStringList {m_report, "--text-source", m_textFile}
                         + (m_pinId >= 0 ? QStringList {"--pin-markers", QString::number(m_pinId)}
                                         : QStringList()));
    return m_proc.waitForStarted()
        && waitUntil([] { return visibleWindowRect("DragSource").isValid(); }, 5000);
}

QRect TextDragSource::rect() const
{
    return visibleWindowRect("DragSource");
}

QString TextDragSource::result() const
{
    // trimmed drops the newline, leaving "copied" or "refused", or an empty string while no report
    // exists.
    return QString::fromUtf8(readAll(m_report)).trimmed();
}

bool TextDragSource::waitFinished(int timeoutMs)
{
    // Both sources exit once their drag is over, so the end of the process marks the end of the
    // drag.
    return m_proc.waitForFinished(timeoutMs);
}

void screenshot(const QString& path)
{
    QProcess::execute("import", {"-window", "root", path});
}
