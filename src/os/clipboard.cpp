/*
 * Wraps the system clipboard in one process-wide object. A timer polls the platform change counter
 * and emits changed when the counter moves. Every write goes through setMimeData. Reads of another
 * program's data are handed to the platform selection reader. Writes, reservations and foreign
 * changes (seen by a poll or by isCurrentWrite) all bump one write serial, so a ticket from
 * reserveWrite stays current only while nothing newer has reached the clipboard. setMimeData sets
 * the own-data pointer and roll flag, and takeRoll2Top consumes the flag once. paste sends the
 * paste keystroke and reports the window that had focus.
 */
#include "os/clipboard.h"

#include "common/logger.h"
#include "common/platform/clipboardsequence.h"
#include "common/platform/keystroke.h"
#include "common/platform/x11windows.h"
#include "content/contentcost.h"

#include <QDebug>
#include <QGuiApplication>

namespace {

// Prefix that makes monitor start and stop easy to find in the debug log.
const char kRule[] = "+++++++++++++++++++++++++++++++++++++";

// The log shows failure codes in HRESULT form: positive codes in facility 7, others unchanged.
quint32 hresultFromError(int code)
{
    // A positive code keeps only its low 16 bits under 0x80070000, so 5 prints as 80070005. Zero
    // and negative codes pass through as their two's-complement bits, so -1 prints as ffffffff.
    return code > 0 ? (quint32(code) & 0xFFFF) | 0x80070000u : quint32(code);
}

} // namespace

Clipboard* Clipboard::Instance()
{
    // Function-local static, built on the first call and kept until exit; the constructor is
    // private, so this is the only instance.
    static Clipboard instance;
    return &instance;
}

Clipboard::Clipboard()
{
    // Four ticks a second at 250 ms.
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &Clipboard::checkClipboard);
    // The counter sees only changes after its first call: start it early.
    m_lastSequence = platform::clipboardSequenceNumber();
}

void Clipboard::startMonitor()
{
    qDebug() << kRule << "startMonitor";
    // Resynchronises before starting, so changes made while the monitor was stopped do not produce
    // a report on the first tick.
    m_lastSequence = platform::clipboardSequenceNumber();
    m_timer.start();
}

void Clipboard::stopMonitor()
{
    qDebug() << kRule << "stopMonitor";
    m_timer.stop();
}

bool Clipboard::isMonitoring() const
{
    return m_timer.isActive();
}

void Clipboard::checkClipboard()
{
    // Only the counter is compared and no data is read, so any number of changes between two ticks
    // yields a single changed signal.
    const quint32 sequence = platform::clipboardSequenceNumber();
    if (sequence == m_lastSequence)
        return;
    m_lastSequence = sequence;
    // Another program's copy is newer than a write still waiting for its data.
    if (qGuiApp && !QGuiApplication::clipboard()->ownsClipboard())
        ++m_writeSerial;
    // The signal always carries the Clipboard mode.
    Q_EMIT changed(QClipboard::Clipboard);
}

quint64 Clipboard::reserveWrite()
{
    // Records the counter at reservation time, so isCurrentWrite can tell whether anything reached
    // the clipboard since then.
    m_writeSequence = platform::clipboardSequenceNumber();
    // Pre-increment: the returned ticket equals the new serial. For example, serial 4 gives ticket
    // 5, which stays current until the next bump.
    return ++m_writeSerial;
}

bool Clipboard::isCurrentWrite(quint64 ticket)
{
    // Another program's copy counts as soon as the server has it, not at the monitor's next poll
    // (which is not running while the history is paused).
    if (ticket == m_writeSerial && platform::clipboardSequenceNumber() != m_writeSequence
        && owner() == platform::ClipboardOwner::OtherProgram)
        ++m_writeSerial;
    return ticket == m_writeSerial;
}

const QMimeData* Clipboard::mimeData() const
{
    // Null without a GUI application.
    return qGuiApp ? QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) : nullptr;
}

platform::ClipboardOwner Clipboard::owner(QClipboard::Mode mode) const
{
    const bool primary = mode == QClipboard::Selection;
    const platform::ClipboardOwner owner
        = primary ? platform::primaryOwner() : platform::clipboardOwner();
    // Data Qt no longer holds (a take it has yet to hear of) is read like another program's.
    if (owner == platform::ClipboardOwner::ThisProcess) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Qt's own ownership flag is checked for the same mode: ownsSelection for PRIMARY and
        // ownsClipboard otherwise.
        if (!(primary ? clipboard->ownsSelection() : clipboard->ownsClipboard()))
            return platform::ClipboardOwner::OtherProgram;
    }
    return owner;
}

