#include "data/itemmimedata.h"

#include "busycursor.h"
#include "common/logger.h"
#include "data/blobcodec.h"
#include "data/imageencoding.h"
#include "disposablework.h"
#include "os/clipboard.h"

#include <QColor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace {

const QString kImageMime = QStringLiteral("application/x-qt-image");
const QString kPngMime = QStringLiteral("image/png");
const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
// A list of links this long (compressed) is decoded on a worker.
constexpr qsizetype kLargeUrlBlob = 64 * 1024;

QByteArray pngOf(const QByteArray& stored)
{
    if (stored.isEmpty())
        return {};
    // Images too large for WEBP are stored as PNG already.
    if (stored.startsWith(kPngSignature))
        return stored;
#ifdef NESTREL_TEST_HOOKS
    // Test hook: the worker holds here for good, as one stuck in a file system call or in an
    // encode that never ends.
    if (qEnvironmentVariableIsSet("NESTREL_TEST_HOLD_IMAGE_CONTENT")) {
        qDebug() << "[item]"
                 << "image content held";
        QSemaphore never;
        never.acquire();
    }
#endif
    const QImage image = imageFromBlob(stored);
    if (image.isNull()) {
        qWarning() << NESTREL_LOC << "stored image does not decode, bytes" << stored.size();
        return {};
    }
    if (DisposableWork::abandoned())
        return {};
    return pngFileOf(image);
}

// Hands the content that future makes to ready in context's thread, with the busy cursor
// until then; returns the work's watcher. ready never runs once context is gone or the program
// quits; a cancelled work hands on an empty content.
QFutureWatcherBase* whenContentReady(QFuture<ItemContent> future, int id, QObject* context,
                                     std::function<void(const ItemContent&)> ready)
{
    auto busy = std::make_shared<BusyCursor>();
    auto* watcher = new QFutureWatcher<ItemContent>(context);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, busy, clock, id, ready = std::move(ready)]() mutable {
                         busy.reset();
                         watcher->deleteLater();
                         // Past the quit, what was made is no longer whole and nobody needs it.
                         if (DisposableWork::abandoned()) {
                             qDebug() << "[item]" << id << "content dropped: quitting";
                             return;
                         }
                         if (watcher->future().resultCount() == 0) {
                             qDebug() << "[item]" << id << "content cancelled";
                             ItemContent none;
                             none.id = id;
                             ready(none);
                             return;
                         }
                         const ItemContent content = watcher->result();
                         qDebug() << "[item]" << id << "content ready in" << clock.elapsed()
                                  << "ms, PNG bytes" << content.png.size();
                         ready(content);
                     });
    watcher->setFuture(future);
    return watcher;
}

// Hands the content of row to ready in context's thread: at once when it is small, otherwise
// once a worker has made it (then the work's watcher is returned).
QFutureWatcherBase* loadItemContent(const CachedRow& row, QObject* context,
                                    std::function<void(const ItemContent&)> ready)
{
    if (!contentNeedsWorker(row)) {
        ready(itemContentOf(row));
        return nullptr;
    }
    qDebug() << "[item]" << row.id << "content on a worker, image bytes" << row.dt_image.size();
    return whenContentReady(QtConcurrent::run(itemContentPool(), itemContentOf, row), row.id,
                            context, std::move(ready));
}

// The clipboard work still to come, and the cancel of the first step of its chain: a later write
// cancels them, so that work still queued behind others never starts.
QPointer<QFutureWatcherBase> g_pendingWrite;
std::function<void()> g_cancelFirstStep;

// Takes the clipboard's next write: one still pending becomes stale and is cancelled.
quint64 takeNextWrite()
{
    const std::function<void()> cancelFirstStep = std::exchange(g_cancelFirstStep, nullptr);
    // Only while the work is watched: the chain's state may be gone once it is over.
    if (g_pendingWrite) {
        if (cancelFirstStep)
            cancelFirstStep();
        g_pendingWrite->cancel();
    }
    return Clipboard::Instance()->reserveWrite();
}

// Puts content on the clipboard if the write of ticket is still the latest; returns the data
// written, or null.
QMimeData* putIfCurrent(quint64 ticket, const ItemContent& content, bool mark, bool roll,
                        bool remember)
{
    Clipboard* clipboard = Clipboard::Instance();
    if (!clipboard->isCurrentWrite(ticket)) {
        qDebug() << "[item]" << content.id << "not put on the clipboard: a later write came first";
        return nullptr;
    }
    auto* mime = new ItemMimeData(content);
    if (mark)
        mime->setProperty(Clipboard::FilterMark, QStringLiteral("true"));
    clipboard->setMimeData(mime, roll, remember);
    return mime;
}

} // namespace

bool contentNeedsWorker(const CachedRow& row)
{
    return !row.dt_image.isEmpty() || row.dt_url.size() > kLargeUrlBlob;
}

ItemContent itemContentOf(const CachedRow& row)
{
    ItemContent content;
    content.id = row.id;
    content.text = QString::fromUtf8(decompressBlob(row.dt_text));
    content.html = QString::fromUtf8(decompressBlob(row.dt_html));
    const QByteArray urls = decompressBlob(row.dt_url);
    content.hasUrls = !urls.isNull();
    if (content.hasUrls)
        content.urls = urlsFromBlob(urls);
    content.color = row.dt_color;
    content.png = pngOf(row.dt_image);
    return content;
}

QThreadPool* itemContentPool()
{
    // What it makes goes to the clipboard, a drag or a pasted file: the quit leaves it behind.
    static QThreadPool* pool = DisposableWork::newPool(2);
    return pool;
}

void writeItemToClipboard(const CachedRow& row, bool roll, bool remember, QObject* context,
                          std::function<void(QMimeData*)> written)
{
    const quint64 ticket = takeNextWrite();
    g_pendingWrite = loadItemContent(row, context, [=](const ItemContent& content) {
        QMimeData* mime = putIfCurrent(ticket, content, true, roll, remember);
        if (written)
            written(mime);
    });
}

void writeContentToClipboard(QFuture<ItemContent> content, QObject* context,
                             std::function<void()> cancelFirstStep)
{
    const quint64 ticket = takeNextWrite();
    g_cancelFirstStep = std::move(cancelFirstStep);
    g_pendingWrite = whenContentReady(content, -1, context, [ticket](const ItemContent& made) {
        // Nothing made (not an image, or cancelled): the clipboard keeps what it holds.
        if (made.isEmpty())
            return;
        putIfCurrent(ticket, made, false, false, false);
    });
}

ItemMimeData::ItemMimeData(const ItemContent& content)
{
    if (!content.text.isEmpty())
        setText(content.text);
    if (!content.html.isEmpty())
        setHtml(content.html);
    if (!content.png.isEmpty())
        setData(kPngMime, content.png);
    if (content.hasUrls)
        setUrls(content.urls);
    if (QColor::isValidColorName(content.color))
        setColorData(QColor::fromString(content.color));
}

bool ItemMimeData::hasFormat(const QString& mimeType) const
{
    if (mimeType == kImageMime)
        return QMimeData::hasFormat(kPngMime);
    return QMimeData::hasFormat(mimeType);
}

QVariant ItemMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kImageMime)
        return QMimeData::retrieveData(kPngMime, type);
    return QMimeData::retrieveData(mimeType, type);
}
