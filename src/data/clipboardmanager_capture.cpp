// Capture of clipboard changes: another program's clipboard is read on the clipboard reader's
// thread (Nestrel's own data on the GUI thread), the costly steps of a capture (image decode, key,
// WEBP encode) run on a worker thread, and the rows are written on the GUI thread in the order of
// the copies, whenever the database takes them.
#include "data/clipboardmanager.h"

#include "common/logger.h"
#include "data/itemcodec.h"
#include "desktopservices.h"
#include "model/pagedclipboardmodel.h"
#include "model/proxymodel.h"
#include "model/sourcemodel.h"
#include "os/clipboard.h"
#include "qmlhelper.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>

namespace {

// Password managers mark the secrets they put on the clipboard with this type.
const char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
// Captures kept while the database cannot take them; beyond this the oldest is given up.
constexpr size_t kMaxPendingCaptures = 1000;

// SQLite result codes (primary part) after which a write may work later: the file is locked by
// another program (BUSY, LOCKED), read-only (READONLY, PERM), out of space (FULL), failing (IOERR)
// or in a folder that cannot take its journal (CANTOPEN).
bool mayWriteLater(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int kCodes[] = {3, 5, 6, 8, 10, 13, 14};
    return ok && std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// The columns a capture fills, whatever the item table read as when the copy was made: a table
// that another program held locked at start-up reads as no columns at all.
QSqlRecord captureLayout()
{
    QSqlRecord record;
    for (const char* column : {"id", "ctime", "md5", "pin_num", "display_type", "plain_text",
                               "dt_text", "dt_html", "dt_url", "dt_color", "dt_image"})
        record.append(QSqlField(QLatin1String(column)));
    return record;
}

bool isPasswordManagerSecret(const QMimeData* mime)
{
    const QString hint = QLatin1String(kPasswordManagerHint);
    return mime->hasFormat(hint) && mime->data(hint).trimmed() == "secret";
}

} // namespace

struct ClipboardManager::PendingCapture
{
    // The clipboard read it came from (m_changeSerial then).
    quint64 serial = 0;
    // When it was copied: its history time, whenever it is written.
    qint64 copiedAt = 0;
    MimeContent content;
    // Prepared: the new row's values (by column name) and the key.
    QSqlRecord record;
    QString key;
    // Something storable was left once the content was decoded.
    bool storable = false;
    std::atomic<bool> ready {false};

    // Decodes and encodes; runs on a worker thread or, without one, right away. With
    // keyAlongside, an image's key (its PNG stream) is made on another thread, from the file's
    // rows while this one decodes, then beside the WEBP encode.
    void prepare(bool keyAlongside)
    {
        std::promise<QImage> decodedImage;
        std::future<QString> futureKey;
        bool keyStarted = false;
        if (keyAlongside && content.hasImage) {
            auto task = std::make_shared<std::packaged_task<QString()>>(
                [encoded = content, decoded = decodedImage.get_future().share()] {
                    return mimeDataMd5(encoded, decoded);
                });
            futureKey = task->get_future();
            keyStarted = QThreadPool::globalInstance()->tryStart([task] { (*task)(); });
        }
        decodeContent(content);
        decodedImage.set_value(content.hasImage ? content.image : QImage());
        storable = !content.isEmpty();
        if (keyStarted) {
            if (storable)
                fillRecordFromMime(content, record, QString());
            key = futureKey.get();
        } else {
            key = mimeDataMd5(content);
            if (storable)
                fillRecordFromMime(content, record, key);
        }
        // An image that could not be stored was left out, and with it maybe all there was.
        if (storable && record.value(QStringLiteral("display_type")).toInt() == dt_unknown)
            storable = false;
        if (storable) {
            record.setValue(QStringLiteral("md5"), key);
            record.setValue(QStringLiteral("ctime"), QString::number(copiedAt));
        }
        // The pixels and the text are in the record now.
        content = MimeContent();
        ready.store(true, std::memory_order_release);
    }
};

void ClipboardManager::onChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard)
        return;
    qDebug() << "[mgr]"
             << "clipboard data changed";
    syncClipboard2Model();
    updateCurItemMd5();
}

