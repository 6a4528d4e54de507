#include "common/platform/selectionmime.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QUrl>

#include <cstring>

namespace platform {

namespace {

const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextHtml = QStringLiteral("text/html");
const QString kUriList = QStringLiteral("text/uri-list");
const QString kImage = QStringLiteral("application/x-qt-image");
const QString kColor = QStringLiteral("application/x-color");
const QByteArray kMozUrl = "text/x-moz-url";
const QByteArray kUtf8String = "UTF8_STRING";

bool isTextTarget(const QByteArray& target)
{
    return target == kUtf8String || target == "STRING" || target == "TEXT";
}

// The image types Qt reads from a clipboard, PNG first.
const QStringList& imageFormats()
{
    static const QStringList formats = [] {
        QStringList list;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            list << QStringLiteral("image/") + QString::fromLatin1(format.toLower());
        const int png = list.indexOf(QStringLiteral("image/png"));
        if (png > 0)
            list.move(png, 0);
        return list;
    }();
    return formats;
}

bool isEmptyData(const QVariant& data)
{
    return data.isNull()
        || (data.metaType().id() == QMetaType::QByteArray && data.toByteArray().isEmpty());
}

} // namespace

QString formatOfTarget(const QByteArray& target)
{
    if (isTextTarget(target))
        return kTextPlain;
    if (target == "PIXMAP")
        return QStringLiteral("image/ppm");
    if (target == kMozUrl)
        return kUriList;
    return QString::fromLatin1(target);
}

SelectionMime::SelectionMime(const QList<QByteArray>& targets, Fetch fetch)
    : m_targets(targets)
    , m_fetch(std::move(fetch))
{
    for (const QByteArray& target : targets) {
        const QString format = formatOfTarget(target);
        if (!target.isEmpty() && !m_formats.contains(format))
            m_formats << format;
    }
}

QStringList SelectionMime::formats() const
{
    QStringList formats = m_formats;
    if (!formats.contains(kImage)) {
        for (const QString& image : imageFormats()) {
            if (formats.contains(image)) {
                formats << kImage;
                break;
            }
        }
    }
    return formats;
}

bool SelectionMime::hasFormat(const QString& format) const
{
    if (m_formats.contains(format))
        return true;
    if (format != kImage)
        return false;
    for (const QString& image : imageFormats()) {
        if (m_formats.contains(image))
            return true;
    }
    return false;
}

QVariant SelectionMime::retrieveData(const QString& format, QMetaType type) const
{
    QVariant data = retrieveOffered(format, type);
    if (format == kImage) {
        for (int i = 0; isEmptyData(data) && i < imageFormats().size(); ++i)
            data = retrieveOffered(imageFormats().at(i), type);
        const int id = type.id();
        if (data.metaType().id() == QMetaType::QByteArray
            && (id == QMetaType::QImage || id == QMetaType::QPixmap || id == QMetaType::QBitmap))
            data = QImage::fromData(data.toByteArray());
    } else if (format == kColor && data.metaType().id() == QMetaType::QByteArray) {
        // Four 16-bit channels in the owner's byte order, as X11 programs send colours.
        const QByteArray bytes = data.toByteArray();
        if (bytes.size() == 8) {
            quint16 channels[4];
            std::memcpy(channels, bytes.constData(), sizeof channels);
            QColor color;
            color.setRgbF(channels[0] / 65535.0f, channels[1] / 65535.0f, channels[2] / 65535.0f,
                          channels[3] / 65535.0f);
            data = color;
        }
    }
    return data;
}

QByteArray SelectionMime::targetFor(const QString& format, QMetaType type, bool* utf8) const
{
    *utf8 = false;
    const auto offered = [this](const QByteArray& target) { return m_targets.contains(target); };
    if (format == kTextPlain) {
        for (const QByteArray& target : {kUtf8String, QByteArray("STRING"), QByteArray("TEXT")}) {
            if (offered(target))
                return target;
        }
    }
    if (format == kUriList) {
        if (offered(kUriList.toLatin1()))
            return kUriList.toLatin1();
        if (offered(kMozUrl))
            return kMozUrl;
    }
    if (format == QLatin1String("image/ppm") && offered("PIXMAP"))
        return "PIXMAP";
    // Text asked for as a string: a target that names its charset first.
    if (type.id() == QMetaType::QString && format.startsWith(QLatin1String("text/"))
        && !format.contains(QLatin1String("charset="))) {
        const QByteArray withCharset = format.toLatin1() + ";charset=utf-8";
        if (offered(withCharset)) {
            *utf8 = true;
            return withCharset;
        }
    }
    if (offered(format.toLatin1()))
        return format.toLatin1();
    return {};
}

QVariant SelectionMime::retrieveOffered(const QString& format, QMetaType type) const
{
    if (format.isEmpty())
        return QByteArray();
    bool utf8 = false;
    const QByteArray target = targetFor(format, type, &utf8);
    if (target.isEmpty())
        return QVariant();
    return convert(target, m_fetch(target), format, type, utf8);
}

QVariant SelectionMime::convert(const QByteArray& target, QByteArray data, const QString& format,
                                QMetaType type, bool utf8) const
{
    const QString targetFormat = formatOfTarget(target);
    if (utf8 && targetFormat == format + QLatin1String(";charset=utf-8")) {
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(data);
        return data;
    }
    if (format == kTextPlain) {
        if (data.endsWith('\0'))
            data.chop(1);
        if (target == kUtf8String)
            return QString::fromUtf8(data);
        if (isTextTarget(target))
            return QString::fromLatin1(data);
    }
    // Browsers send HTML and URLs as UTF-16, with or without a byte-order mark.
    if ((format == kTextHtml || format == kUriList) && data.size() > 1) {
        const quint8 byte0 = data.at(0);
        const quint8 byte1 = data.at(1);
        if ((byte0 == 0xff && byte1 == 0xfe) || (byte0 == 0xfe && byte1 == 0xff)
            || (byte0 != 0 && byte1 == 0) || (byte0 == 0 && byte1 != 0)) {
            QStringDecoder toUtf16(QStringDecoder::Utf16);
            const QString text = toUtf16(data);
            if (!text.isNull()) {
                if (format != kUriList)
                    return text;
                QList<QVariant> urls;
                for (const QStringView line : QStringView(text).split(u'\n')) {
                    const QUrl url(line.trimmed().toString());
                    if (url.isValid())
                        urls.append(url);
                }
                // A Mozilla URL is the address and a title on the next line.
                if (!urls.isEmpty() && target == kMozUrl)
                    return urls.constFirst();
                return urls;
            }
        }
        if (data.endsWith('\0'))
            data.chop(1);
    }
    if (targetFormat == format)
        return data;
    return QVariant();
}

} // namespace platform
