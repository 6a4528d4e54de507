#include "draghelper.h"

#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "model/proxymodel.h"
#include "model/sourcemodel.h"

#include "common/logger.h"

#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QStringConverter>
#include <QTextStream>

#include <functional>

const QString DragHelper::RowFormat = QStringLiteral("_internal_tag_drop_row_");
const QString DragHelper::IsPinFormat = QStringLiteral("_internal_tag_drop_is_pin_");

namespace {

constexpr int kImageSide = 30;
constexpr int kGlyphSize = 22;

// Creates a new export file with ext in folder (never replacing one, even when another writer
// takes the name between the check and the open) and lets write fill it. The path, or "".
QString writeExportFile(const QString& folder, const QString& ext, QIODevice::OpenMode mode,
                        QFileDevice::Permissions perms, const std::function<bool(QFile&)>& write)
{
    const QDir dir(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile file(dir.filePath(DragHelper::makeExportFileName(folder, ext)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | mode, perms)) {
            if (file.exists())
                continue;
            qWarning() << NESTREL_LOC << file.errorString() << file.fileName();
            return {};
        }
        if (!write(file)) {
            qWarning() << NESTREL_LOC << file.errorString() << file.fileName();
            file.close();
            file.remove();
            return {};
        }
        return file.fileName();
    }
    qWarning() << NESTREL_LOC << "no free export file name in" << folder;
    return {};
}

QString writeTextStream(const QString& text, const QString& folder, const QString& ext,
                        QFileDevice::Permissions perms)
{
    return writeExportFile(folder, ext, QIODevice::Text, perms, [&text](QFile& file) {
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

QString DragHelper::writePngFile(const QImage& image, const QString& folder,
                                 QFileDevice::Permissions perms)
{
    return writeExportFile(folder, QStringLiteral(".png"), {}, perms, [&image](QFile& file) {
        QImageWriter writer(&file, "png");
        if (writer.write(image))
            return true;
        qWarning() << NESTREL_LOC << writer.errorString();
        return false;
    });
}

QMimeData* DragHelper::buildDragData(ProxyModel* model, int index, const QString& folder)
{
    const int id = model ? model->getID(index) : -1;
    if (id == -1) {
        qWarning() << NESTREL_LOC << model << index;
        return nullptr;
    }
    ClipboardRepository* repo = model->src() ? model->src()->repository() : nullptr;
    QMimeData* mime = repo ? repo->buildMimeData(id) : nullptr;
    if (!mime)
        return nullptr;
    mime->setData(RowFormat, QByteArray::number(id));
    mime->setData(IsPinFormat, model->isPin() ? "1" : "0");

    const CachedRow row = repo->loadFullRow(id);
    QList<QUrl> files;
    for (const QUrl& url : urlsFromBlob(decompressBlob(row.dt_url))) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty()) {
        QString path;
        const QImage image = row.dt_image.isEmpty() ? QImage() : imageFromBlob(row.dt_image);
        if (!image.isNull())
            path = writePngFile(image, folder);
        if (path.isEmpty()) {
            const QString html = QString::fromUtf8(decompressBlob(row.dt_html));
            if (!html.isEmpty())
                path = writeHtmlFile(html, folder);
        }
        if (path.isEmpty()) {
            const QString text = QString::fromUtf8(decompressBlob(row.dt_text));
            if (!text.isEmpty())
                path = writeTextFile(text, folder);
        }
        if (!path.isEmpty())
            files.append(QUrl::fromLocalFile(path));
    }
    // Files replace the item's own URL list, so its web links are not offered as files.
    if (!files.isEmpty())
        mime->setUrls(files);
    return mime;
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
    QMimeData* mime = buildDragData(model, index, tempDir());
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap image = dragImage(dpi, clr_icon, clr_bg, clr_border, char_code);
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width(), image.height()));
    // The drag is not deleted here: a target of another program asks for the data only after
    // the drop, when exec has returned, and Qt keeps the drag (and its data) until the target
    // says it is finished, then deletes it.
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    qDebug() << "startDrag exec" << result;
}
