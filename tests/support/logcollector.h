#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every message logged while it lives (passing each on to the handler before it), so
// that a test can look at what was logged. One at a time.
class LogCollector
{
public:
    LogCollector()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCollector::handle);
        s_previous = m_previous;
    }
    ~LogCollector()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;

    const QStringList& lines() const { return m_lines; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        if (s_lines)
            s_lines->append(msg);
        if (s_previous)
            s_previous(type, context, msg);
    }

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};