bool ClipboardManager::syncClipboard2Model()
{
    m_capturedKeyValid = false;
    m_capturedKeyPending = false;
    ++m_changeSerial;
    Clipboard* clipboard = Clipboard::Instance();
    switch (clipboard->owner()) {
    case platform::ClipboardOwner::NoOwner:
        // Its owner went away: no content, so neither a row nor the placeholder.
        qDebug() << "[mgr]"
                 << "syncClipboard2Model: clipboard empty";
        m_capturedKey.clear();
        m_capturedKeyValid = true;
        return false;
    case platform::ClipboardOwner::OtherProgram:
        readOtherProgram();
        return true;
    case platform::ClipboardOwner::ThisProcess:
    case platform::ClipboardOwner::Unknown:
        break;
    }
    const QMimeData* mime = clipboard->mimeData();
    if (!mime) {
        qWarning() << NESTREL_LOC;
        return false;
    }
    if (m_lastFiltered && m_lastFiltered.data() == mime) {
        qDebug() << "[mgr]"
                 << "syncClipboard2Model data filtered (cached)";
        return true;
    }

    bool own = false;
    bool roll = false;
    if (clipboard->ownData() && clipboard->ownData().data() == mime) {
        own = true;
        roll = clipboard->takeRoll2Top();
    } else if (!mime->property(Clipboard::FilterMark).toString().isEmpty()) {
        own = true;
        roll = !mime->property(Clipboard::Roll2TopMark).toString().isEmpty();
    }
    if (own) {
        m_lastFiltered = const_cast<QMimeData*>(mime);
        qDebug() << "[mgr]"
                 << "syncClipboard2Model data filtered";
        clearPlaceholder();
        if (roll)
            Q_EMIT QmlHelper::Instance()->sigGotoFirstIndex();
        return true;
    }
    m_lastFiltered.clear();

    const bool secret = isPasswordManagerSecret(mime);
    // The clipboard is read once; the key and the new row both come from this copy.
    captureContent(secret, secret ? MimeContent() : readClipboardContent(mime), m_changeSerial,
                   nextHistoryTime());
    return true;
}

void ClipboardManager::readOtherProgram()
{
    struct Read
    {
        bool secret = false;
        MimeContent content;
    };
    auto read = std::make_shared<Read>();
    const quint64 serial = m_changeSerial;
    // The copy's time is when it was made, however long the owner takes to send it.
    const qint64 copiedAt = nextHistoryTime();
    // The current key follows when the read is done.
    m_capturedKeyPending = true;
    ++m_readsUnderway;
    Clipboard::Instance()->readOtherProgram(
        [read](const QMimeData& mime) {
            // A secret is not even read.
            read->secret = isPasswordManagerSecret(&mime);
            if (!read->secret)
                read->content = readClipboardContent(&mime);
        },
        this,
        [this, read, serial, copiedAt](const platform::SelectionReader::Result& result) {
            using Status = platform::SelectionReader::Status;
            --m_readsUnderway;
            const bool current = serial == m_changeSerial;
            switch (result.status) {
            case Status::Ok:
                break;
            case Status::Superseded:
                // The newer read answers for the clipboard.
                return;
            case Status::Empty:
                qDebug() << "[mgr]"
                         << "syncClipboard2Model: clipboard empty";
                if (current)
                    setCurItemMd5(QString());
                return;
            case Status::Changed:
            case Status::Skipped:
                qDebug() << "[mgr]"
                         << "syncClipboard2Model: nothing read, nothing stored:"
                         << qUtf8Printable(result.why);
                if (current)
                    setCurItemMd5(QString());
                return;
            case Status::Refused:
            case Status::TimedOut:
            case Status::Failed:
                // Nothing is stored for data that never arrived.
                qWarning() << NESTREL_LOC
                           << "clipboard not read, nothing stored:" << qUtf8Printable(result.why);
                if (current)
                    setCurItemMd5(QString());
                return;
            }
            if (current) {
                m_capturedKeyPending = false;
                m_capturedKeyValid = false;
            }
            captureContent(read->secret, std::move(read->content), serial, copiedAt);
            if (current)
                updateCurItemMd5();
        });
}

