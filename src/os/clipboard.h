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
#include "common/platform/selectionreader.h"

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
    // Who owns the clipboard (or with Selection, PRIMARY) now. Data of this process (and all data
    // without X) is read through mimeData(); another program's only through readOtherProgram()
    // or readForPaste(), which never wait on the GUI thread.
    platform::ClipboardOwner owner(QClipboard::Mode mode = QClipboard::Clipboard) const;
    // Reads another program's clipboard on the reader's thread: consumer gets the data there, done
    // runs afterwards in context's thread. Without X, done reports a failure at once.
    void readOtherProgram(platform::SelectionReader::Consumer consumer, QObject* context,
                          platform::SelectionReader::Done done);
    // The same for a paste into one of the program's own text fields, of the clipboard or (with
    // Selection) of PRIMARY; each call is one read.
    void readForPaste(QClipboard::Mode mode, platform::SelectionReader::Consumer consumer,
                      QObject* context, platform::SelectionReader::Done done);

    // Puts data on the clipboard, which takes ownership. With remember, data becomes the own
    // data (marked for roll to top when roll is set); without, any earlier own data is forgotten.
    void setMimeData(QMimeData* data, bool roll = false, bool remember = false);
    void setText(const QString& text, bool roll = false, bool remember = false);
    void setImage(const QImage& image, bool roll = false, bool remember = false);
    void setHtml(const QString& html, bool roll = false, bool remember = false);
    void setColor(const QColor& color, bool roll = false, bool remember = false);
    void setUrls(const QList<QUrl>& urls, bool roll = false, bool remember = false);
    // Makes text the primary selection (what a middle click pastes), where there is one.
    void setSelectionText(const QString& text);

    // A write that waits for a worker (a stored image being decoded and encoded) takes a ticket
    // first; any later write, of this program or of another, makes the ticket stale, so a late
    // result never replaces newer data.
    quint64 reserveWrite();
    bool isCurrentWrite(quint64 ticket);

    // The data last written with remember; null once the clipboard has let go of it.
    QPointer<QMimeData> ownData() const { return m_ownData; }
    // Whether that write asked for roll to top; true at most once per write.
    bool takeRoll2Top();

    // Types Ctrl+V into the window that has the keyboard focus; returns that window (0 when it is
    // not known or the keystroke failed).
    WId paste();

Q_SIGNALS:
    void changed(QClipboard::Mode mode = QClipboard::Clipboard);

public Q_SLOTS:
    void checkClipboard();

private:
    Clipboard();
    // Without X there is no reader: done reports a failure.
    static void noReader(QObject* context, platform::SelectionReader::Done done);

    quint32 m_lastSequence = 0;
    quint64 m_writeSerial = 0;
    // The clipboard's change counter when the latest ticket was taken.
    quint32 m_writeSequence = 0;
    QTimer m_timer;
    QPointer<QMimeData> m_ownData;
    bool m_roll2Top = false;
};
