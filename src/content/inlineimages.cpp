#include "inlineimages.h"

#include "data/imageencoding.h"
#include "disposablework.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QtConcurrent>

#include <vector>

namespace Content {

namespace {

// Decoded images kept, by the size of their URLs (UTF-16). Far more than one pane shows at once
// (see containedHtml), so that the images of the pane shown stay.
constexpr qsizetype kCacheBytes = 16 << 20;

// The bytes of a data: URL ("data:[type][;base64],payload") and whether its type names SVG;
// empty for anything else and past maxBytes.
QByteArray dataUrlBytes(const QString& url, qsizetype maxBytes, bool& svg)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString header = url.mid(5, comma - 5).toLower();
    svg = header.contains(QLatin1String("svg"));
    const QStringView payload = QStringView(url).mid(comma + 1);
    // Base64 takes 4 characters for 3 bytes, percent-encoding at most 3 for one.
    if (payload.size() / 3 > maxBytes)
        return {};
    QByteArray bytes = header.endsWith(QLatin1String(";base64"))
        ? QByteArray::fromBase64(payload.toLatin1())
        : QByteArray::fromPercentEncoding(payload.toUtf8());
    if (bytes.size() > maxBytes)
        return {};
    return bytes;
}

// Whether Qt's SVG renderer draws the document at a bounded cost and reads nothing else: few
// elements even with every <use> expanded (each one draws what it names again), no deep nesting,
// no <image> (it would read the files it names).
bool svgWithinBounds(const QByteArray& bytes)
{
    struct Element
    {
        std::vector<int> children;
        QString uses; // the id a <use> names
        qint64 expanded = -1; // -2 while it is being counted
    };
    std::vector<Element> elements;
    QHash<QString, int> ids;
    std::vector<int> open;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"image" || elements.size() >= size_t(InlineImages::kMaxSvgElements)
            || open.size() >= size_t(InlineImages::kMaxSvgDepth))
            return false;
        const int index = int(elements.size());
        Element element;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == u"use") {
            QStringView href;
            for (const QXmlStreamAttribute& attribute : attributes) {
                if (attribute.name() == u"href")
                    href = attribute.value();
            }
            // Only a part of this document: Qt ignores any other.
            if (href.startsWith(u'#'))
                element.uses = href.mid(1).toString();
        }
        const QString id = attributes.value(QLatin1String("id")).toString();
        if (!id.isEmpty())
            ids.insert(id, index);
        if (!open.empty())
            elements[size_t(open.back())].children.push_back(index);
        elements.push_back(std::move(element));
        open.push_back(index);
    }
    if (xml.hasError() || elements.empty())
        return false;
    // Depth is bounded by the elements: each is on the way at most once (a cycle is refused).
    const auto count = [&](const auto& self, int index) -> qint64 {
        Element& element = elements[size_t(index)];
        if (element.expanded == -2)
            return InlineImages::kMaxSvgElements + 1;
        if (element.expanded >= 0)
            return element.expanded;
        element.expanded = -2;
        qint64 total = 1;
        std::vector<int> parts = element.children;
        const auto used = ids.constFind(element.uses);
        if (used != ids.cend())
            parts.push_back(*used);
        for (const int part : parts) {
            total += self(self, part);
            if (total > InlineImages::kMaxSvgElements)
                break;
        }
        element.expanded = qMin<qint64>(total, InlineImages::kMaxSvgElements + 1);
        return element.expanded;
    };
    return count(count, 0) <= InlineImages::kMaxSvgElements;
}

// The image of a data: URL scaled to fit kMaxShownSide (never enlarged), as a PNG data: URL;
// empty past the bounds.
InlineImages::Shown decodeBounded(const QString& url)
{
    bool svgType = false;
    const QByteArray bytes = dataUrlBytes(url, InlineImages::kMaxBytes, svgType);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const bool svg = format.startsWith("svg") || svgType;
    // A compressed SVG could unpack to any size.
    if (svg
        && (format != "svg" || bytes.size() > InlineImages::kMaxSvgBytes
            || !svgWithinBounds(bytes)))
        return {};
    const QSize size = reader.size();
    if (size.isEmpty()
        || (!svg && qint64(size.width()) * size.height() > InlineImages::kMaxSourcePixels))
        return {};
    const QSize fitted = size.boundedTo(QSize(kMaxShownSide, kMaxShownSide)) == size
        ? size
        : size.scaled(kMaxShownSide, kMaxShownSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(fitted);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QByteArray png = pngFileOf(image);
    if (png.isEmpty())
        return {};
    return {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
            image.size()};
}

} // namespace

InlineImages::InlineImages(QObject* parent)
    : QObject(parent)
    , m_pool(DisposableWork::newPool(1))
    , m_shown(kCacheBytes)
{ }

InlineImages::~InlineImages()
{
    // A decode still running hands its image to nobody: its answer goes to this object only.
    m_pool->clear();
}

InlineImages::Shown InlineImages::shown(const QString& url)
{
    // Past the bytes bound in any encoding: no need to hash it.
    if (url.size() / 3 > kMaxBytes)
        return {};
    const QByteArray key = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(url.utf16()), url.size() * 2),
        QCryptographicHash::Sha1);
    if (const Shown* known = m_shown.object(key))
        return *known;
    const Shown pending {QString(), QSize(), true};
    if (m_pending.contains(key))
        return pending;
    m_pending.insert(key);
    QtConcurrent::run(m_pool, decodeBounded, url).then(this, [this, key](const Shown& shown) {
        m_pending.remove(key);
        m_shown.insert(key, new Shown(shown), qMax<qsizetype>(1, shown.url.size() * 2));
        emit rendered();
    });
    return pending;
}

} // namespace Content