void ClipboardManager::captureContent(bool secret, MimeContent content, quint64 serial,
                                      qint64 copiedAt)
{
    const bool current = serial == m_changeSerial;
    // A secret from a password manager is left out like Nestrel's own data. It is not
    // remembered as filtered: another program's data object may be reused for the next copy.
    if (secret) {
        qDebug() << "[mgr]"
                 << "syncClipboard2Model data filtered (secret)";
        clearPlaceholder();
        if (current) {
            m_capturedKey.clear();
            m_capturedKeyValid = true;
        }
        return;
    }
    // Empty data is no copy: nothing stored, as for a read that failed.
    if (content.emptyData) {
        qDebug() << "[mgr]"
                 << "syncClipboard2Model: nothing read: empty data";
        if (current) {
            m_capturedKey.clear();
            m_capturedKeyValid = true;
        }
        return;
    }
    if (content.isEmpty()) {
        showPlaceholder();
        Q_EMIT QmlHelper::Instance()->sigGotoFirstIndex();
        // No item holds what the clipboard holds.
        if (current) {
            m_capturedKey.clear();
            m_capturedKeyValid = true;
        }
        return;
    }
    enqueueCapture(std::move(content), serial, copiedAt);
}

void ClipboardManager::enqueueCapture(MimeContent content, quint64 serial, qint64 copiedAt)
{
    auto capture = std::make_shared<PendingCapture>();
    capture->serial = serial;
    capture->copiedAt = copiedAt;
    const bool current = serial == m_changeSerial;
    capture->record = captureLayout();
    capture->content = std::move(content);
    const bool heavy = capture->content.hasImage;
    if (m_pending.size() >= kMaxPendingCaptures) {
        qWarning() << NESTREL_LOC << "too many captures waiting for the database, oldest given up";
        m_pending.pop_front();
    }
    m_pending.push_back(capture);
    // Before any write: a write that stalls shows after this line.
    qDebug() << "[mgr]"
             << "capture queued, captures kept:" << m_pending.size();
    if (heavy && m_backgroundCapture) {
        qDebug() << "[mgr]"
                 << "syncClipboard2Model: image read, prepared in the background";
        // The current key follows when the capture is prepared.
        if (current)
            m_capturedKeyPending = true;
        m_capturePool->start([this, capture] {
            capture->prepare(true);
            QMetaObject::invokeMethod(this, &ClipboardManager::writePendingCaptures,
                                      Qt::QueuedConnection);
        });
        return;
    }
    capture->prepare(false);
    if (current) {
        m_capturedKey = capture->key;
        m_capturedKeyValid = true;
    }
    writePendingCaptures();
}

void ClipboardManager::writePendingCaptures()
{
    // Kept while an import runs, and stored into the history it brings.
    if (m_writingCaptures || !m_sourceModel || isImporting())
        return;
    const QScopedValueRollback<bool> guard(m_writingCaptures, true);
    const auto isReady = [](const PendingCapturePtr& capture) {
        return capture->ready.load(std::memory_order_acquire);
    };
    bool wrote = false;
    while (!m_pending.empty() && isReady(m_pending.front())) {
        if (!m_pending.front()->storable) {
            // Nothing storable was left once decoded: shown as unsupported data.
            const PendingCapturePtr capture = m_pending.front();
            m_pending.pop_front();
            showPlaceholder();
            Q_EMIT QmlHelper::Instance()->sigGotoFirstIndex();
            if (capture->serial == m_changeSerial)
                setCurItemMd5(capture->key);
            continue;
        }
        // A database still in use since start-up takes them once it is free; one that refused
        // the last write is tried again by its timer, not by every new copy.
        if (m_dbWait || (m_dbWrite != DbWrite::Ready && !m_forceWrite))
            break;
        // The prepared captures at the head go to disk in one transaction.
        size_t run = 0;
        while (run < m_pending.size() && isReady(m_pending[run]) && m_pending[run]->storable)
            ++run;
        if (!beginCaptureWrite())
            break;
        size_t written = 0;
        bool retry = false;
        for (; written < run; ++written) {
            const WriteOutcome outcome = storeCapture(*m_pending[written]);
            if (outcome == WriteOutcome::Retry) {
                retry = true;
                break;
            }
        }
        if (retry)
            rollbackCaptureWrite();
        if (retry || !commitCaptureWrite()) {
            // The model shows rows the database did not keep.
            m_sourceModel->reload();
            break;
        }
        markWritable();
        for (size_t i = 0; i < written; ++i) {
            const PendingCapturePtr capture = m_pending.front();
            m_pending.pop_front();
            clearPlaceholder();
            if (capture->serial == m_changeSerial)
                setCurItemMd5(capture->key);
        }
        wrote = true;
    }
    if (!wrote)
        return;
    // The list shows the new first page once the table model has settled.
    QTimer::singleShot(0, this, [this] { m_pagedMain->reload(); });
    Q_EMIT QmlHelper::Instance()->sigGotoFirstIndex();
}

