#pragma once

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

class TestEnv;

// One run of a built program (by default the real Nestrel) under a TestEnv.
class NestrelRun
{
public:
    explicit NestrelRun(const TestEnv& env, const QString& program = {});
    ~NestrelRun();

    void setEnvironment(const QProcessEnvironment& env) { m_proc.setProcessEnvironment(env); }
    QProcessEnvironment environment() const { return m_proc.processEnvironment(); }

    // Starts the program; with a command prefix (e.g. setpriv ...) the program runs under it.
    bool start(const QStringList& args = {}, const QStringList& prefix = {});
    bool waitForExit(int timeoutMs = 10000);
    // Asks for an orderly shut-down (SIGTERM) and waits for the exit.
    bool terminate(int timeoutMs = 10000);
    bool isRunning() const { return m_proc.state() != QProcess::NotRunning; }
    int exitCode() const { return m_proc.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_proc.exitStatus(); }
    qint64 pid() const { return m_proc.processId(); }

    QString logPath() const;
    QString log() const;
    bool waitForLog(const QRegularExpression& re, int timeoutMs = 10000) const;
    QByteArray output() const { return m_out; }

private:
    const TestEnv& m_env;
    QString m_program;
    QProcess m_proc;
    QByteArray m_out;
};

// Pids of the Nestrel programs that run from this build (build/bin) or from a copy staged below
// stagedBelow; programs of other checkouts on the machine are left out.
QStringList runningNestrelPids(const QString& stagedBelow);

// Result rows of sql on the item database of a run under env (sqlite3, columns joined by "|").
QStringList itemDbQuery(const TestEnv& env, const QString& sql);
// Number of items in that database.
int itemDbRows(const TestEnv& env);
// Ids of the visible windows that match xdotool search criteria (e.g. "--name", "^Nestrel$").
QStringList visibleWindowIds(const QStringList& criteria);
// Id of the first visible window titled exactly `title`; empty when there is none.
QString visibleWindowId(const QString& title);
// Whether a visible window titled "Nestrel" exists on the X display (xdotool).
bool nestrelWindowVisible();
// Whether the window manager has given the window titled "Nestrel" the focus (xdotool). A hotkey
// that toggles the window hides it only then; before, it brings the window to the front.
bool nestrelWindowActive();
// Geometry of the first visible window titled exactly `title` (xdotool); null when there is none.
QRect visibleWindowRect(const QString& title);
// Geometry of the X window `id` (xdotool); null when it cannot be read.
QRect xWindowGeometry(const QString& id);
// The place of the X window `id` with the window manager's frame around it (xwininfo,
// _NET_FRAME_EXTENTS); null when either cannot be read.
QRect xWindowFrame(const QString& id);
// The screen's free area (_NET_WORKAREA of the first desktop); null without a window manager.
QRect xWorkArea();
// The tray icon: the small (at most 40 x 40) visible window of Nestrel's class; null when none.
QRect trayIconRect();
// The tray icon once the tray host has taken it in: its window sits in the host's, no longer on
// the root window (where it stands in the screen's corner until then); null before.
QRect dockedTrayIconRect();
// Waits until the docked tray icon holds still (the host lays it out after taking it in): where
// a click reaches it; null at the bound.
QRect waitTrayIconSettled(int timeoutMs = 30000);
// Geometry of a visible override-redirect window of Nestrel larger than the tray icon (the tray
// menu, a tray message); null when there is none.
QRect popupRect();
// Whether Nestrel's tray menu is up: an override-redirect window of it, larger than the icon.
// Keys sent before then go elsewhere.
bool trayMenuVisible();
