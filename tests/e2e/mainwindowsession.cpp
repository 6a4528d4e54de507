#include "mainwindowsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include <unistd.h>

namespace {

constexpr uint kUser = 65534;

} // namespace

MainWindowSession::MainWindowSession(const TestEnv& env)
    : m_env(env)
    , m_run(std::make_unique<NestrelRun>(env))
{ }

MainWindowSession::~MainWindowSession()
{
    endSources();
}

bool MainWindowSession::copyFromSource(const QStringList& formatsAndValues)
{
    const int before = itemDbRows(m_env);
    return startSource(formatsAndValues)
        && waitUntil([&] { return itemDbRows(m_env) > before; }, 8000);
}

bool MainWindowSession::startSource(const QStringList& formatsAndValues)
{
    auto source = std::make_unique<QProcess>();
    source->start(binPath("nestrel_clipsource"), formatsAndValues);
    if (!source->waitForStarted())
        return false;
    m_sources.push_back(std::move(source));
    return true;
}

void MainWindowSession::endSources()
{
    for (auto& source : m_sources) {
        source->kill();
        source->waitForFinished();
    }
    m_sources.clear();
}

void MainWindowSession::hideIfShown(int timeoutMs) const
{
    if (!windowId().isEmpty()) {
        key("Escape");
        waitVisible(false, timeoutMs);
    }
}

QString MainWindowSession::tool(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

void MainWindowSession::setConfig(const QString& groupKey, const QVariant& value)
{
    QDir().mkpath(m_env.dataDir());
    QSettings ini(m_env.dataDir() + "config.ini", QSettings::IniFormat);
    ini.setValue(groupKey, value);
}

void MainWindowSession::setUserIni(const QString& key, const QString& value)
{
    QDir().mkpath(m_env.dataDir());
    QSettings ini(m_env.dataDir() + "user.ini", QSettings::IniFormat);
    ini.setValue(key, value);
}

void MainWindowSession::setPaneWindow(bool previewByHover)
{
    setConfig("other/wnd_size", QSize(900, 600));
    setConfig("other/wnd_pos", QPoint(40, 40));
    setConfig("stack/dv_pos", 2);
    setUserIni("preview_by_hover", previewByHover ? "true" : "false");
}

QVariant MainWindowSession::config(const QString& groupKey) const
{
    QSettings ini(m_env.dataDir() + "config.ini", QSettings::IniFormat);
    return ini.value(groupKey);
}

QStringList MainWindowSession::prefix()
{
    if (::geteuid() != 0)
        return {};
    return {"setpriv", "--reuid=" + QString::number(kUser), "--regid=" + QString::number(kUser),
            "--clear-groups", "--"};
}

bool MainWindowSession::start()
{
    QProcessEnvironment penv = m_env.processEnvironment();
    penv.insert("QT_QPA_PLATFORM", "xcb");
    if (::geteuid() == 0) {
        // The X cookie of this session, readable by the program's user.
        m_xauth = m_env.root() + "/xauthority";
        tool("xauth",
             {"-f", qEnvironmentVariable("XAUTHORITY"), "extract", m_xauth,
              qEnvironmentVariable("DISPLAY")});
        QDir().mkpath(m_env.dataDir());
        if (!m_env.chownTree(kUser, kUser))
            return false;
        penv.insert("XAUTHORITY", m_xauth);
    }
    m_run->setEnvironment(penv);
    // The log file keeps the lines of an earlier run of the same environment. Copies are seen
    // once monitoring starts, half a second after the second stage.
    const QLatin1String monitoring("startMonitor");
    const int monitoringBefore = m_run->log().count(monitoring);
    if (m_run->start({}, prefix())
        && waitUntil([&] { return m_run->log().count(monitoring) > monitoringBefore; }, 20000))
        return true;
    // A slow start and a broken one look different in the log.
    const QStringList lines = m_run->log().split('\n');
    qWarning().noquote() << "Nestrel did not start monitoring; running:" << m_run->isRunning()
                         << "exit code:" << m_run->exitCode() << "\nlast lines of its log:\n"
                         << lines.mid(std::max(0, int(lines.size()) - 30)).join('\n')
                         << "\nits output:\n"
                         << m_run->output().right(2000);
    return false;
}

bool MainWindowSession::restart()
{
    // The clipboard's owners go with the old run, so the new one does not capture them again.
    endSources();
    return quitBySignal() && start() && waitIdle();
}

bool MainWindowSession::waitIdle(int timeoutMs) const
{
    // Processor time in clock ticks (utime + stime), after the command name, which may hold
    // spaces.
    const auto cpuTicks = [this] {
        const QByteArray line = readAll(QString("/proc/%1/stat").arg(m_run->pid()));
        if (line.isEmpty())
            return -1LL;
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1LL;
    };
    // Quiet for half a second of wall time: on a loaded machine a busy program still gets a
    // tick in that time.
    constexpr int kQuietMs = 500;
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    long long last = cpuTicks();
    while (last >= 0 && total.elapsed() < timeoutMs) {
        QTest::qWait(50);
        const long long now = cpuTicks();
        if (now != last) {
            last = now;
            quiet.start();
        } else if (quiet.elapsed() >= kQuietMs) {
            return true;
        }
    }
    qWarning() << "Nestrel still busy after" << total.elapsed() << "ms";
    return false;
}

int MainWindowSession::startSecondInstance()
{
    NestrelRun second(m_env);
    second.setEnvironment(m_run->environment());
    if (!second.start({}, prefix()) || !second.waitForExit(10000))
        return -1000;
    return second.exitCode();
}

bool MainWindowSession::quitBySignal()
{
    return m_run->terminate(15000) && m_run->exitStatus() == QProcess::NormalExit;
}

bool MainWindowSession::openTrayMenu()
{
    const QRect icon = waitTrayIconSettled();
    if (!icon.isValid())
        return false;
    const int menus = logCount("[tray] menu open");
    tool("xdotool",
         {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()),
          "click", "3"});
    return waitUntil([&] { return logCount("[tray] menu open") > menus; }, 30000);
}

