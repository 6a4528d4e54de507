/*
 * Drives the nestrel_paste_target program and reads its standard output into m_out, but only while
 * events are processed. windowId, waitForLine and lastText reread the whole buffer, so every
 * report seen so far stays available. start has to run first: it connects the collector and waits
 * for a "window:" line.
 */
#include "pastetargetprocess.h"

#include "testenv.h"

PasteTargetProcess::~PasteTargetProcess()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // Asks first, then kills if the program has not exited after 5 s.
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000))
        m_proc.kill();
}

bool PasteTargetProcess::start()
{
    QObject::connect(&m_proc, &QProcess::readyReadStandardOutput,
                     [this] { m_out += m_proc.readAllStandardOutput(); });
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(binPath(QStringLiteral("nestrel_paste_target")), {});
    // Succeeds only when the program has started and has reported its window within 10 s.
    return m_proc.waitForStarted(5000)
        && waitUntil([this] { return !windowId().isEmpty(); }, 10000);
}

bool PasteTargetProcess::activate()
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::fromLatin1(windowId())});
    // Events are processed while xdotool runs, so the program's output keeps coming in. It then
    // needs xdotool's exit code 0 and the program's own "active" line.
    return waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000)
        && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
        && waitForLine("active");
}

bool PasteTargetProcess::waitForLine(const QByteArray& line, int timeoutMs)
{
    // Only a whole line matches: "active" is not found in "inactive".
    return waitUntil([&] { return m_out.split('\n').contains(line); }, timeoutMs);
}

QByteArray PasteTargetProcess::lastText() const
{
    QByteArray text;
    // Later reports replace earlier ones; "text:abc" gives "abc".
    for (const QByteArray& line : m_out.split('\n')) {
        if (line.startsWith("text:"))
            text = line.mid(5);
    }
    return text;
}

QByteArray PasteTargetProcess::windowId() const
{
    // The first "window:" line counts.
    for (const QByteArray& line : m_out.split('\n')) {
        if (line.startsWith("window:"))
            return line.mid(7);
    }
    return {};
}