ClipboardManager::WriteOutcome ClipboardManager::storeCapture(const PendingCapture& capture)
{
    const int row = m_sourceModel->rowOfMd5(capture.key);
    if (row < 0) {
        // The table as it reads now takes the values it has columns for.
        QSqlRecord item = m_sourceModel->record();
        for (int i = 0; i < capture.record.count(); ++i) {
            if (!capture.record.isNull(i) && item.contains(capture.record.fieldName(i)))
                item.setValue(capture.record.fieldName(i), capture.record.value(i));
        }
        item.setGenerated(QStringLiteral("id"), false);
        const bool added = m_sourceModel->insertItem(item);
        qDebug() << "[mgr]"
                 << "syncClipboard2Model: new data" << added;
        if (added) {
            m_proxyMain->onRowCountChanged();
            return WriteOutcome::Written;
        }
        const QSqlError error = m_sourceModel->lastError();
        if (!mayWriteLater(error)) {
            m_sourceModel->reportWriteFailure(error);
            return WriteOutcome::Dropped;
        }
        noteUnwritable(error);
        return WriteOutcome::Retry;
    }
    // The key stays out of the log: it identifies the content.
    qDebug() << "[mgr]"
             << "syncClipboard2Model: duplicated data" << row
             << m_sourceModel->cellValue(row, ItemColumn::id).toInt();
    if (!m_sourceModel->moveRow2Top(row, capture.copiedAt))
        qWarning() << NESTREL_LOC << row;
    return WriteOutcome::Written;
}

void ClipboardManager::finishPendingCaptures(int ms)
{
    if (m_pending.empty())
        return;
    qDebug() << "[mgr]"
             << "writing captures before quit:" << m_pending.size();
    const QScopedValueRollback<bool> force(m_forceWrite, true);
    // The time counts from the first write the database refuses.
    QDeadlineTimer deadline = QDeadlineTimer::Forever;
    while (!m_pending.empty()) {
        // Preparing a copy is bounded work, however long a loaded machine takes for it: waited
        // for in full, so that neither it nor the copies queued behind it are lost.
        if (!m_pending.front()->ready.load(std::memory_order_acquire)) {
            m_capturePool->waitForDone();
            if (!m_pending.front()->ready.load(std::memory_order_acquire))
                break;
        }
        const size_t before = m_pending.size();
        writePendingCaptures();
        // A locked database is tried again in a moment, until the time is up; one that cannot be
        // written will not change its mind meanwhile.
        if (!m_pending.empty() && m_pending.size() == before
            && m_pending.front()->ready.load(std::memory_order_acquire)) {
            if (deadline.isForever())
                deadline.setRemainingTime(ms);
            if (m_dbWrite == DbWrite::Unwritable || deadline.hasExpired())
                break;
            QThread::msleep(100);
        }
    }
    if (!m_pending.empty())
        qWarning() << NESTREL_LOC << "captures not written before quit:" << m_pending.size();
}

void ClipboardManager::setCurItemMd5(const QString& key)
{
    if (key == m_curItemMd5)
        return;
    m_curItemMd5 = key;
    Q_EMIT QmlHelper::Instance()->sigCurItemMd5Changed(key);
}

void ClipboardManager::updateCurItemMd5()
{
    if (m_capturedKeyPending) {
        m_capturedKeyPending = false;
        return;
    }
    if (m_capturedKeyValid) {
        m_capturedKeyValid = false;
        setCurItemMd5(m_capturedKey);
        return;
    }
    // Another program's data is never read on the GUI thread: its read sets the key.
    if (Clipboard::Instance()->owner() == platform::ClipboardOwner::OtherProgram)
        return;
    const QMimeData* mime
        = qGuiApp ? QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime || isPasswordManagerSecret(mime)) {
        setCurItemMd5(QString());
        return;
    }
    MimeContent content = readClipboardContent(mime);
    if (!content.hasImage || !m_backgroundCapture) {
        decodeContent(content);
        setCurItemMd5(mimeDataMd5(content));
        return;
    }
    // An image's key (Nestrel's own write of an image item) is made off the GUI thread too.
    const quint64 serial = m_changeSerial;
    m_capturePool->start([this, content, serial]() mutable {
        decodeContent(content);
        const QString key = mimeDataMd5(content);
        QMetaObject::invokeMethod(
            this,
            [this, key, serial] {
                if (serial == m_changeSerial)
                    setCurItemMd5(key);
            },
            Qt::QueuedConnection);
    });
}