bool MainWindowSession::copyText(const QString& text)
{
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard"});
    if (!xclip.waitForStarted(3000))
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(3000);
    return waitUntil([&] { return historyTexts().value(0) == text; }, 5000);
}

QString MainWindowSession::clipboardText() const
{
    return tool("xclip", {"-o", "-selection", "clipboard"});
}

QString MainWindowSession::sql(const QString& query) const
{
    return tool("sqlite3", {m_env.dataDir() + "nestrel.db", query});
}

QStringList MainWindowSession::historyTexts() const
{
    return sql("select plain_text from kx_table where cast(ctime as integer) > 0 "
               "order by cast(ctime as integer) desc, id desc")
        .split('\n', Qt::SkipEmptyParts);
}

QStringList MainWindowSession::pinTexts() const
{
    return sql("select plain_text from kx_table where cast(pin_num_ctime as integer) > 0 "
               "order by cast(pin_num_ctime as integer) desc, id desc")
        .split('\n', Qt::SkipEmptyParts);
}

QString MainWindowSession::windowId() const
{
    return visibleWindowId("Nestrel");
}

bool MainWindowSession::waitVisible(bool visible, int timeoutMs) const
{
    return waitUntil([&] { return windowId().isEmpty() != visible; }, timeoutMs);
}

bool MainWindowSession::isActive() const
{
    const QString id = windowId();
    return !id.isEmpty() && tool("xdotool", {"getactivewindow"}).trimmed() == id;
}

bool MainWindowSession::waitActive(int timeoutMs) const
{
    return waitUntil([&] { return isActive(); }, timeoutMs);
}

QRect MainWindowSession::geometry() const
{
    const QString info = tool("xwininfo", {"-id", windowId()});
    auto number = [&](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + R"(:\s+(-?\d+))");
        return re.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height")};
}

QStringList MainWindowSession::netWmState() const
{
    const QString out = tool("xprop", {"-id", windowId(), "_NET_WM_STATE"});
    const int eq = out.indexOf('=');
    if (eq < 0)
        return {};
    QStringList states;
    for (const QString& s : out.mid(eq + 1).split(',', Qt::SkipEmptyParts))
        states << s.trimmed();
    return states;
}

bool MainWindowSession::showByHotkey()
{
    const int focused = focusCount();
    key("ctrl+shift+c");
    const bool visible = waitVisible(true, 10000);
    const bool active = visible && waitActive(10000);
    if (active && waitFocus(focused))
        return true;
    qWarning().noquote() << "shown by the hotkey: visible" << visible << "active" << active << "\n"
                         << m_run->log().right(1500);
    return false;
}

int MainWindowSession::focusCount() const
{
    return logCount("[wnd] focus in");
}

bool MainWindowSession::waitFocus(int countBefore, int timeoutMs) const
{
    // Shown again soon after it was hidden, the window may never have lost the focus in the
    // program's eyes (Qt waits a moment before it takes the focus away): it keeps it then.
    return waitUntil(
        [&] {
            const QString log = m_run->log();
            return log.count("[wnd] focus in") > countBefore
                || log.lastIndexOf("[wnd] focus in") > log.lastIndexOf("[wnd] focus out");
        },
        timeoutMs);
}

void MainWindowSession::key(const QString& keys) const
{
    // One key (or chord) per call, released at once: a chord still held would meet the
    // program's own paste keystroke.
    for (const QString& k : keys.split(' ', Qt::SkipEmptyParts)) {
        tool("xdotool", {"key", "--delay", "20", k});
        QTest::qWait(60);
    }
    QTest::qWait(250);
}

void MainWindowSession::type(const QString& text) const
{
    tool("xdotool", {"type", "--delay", "40", text});
    QTest::qWait(200);
}

void MainWindowSession::mouseDrag(const QPoint& from, const QPoint& to) const
{
    auto n = [](int v) { return QString::number(v); };
    const QRect before = geometry();
    tool("xdotool", {"mousemove", n(from.x()), n(from.y()), "mousedown", "1"});
    // The window manager takes the drag on a motion after the press and follows the pointer from
    // where it has it once its grab is in place; motions before then are lost, however long that
    // takes on a loaded machine. The pointer wavers by a pixel until the window follows.
    int step = 0;
    waitUntil(
        [&] {
            const int d = 2 + (++step % 2);
            tool("xdotool", {"mousemove", n(from.x() + d), n(from.y() + d)});
            QTest::qWait(100);
            return geometry() != before;
        },
        10000);
    const QRect following = geometry();
    tool("xdotool", {"mousemove", n(to.x()), n(to.y())});
    waitUntil([&] { return geometry() != following; }, 10000);
    tool("xdotool", {"mouseup", "1"});
    QTest::qWait(200);
}

bool MainWindowSession::waitLog(const QString& text, int timeoutMs) const
{
    return waitUntil([&] { return m_run->log().contains(text); }, timeoutMs);
}

int MainWindowSession::logCount(const QString& text) const
{
    return m_run->log().count(text);
}
