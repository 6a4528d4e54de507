#pragma once

#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "common/platform/clipboardsequence.h"

// The one place through which Nestrel watches and writes the system clipboard. It reports each
// change (four polls a second, several changes between two polls give one report), remembers the
// data it wrote itself so that capture can tell its own writes from the user's copies, and types
// the Ctrl+V that finishes a direct paste.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    // Dynamic properties (value "true") on mime data that Nestrel writes: data to leave out of the
    // history, and data after which the history list goes back to its first row.
    static constexpr const char* FilterMark = "_internal_filter_";
    static constexpr const char* Roll2TopMark = "_internal_roll2top_";
    static constexpr int PollInterval = 250;

    static Clipboard* Instance();

    void startMonitor();
    void stopMonitor();
    bool isMonitoring() const;

    // The system clipboard's current data, owned by Qt; may be null.
    const QMimeData* mimeData() const;
    // The server's mark of the clipboard's current content: a read of mimeData() holds one
    // owner's content when the mark is the same before and after it.
    platform::ClipboardOwnerStamp ownerStamp() const { return platform::clipboardOwnerStamp(); }
    // Whether mimeData() answers for the content that stamp marks: false while Qt has yet to
    // learn of a newer owner and would still list the earlier owner's formats.
    bool isCurrent(const platform::ClipboardOwnerStamp& stamp) const
    {
        return stamp == platform::clipboardOwnerStampAtChange();
    }

    // Puts data on the clipboard, which takes ownership. With remember, data becomes the own
    // data (marked for roll to top when roll is set); without, any earlier own data is forgotten.
    void setMimeData(QMimeData* data, bool roll = false, bool remember = false);
    void setText(const QString& text, bool roll = false, bool remember = false);
    void setImage(const QImage& image, bool roll = false, bool remember = false);
    void setHtml(const QString& html, bool roll = false, bool remember = false);
    void setColor(const QColor& color, bool roll = false, bool remember = false);
    void setUrls(const QList<QUrl>& urls, bool roll = false, bool remember = false);

    // The data last written with remember; null once the clipboard has let go of it.
    QPointer<QMimeData> ownData() const { return m_ownData; }
    // Whether that write asked for roll to top; true at most once per write.
    bool takeRoll2Top();

    // Types Ctrl+V into the window that has the keyboard focus.
    void paste();

Q_SIGNALS:
    void changed(QClipboard::Mode mode = QClipboard::Clipboard);

public Q_SLOTS:
    void checkClipboard();

private:
    Clipboard();

    quint32 m_lastSequence = 0;
    QTimer m_timer;
    QPointer<QMimeData> m_ownData;
    bool m_roll2Top = false;
};
