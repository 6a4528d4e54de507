#pragma once

#include <QByteArray>
#include <QProcess>

// The line-edit window of the nestrel_paste_target program, in a process of its own: it reports
// its window id, when it becomes active and every change of its text.
class PasteTargetProcess
{
public:
    ~PasteTargetProcess();

    // Starts the program and waits for its window.
    bool start();
    // Gives the window the focus (xdotool) and waits until the program says it is active.
    bool activate();
    bool waitForLine(const QByteArray& line, int timeoutMs = 10000);
    // The last "text:" report without its prefix; empty before any.
    QByteArray lastText() const;
    QByteArray windowId() const;
    QByteArray output() const { return m_out; }

private:
    QProcess m_proc;
    QByteArray m_out;
};