void Clipboard::readOtherProgram(platform::SelectionReader::Consumer consumer, QObject* context,
                                 platform::SelectionReader::Done done)
{
    // Without a reader instance the request still completes, because noReader queues done with a
    // failure.
    if (platform::SelectionReader* reader = platform::SelectionReader::instance()) {
        reader->read(std::move(consumer), context, std::move(done));
        return;
    }
    noReader(context, std::move(done));
}

void Clipboard::readForPaste(QClipboard::Mode mode, platform::SelectionReader::Consumer consumer,
                             QObject* context, platform::SelectionReader::Done done)
{
    if (platform::SelectionReader* reader = platform::SelectionReader::instance()) {
        using Selection = platform::SelectionReader::Selection;
        // Every mode other than Selection reads the clipboard.
        reader->readForPaste(mode == QClipboard::Selection ? Selection::Primary
                                                           : Selection::Clipboard,
                             std::move(consumer), context, std::move(done));
        return;
    }
    noReader(context, std::move(done));
}

void Clipboard::noReader(QObject* context, platform::SelectionReader::Done done)
{
    // Queued onto context's thread, so done never runs inside the caller's own call, just as on
    // the reader path.
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done)] {
            done({platform::SelectionReader::Status::Failed, QStringLiteral("no X display")});
        },
        Qt::QueuedConnection);
}

void Clipboard::setMimeData(QMimeData* data, bool roll, bool remember)
{
    // The serial moves first, before any early return, so every write makes outstanding tickets
    // stale, even without a GUI.
    ++m_writeSerial;
    if (remember) {
        // A QPointer, so it turns null by itself once the data object is deleted.
        m_ownData = data;
        m_roll2Top = roll;
        // The property travels with the data, so later capture of this write can see the roll
        // request.
        if (roll && data)
            data->setProperty(Roll2TopMark, QStringLiteral("true"));
    } else {
        m_ownData.clear();
        m_roll2Top = false;
    }
    if (!qGuiApp) {
        qWarning() << NESTREL_LOC << "no clipboard without a GUI application";
        // Ownership was passed in, so the data is freed here when there is no clipboard to take
        // it.
        delete data;
        return;
    }
    // From here on Qt owns the data.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void Clipboard::setText(const QString& text, bool roll, bool remember)
{
    auto* data = new QMimeData;
    data->setText(text);
    setMimeData(data, roll, remember);
}

void Clipboard::setImage(const QImage& image, bool roll, bool remember)
{
    auto* data = new QMimeData;
    data->setImageData(image);
    setMimeData(data, roll, remember);
}

void Clipboard::setHtml(const QString& html, bool roll, bool remember)
{
    auto* data = new QMimeData;
    data->setHtml(html);
    // Adds a plain-text form alongside the HTML for targets that accept only text.
    data->setText(Content::convertHtml2Plain(html));
    setMimeData(data, roll, remember);
}

void Clipboard::setColor(const QColor& color, bool roll, bool remember)
{
    auto* data = new QMimeData;
    data->setColorData(color);
    // Text form as #rrggbb; pure red gives #ff0000.
    data->setText(color.name(QColor::HexRgb));
    setMimeData(data, roll, remember);
}

void Clipboard::setUrls(const QList<QUrl>& urls, bool roll, bool remember)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    setMimeData(data, roll, remember);
}

void Clipboard::setSelectionText(const QString& text)
{
    // Does nothing where there is no primary selection. This write neither bumps the serial nor
    // touches the own data.
    if (!qGuiApp || !QGuiApplication::clipboard()->supportsSelection())
        return;
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
}

bool Clipboard::takeRoll2Top()
{
    const bool roll = m_roll2Top;
    // Read-and-clear, so each write's roll request is honoured at most once.
    m_roll2Top = false;
    return roll;
}

WId Clipboard::paste()
{
    // The focus is read before the keystroke is sent. It is returned only when sending succeeds;
    // otherwise the result is 0.
    const WId focus = platform::keyboardFocusWindow();
    int error = 0;
    if (!platform::sendPasteKeystroke(&error)) {
        qWarning() << NESTREL_LOC
                   << QStringLiteral("SendInput failed: 0x%1").arg(hresultFromError(error), 0, 16);
        return 0;
    }
    return focus;
}
