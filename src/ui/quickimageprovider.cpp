/*
 * Serves images to QML. Stored item images are read by numeric id from an SQLite database and
 * decoded no larger than the requested size. File icons come from the icon theme for local file
 * URLs. requestImage reads the bytes on a connection of its own and hands them to decodeFitted.
 * decodeFitted has libwebp decode WEBP at the scaled size, or has the image reader scale, or
 * scales after reading. The icon provider widens the theme search paths once when built, and every
 * theme look-up runs under one mutex.
 */
#include "quickimageprovider.h"

#include "common/logger.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <webp/decode.h>

namespace {

constexpr int kIconSide = 32;

// The icon theme's lookup and cache are not thread-safe; icon requests run on image threads.
QMutex& iconMutex()
{
    static QMutex mutex;
    return mutex;
}

QByteArray readImageBytes(const QString& dbPath, qlonglong id)
{
    QByteArray bytes;
    // A fresh connection name per call, since requests can run on several image threads at once
    // and a connection must not be shared between them.
    const QString name = QStringLiteral("nestrel_image_%1")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Read-only, and waits up to 5000 ms on a locked database instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT dt_image FROM kx_table WHERE id = :id"));
            query.bindValue(QStringLiteral(":id"), id);
            // A failed query or a missing row leaves the bytes empty, which requestImage answers
            // with a null image.
            if (query.exec() && query.next())
                bytes = query.value(0).toByteArray();
        } else {
            qWarning() << NESTREL_LOC << db.lastError().text();
        }
        db.close();
    }
    // Runs after the block has closed, so no handle or query still uses the connection when it is
    // removed.
    QSqlDatabase::removeDatabase(name);
    return bytes;
}

// WEBP (how images are stored) decoded by libwebp straight at the scaled size; null when the
// bytes are not a still WEBP image.
QImage decodeWebpScaled(const QByteArray& bytes, const QSize& scaled)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // An animated WEBP gives a null image, and decodeFitted falls back to the image reader.
    if (WebPGetFeatures(data, size_t(bytes.size()), &config.input) != VP8_STATUS_OK
        || config.input.has_animation)
        return {};
    QImage image(scaled, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    config.options.use_scaling = 1;
    config.options.scaled_width = scaled.width();
    config.options.scaled_height = scaled.height();
    config.output.colorspace = MODE_BGRA; // QImage::Format_ARGB32 in memory on little-endian
    // The decoder writes straight into the image's own pixels, with its stride and byte size, so
    // there is no copy afterwards.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size_t(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? image : QImage();
}

// Decodes at no more than the requested size where the format allows, so a huge image is never
// decoded at full size for a small view.
QImage decodeFitted(const QByteArray& bytes, QSize* size, const QSize& requestedSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (size)
        *size = full;
    // A request with a zero or negative side means no fitting: the image is read at full size.
    const bool fit = requestedSize.width() > 0 && requestedSize.height() > 0;
    if (fit && full.isValid()) {
        // 4000x3000 requested at 400x400 gives 400x300; expandedTo keeps a side from reaching 0,
        // as when 10000x1 would scale to 100x0, which becomes 100x1.
        const QSize scaled
            = full.scaled(requestedSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Decoding is only ever scaled down, never up.
        if (scaled.width() < full.width()) {
            // MODE_BGRA matches ARGB32 only on little-endian machines, so elsewhere the reader
            // decodes it.
            if (reader.format() == "webp" && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
                const QImage image = decodeWebpScaled(bytes, scaled);
                if (!image.isNull())
                    return image;
            }
            // Where the handler cannot scale, the whole image is decoded and scaled below.
            if (reader.supportsOption(QImageIOHandler::ScaledSize))
                reader.setScaledSize(scaled);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // The header gave no size, so no scaled size was set: the decoded image has the full size.
    if (size && !full.isValid())
        *size = image.size();
    // A handler may ignore the scaled size or lack it: 4000x3000 read in full is scaled here to
    // 400x300.
    if (fit && (image.width() > requestedSize.width() || image.height() > requestedSize.height()))
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage iconImage(const QIcon& icon)
{
    // Always 32 pixels; fitImage brings it to the requested size afterwards.
    return icon.pixmap(QSize(kIconSide, kIconSide), QIcon::Normal, QIcon::Off).toImage();
}

} // namespace

QImage fitImage(const QImage& image, QSize* size, const QSize& requestedSize)
{
    if (size)
        *size = image.size();
    if (image.isNull() || requestedSize.width() <= 0 || requestedSize.height() <= 0)
        return image;
    // Scales up as well as down, unlike decodeFitted.
    return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QuickImageProvider::QuickImageProvider(const QString& db_path)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_dbPath(db_path)
{ }

QImage QuickImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    bool ok = false;
    // The id must be a decimal item id; any other id, or an empty database path, gives a null
    // image.
    const qlonglong itemId = id.toLongLong(&ok, 10);
    if (!ok || m_dbPath.isEmpty())
        return {};
    const QByteArray bytes = readImageBytes(m_dbPath, itemId);
    if (bytes.isEmpty())
        return {};
    return decodeFitted(bytes, size, requestedSize);
}

QuickIconProvider::QuickIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
    // Outside a desktop session there is often no theme or bare "hicolor", without file icons,
    // and some platforms search no system folder for themes.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList system
        = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                    QStandardPaths::LocateDirectory);
    for (const QString& path : system) {
        if (!paths.contains(path))
            paths.append(path);
    }
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QImage QuickIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // A URL's scheme ends with ':' before any '/', so a kind in front never reads as a URL.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    FileProbe::Kind kind = FileProbe::Kind::File;
    const bool kindGiven = slash > 0 && FileProbe::kindFromName(QStringView(id).left(slash), &kind);
    const QUrl url(kindGiven ? id.mid(slash + 1) : id, QUrl::TolerantMode);
    QImage image;
    if (url.isLocalFile()) {
        image = fileIcon(url.toLocalFile(), kind);
    } else {
        qWarning().noquote() << NESTREL_LOC << "no file icon for" << urlForLog(url);
        // A URL that is not a local file gets the generic icon.
        image = genericFileIcon();
    }
    return fitImage(image, size, requestedSize);
}

QImage QuickIconProvider::genericFileIcon()
{
    const QMutexLocker lock(&iconMutex());
    return iconImage(QIcon::fromTheme(QStringLiteral("text-x-generic")));
}

QImage QuickIconProvider::fileIcon(const QString& path, FileProbe::Kind kind)
{
    const QMutexLocker lock(&iconMutex());
    QIcon icon;
    if (kind == FileProbe::Kind::Folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        static const QMimeDatabase mimeDb;
        // Matching by the name alone never opens the file, so a pipe or a mount that hangs cannot
        // hold this thread.
        const QMimeType type = mimeDb.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName());
        // Falls back to the generic icon of the type, then to text-x-generic.
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return iconImage(icon);
}
