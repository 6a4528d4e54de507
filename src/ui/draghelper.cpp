#include "draghelper.h"

#include "appfolders.h"
#include "busycursor.h"
#include "data/clipboardrepository.h"
#include "disposablework.h"
#include "model/proxymodel.h"
#include "model/sourcemodel.h"
#include "wholefile.h"

#include "common/logger.h"

#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStringConverter>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

const QString DragHelper::RowFormat = QStringLiteral("_internal_tag_drop_row_");
const QString DragHelper::IsPinFormat = QStringLiteral("_internal_tag_drop_is_pin_");

namespace {

constexpr int kImageSide = 30;
constexpr int kGlyphSize = 22;
// What one X request surely holds (with BIG-REQUESTS a server takes 16 MiB).
constexpr qsizetype kMaxInlineDragBytes = 4 << 20;

// Creates a new export file with ext in folder (never replacing one, even when another writer
// takes the name between the check and the rename), whole or not at all, and lets write fill it.
// The path, or "".
QString writeExportFile(const QString& folder, const QString& ext, QFileDevice::Permissions perms,
                        const std::function<bool(QFile&)>& write)
{
    return writeWholeFile(
        folder, [&folder, &ext] { return DragHelper::makeExportFileName(folder, ext); }, perms,
        write);
}

QString writeTextStream(const QString& text, const QString& folder, const QString& ext,
                        QFileDevice::Permissions perms)
{
    return writeExportFile(folder, ext, perms, [&text](QFile& file) {
        QTextStream out(&file);
        out.setEncoding(QStringConverter::Utf8);
        out << text;
        out.flush();
        return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    });
}

} // namespace

DragHelper::DragHelper(QObject* parent)
    : QObject(parent)
{ }

QString DragHelper::makeExportFileName(const QString& folder, const QString& ext)
{
    const QDir dir(folder);
    const QString base = QStringLiteral("Nestrel ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString name = base + ext;
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
    return name;
}

QString DragHelper::writeTextFile(const QString& text, const QString& folder,
                                  QFileDevice::Permissions perms)
{
    return writeTextStream(text, folder, QStringLiteral(".txt"), perms);
}

QString DragHelper::writeHtmlFile(const QString& html, const QString& folder,
                                  QFileDevice::Permissions perms)
{
    return writeTextStream(html, folder, QStringLiteral(".html"), perms);
}

QString DragHelper::writePngFile(const QByteArray& png, const QString& folder,
                                 QFileDevice::Permissions perms)
{
    if (png.isEmpty())
        return {};
    return writeExportFile(folder, QStringLiteral(".png"), perms, [&png](QFile& file) {
        return file.write(png) == png.size() && file.flush();
    });
}

DragHelper::Content DragHelper::contentOf(const CachedRow& row, const QString& folder)
{
    Content drag;
    drag.item = itemContentOf(row);
    for (const QUrl& url : std::as_const(drag.item.urls)) {
        if (url.isLocalFile())
            drag.files.append(url);
    }
    if (!drag.files.isEmpty())
        return drag;
    // Once the program quits there is no drag, and the temp folder is being removed.
    const QString path = DisposableWork::createFiles([&drag, &folder] {
        QString written = writePngFile(drag.item.png, folder);
        if (written.isEmpty() && !drag.item.html.isEmpty())
            written = writeHtmlFile(drag.item.html, folder);
        if (written.isEmpty() && !drag.item.text.isEmpty())
            written = writeTextFile(drag.item.text, folder);
        return written;
    });
    if (!path.isEmpty())
        drag.files.append(QUrl::fromLocalFile(path));
    drag.exported = path;
    return drag;
}

QMimeData* DragHelper::dragData(const Content& content, bool isPin)
{
    ItemContent item = content.item;
    // Qt hands a drop target at most one X request of data: a photo's PNG would not arrive, and
    // the target would get none of the formats. Its export file carries it.
    if (item.png.size() > kMaxInlineDragBytes && !content.files.isEmpty())
        item.png.clear();
    auto* mime = new ItemMimeData(item);
    mime->setData(RowFormat, QByteArray::number(content.item.id));
    mime->setData(IsPinFormat, isPin ? "1" : "0");
    // Files replace the item's own URL list, so its web links are not offered as files.
    if (!content.files.isEmpty())
        mime->setUrls(content.files);
    return mime;
}

QMimeData* DragHelper::buildDragData(ProxyModel* model, int index, const QString& folder)
{
    const int id = model ? model->getID(index) : -1;
    if (id == -1) {
        qWarning() << NESTREL_LOC << model << index;
        return nullptr;
    }
    ClipboardRepository* repo = model->src() ? model->src()->repository() : nullptr;
    const CachedRow row = repo ? repo->loadFullRow(id) : CachedRow();
    if (row.id == -1)
        return nullptr;
    return dragData(contentOf(row, folder), model->isPin());
}

QPixmap DragHelper::dragImage(double dpi, const QColor& clr_icon, const QColor& clr_bg,
                              const QColor& clr_border, const QString& char_code)
{
    const int side = int(kImageSide * dpi);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    painter.setPen(clr_border);
    painter.setBrush(clr_bg);
    painter.drawRect(QRectF(0.5, 0.5, side - 1, side - 1));
    QFont font(QStringLiteral("icomoon"));
    font.setPixelSize(int(kGlyphSize * dpi));
    painter.setFont(font);
    painter.setPen(clr_icon);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, char_code);
    return pixmap;
}

