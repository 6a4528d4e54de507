#pragma once

#include "nestrelrun.h"
#include "testenv.h"

#include <QByteArray>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

// The real Nestrel with its main window in an X session with a window manager, driven as a user
// would: keys and mouse through xdotool, clipboard through xclip, window state through xprop and
// xwininfo. As root it runs as an ordinary user (uid 65534) with its own copy of the X cookie:
// the single-instance check counts only that user's processes.
class MainWindowSession
{
public:
    explicit MainWindowSession(const TestEnv& env);
    ~MainWindowSession();

    // Settings written before the start: the main store's group/key values and user.ini lines.
    void setConfig(const QString& groupKey, const QVariant& value);
    void setUserIni(const QString& key, const QString& value);
    // A 900 x 600 window at 40,40 with the details pane on the right, previewing on hover or not.
    void setPaneWindow(bool previewByHover = false);

    bool start();
    // A second start of the program with the same user and environment; its exit code.
    int startSecondInstance();
    bool quitBySignal();
    // Opens the tray icon's menu by the pointer and waits until it holds the keyboard ("Up
    // Return" then quits).
    bool openTrayMenu();
    // Ends the clipboard's owners, quits by signal and starts again with the same user, settings
    // and data, then waits until the start-up work is done: a key pressed before then measures
    // the start, not the window.
    bool restart();
    // Until the program has used no processor time for a while (by /proc); false at the bound.
    bool waitIdle(int timeoutMs = 30000) const;
    NestrelRun& run() { return *m_run; }

    // Puts text on the clipboard and waits until it is the newest history item.
    bool copyText(const QString& text);
    QString clipboardText() const;
    // Owns the clipboard with these formats and values (see clipsource) until the program stored
    // them as a new item; the owners live until endSources().
    bool copyFromSource(const QStringList& formatsAndValues);
    // The same, without waiting for a new item.
    bool startSource(const QStringList& formatsAndValues);
    void endSources();
    // Texts of the history (newest first) and of the pins, from the database.
    QStringList historyTexts() const;
    QStringList pinTexts() const;

    // The visible main window, 0 when hidden.
    QString windowId() const;
    bool waitVisible(bool visible, int timeoutMs = 15000) const;
    bool isActive() const;
    bool waitActive(int timeoutMs = 15000) const;
    // Esc when the window is shown, then waits until it is hidden.
    void hideIfShown(int timeoutMs = 15000) const;
    QRect geometry() const;
    QStringList netWmState() const;

    // Shows the window with the global hotkey and waits until it has the focus.
    bool showByHotkey();
    // How often a window of the program has had the keyboard focus, by its log: keys sent before
    // the program knows that it has the focus may be lost. waitFocus waits until it has it again
    // (or still has it) after the count was taken.
    int focusCount() const;
    bool waitFocus(int countBefore, int timeoutMs = 10000) const;
    void key(const QString& keys) const;
    void type(const QString& text) const;
    void mouseDrag(const QPoint& from, const QPoint& to) const;

    QVariant config(const QString& groupKey) const;
    bool waitLog(const QString& text, int timeoutMs = 15000) const;
    int logCount(const QString& text) const;

    static QString tool(const QString& program, const QStringList& args, int timeoutMs = 5000);
    // The command prefix that runs a program as the program's user (none unless root).
    static QStringList prefix();

private:
    QString sql(const QString& query) const;

    const TestEnv& m_env;
    std::unique_ptr<NestrelRun> m_run;
    QString m_xauth;
    std::vector<std::unique_ptr<QProcess>> m_sources;
};