void DragHelper::startDrag(ProxyModel* model, int index, double dpi, QColor clr_icon, QColor clr_bg,
                           QColor clr_border, QString char_code)
{
    if (!model || model->getID(index) == -1) {
        qWarning() << NESTREL_LOC << model << index;
        return;
    }
    qDebug() << "startDrag" << model << index << dpi << char_code;
    // The list starts the drag a turn after the move that began it. On a busy machine the
    // release may have come in the same batch as that move: a drag started now would follow the
    // pointer with no button held and drop the item wherever the next click lands.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        qDebug() << "startDrag"
                 << "button already released, no drag";
        return;
    }
    const quint64 request = ++m_request;
    const QPixmap image = dragImage(dpi, clr_icon, clr_bg, clr_border, char_code);
    ClipboardRepository* repo = model->src() ? model->src()->repository() : nullptr;
    const CachedRow row = repo ? repo->loadFullRow(model->getID(index)) : CachedRow();
    if (row.id == -1)
        return;
    const bool isPin = model->isPin();
    if (!contentNeedsWorker(row)) {
        runDrag(buildDragData(model, index, tempDir()), image);
        return;
    }
    // Only the file written for the drag is looked at again (it is ours, in the temp folder):
    // the item's own files may be on a mount that does not answer, and a drag of them was never
    // bound to their being there.
    if (m_prepared.item.id == row.id
        && (m_prepared.exported.isEmpty() || QFileInfo::exists(m_prepared.exported))) {
        runDrag(dragData(std::exchange(m_prepared, Content()), isPin), image);
        return;
    }
    // Decoding a photo and writing its file takes seconds: the drag starts when they are done,
    // unless the button was let go meanwhile (a drag that starts later would follow a pointer
    // with no button held).
    m_released = false;
    qApp->installEventFilter(this);
    auto busy = std::make_shared<BusyCursor>();
    auto* watcher = new QFutureWatcher<Content>(this);
    QElapsedTimer clock;
    clock.start();
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, busy, clock, request, isPin, image]() mutable {
                busy.reset();
                watcher->deleteLater();
                // No drag starts while the program quits.
                if (DisposableWork::abandoned())
                    return;
                Content content = watcher->result();
                qDebug() << "startDrag"
                         << "data ready in" << clock.elapsed() << "ms";
                if (request != m_request) {
                    qDebug() << "startDrag"
                             << "a later drag was asked for, no drag";
                    m_prepared = std::move(content);
                    return;
                }
                qApp->removeEventFilter(this);
                if (m_released || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
                    qDebug() << "startDrag"
                             << "button released before the data was ready, no drag";
                    m_prepared = std::move(content);
                    return;
                }
                m_prepared = Content();
                runDrag(dragData(content, isPin), image);
            });
    qDebug() << "startDrag"
             << "preparing on a worker, image bytes" << row.dt_image.size();
    watcher->setFuture(
        QtConcurrent::run(itemContentPool(), &DragHelper::contentOf, row, tempDir()));
}

bool DragHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        m_released = true;
    return QObject::eventFilter(watched, event);
}

void DragHelper::runDrag(QMimeData* mime, const QPixmap& image)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width(), image.height()));
    // The drag is not deleted here: a target of another program asks for the data only after
    // the drop, when exec has returned, and Qt keeps the drag (and its data) until the target
    // says it is finished, then deletes it.
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    qDebug() << "startDrag exec" << result;
}
