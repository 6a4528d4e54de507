/*
 * Turns clipboard data into stored items and their keys, and reads stored URL blobs back.
 * readClipboardContent copies each kind of data the MIME data offers and drops what turns out
 * empty, and decodeContent then decodes the image within the size limits. mimeDataMd5 streams
 * URLs, image, colour, text and HTML into an MD5 hash through HashDevice. fillRecordFromMime fills
 * a SQL record with compressed blobs and a summary. Keys and URL blobs share kStreamVersion, so
 * the URL bytes in a key match the bytes urlsToBytes stores.
 */
#include "data/itemcodec.h"

#include "common/logger.h"
#include "content/contentcost.h"
#include "data/blobcodec.h"
#include "textutils.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QImageReader>
#include <QMimeData>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// Qt 5.13's stream format: keys and URL blobs of existing databases were written with it.
constexpr int kStreamVersion = 19;
// Characters taken from text or HTML-derived plain text for a summary; fillRecordFromMime then
// simplifies the summary and cuts it to kSummaryChars.
constexpr int kSummaryPartChars = 512;

// Feeds a data stream straight into a hash: the key is the digest of the stream's bytes, which
// need not be held in memory (an image is a whole PNG file).
class HashDevice : public QIODevice
{
public:
    // Opened write-only at once so a QDataStream can write to it straight away. The hash is held
    // by reference and must outlive the device.
    explicit HashDevice(QCryptographicHash& hash)
        : m_hash(hash)
    {
        open(QIODevice::WriteOnly);
    }
    // Sequential because the stream only ever appends and nothing can be re-read.
    bool isSequential() const override { return true; }

protected:
    // Reading is not supported; -1 reports an error.
    qint64 readData(char*, qint64) override { return -1; }
    // Every byte goes into the hash, and the full size is returned so the stream never sees a
    // short write.
    qint64 writeData(const char* data, qint64 size) override
    {
        m_hash.addData(QByteArrayView(data, size));
        return size;
    }

private:
    QCryptographicHash& m_hash;
};

// A variant that holds no colour gives a default QColor, which is invalid.
QColor colorOf(const QVariant& color)
{
    return qvariant_cast<QColor>(color);
}

// For URLs, local files give their paths joined by ", " (for example "/a, /b"). Otherwise the text
// is used if there is any, else the first URL's display string. For HTML, at most kMaxStoredChars
// are converted to plain text, and the plain text falls back to the text when the conversion gives
// nothing.
QString summaryOf(const MimeContent& content, DisplayType type)
{
    switch (type) {
    case dt_urls: {
        const bool allLocal = !content.urls.isEmpty()
            && std::all_of(content.urls.cbegin(), content.urls.cend(),
                           [](const QUrl& url) { return url.isLocalFile(); });
        if (allLocal) {
            QStringList paths;
            for (const QUrl& url : content.urls)
                paths << TextUtils::decodeLocalFileUrl(url);
            return paths.join(QStringLiteral(", "));
        }
        if (!content.text.isEmpty() || content.urls.isEmpty())
            return content.text;
        return content.urls.first().toDisplayString();
    }
    case dt_html: {
        const QString plain = content.html.isEmpty()
            ? QString()
            : TextUtils::leftChars(
                Content::convertHtml2Plain(TextUtils::leftChars(content.html, kMaxStoredChars)),
                kSummaryPartChars);
        return plain.isEmpty() ? TextUtils::leftChars(content.text, kSummaryPartChars) : plain;
    }
    case dt_img:
        return QStringLiteral("Image");
    case dt_clr:
        return content.text.isEmpty() ? colorToText(content.color) : content.text;
    case dt_txt:
        return TextUtils::leftChars(content.text, kSummaryPartChars);
    case dt_all:
    case dt_unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// The text is capped at kMaxStoredChars before it is UTF-8 encoded and compressed, the same cap
// the key applies.
QByteArray compressedText(const QString& text)
{
    return compressBlob(TextUtils::leftChars(text, kMaxStoredChars).toUtf8());
}

// Decodes as Qt's clipboard would (format from the content), within the capture's limit.
QImage decodeClipboardImage(const QByteArray& bytes)
{
    // Raises the allocation limit first, because QImage::fromData refuses images above the
    // reader's limit.
    allowCaptureImageSizes();
    return QImage::fromData(bytes);
}

// The size an encoded image declares in its header (invalid when it declares none).
QSize encodedImageSize(const QByteArray& bytes)
{
    // QImageReader::size() reads only the header, so an oversized image is rejected without
    // decoding its pixels.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

} // namespace

void allowCaptureImageSizes()
{
    // The static initializer runs once, and thread-safely. It only ever raises the limit, never
    // lowering one already set higher.
    static const bool raised = [] {
        if (QImageReader::allocationLimit() < kCaptureImageAllocationMb)
            QImageReader::setAllocationLimit(kCaptureImageAllocationMb);
        return true;
    }();
    Q_UNUSED(raised);
}

MimeContent readMimeContent(const QMimeData* mime)
{
    MimeContent content = readClipboardContent(mime);
    decodeContent(content);
    return content;
}

MimeContent readClipboardContent(const QMimeData* mime)
{
    MimeContent content;
    if (!mime)
        return content;
    content.hasUrls = mime->hasUrls();
    content.hasImage = mime->hasImage();
    content.hasHtml = mime->hasHtml();
    content.hasColor = mime->hasColor();
    content.hasText = mime->hasText();
    // Taken before any flag is cleared, so emptyData can tell offered-but-empty data from nothing
    // offered.
    const bool offered = !content.isEmpty();
    bool unsupported = false;
    if (content.hasUrls) {
        content.urls = mime->urls();
        content.hasUrls = !content.urls.isEmpty();
    }
    if (content.hasImage) {
        // Another program's image arrives as file bytes, which Qt would decode right here;
        // data of this process holds the image itself (and no bytes).
        content.encodedImage = mime->data(QStringLiteral("application/x-qt-image"));
        if (content.encodedImage.isEmpty())
            content.image = qvariant_cast<QImage>(mime->imageData());
        content.hasImage = !content.encodedImage.isEmpty() || !content.image.isNull();
    }
    // A colour with neither raw bytes nor a variant is dropped silently; a variant that is not a
    // colour counts as unsupported, so the item is not reported as empty data.
    if (content.hasColor && mime->data(QStringLiteral("application/x-color")).isEmpty()
        && !mime->colorData().isValid()) {
        content.hasColor = false;
    } else if (content.hasColor) {
        content.color = mime->colorData();
        if (!colorOf(content.color).isValid()) {
            unsupported = true;
            qWarning() << NESTREL_LOC << "colour data that is not a colour left out";
            content.hasColor = false;
            content.color = QVariant();
        }
    }
    if (content.hasHtml) {
        content.html = mime->html();
        content.hasHtml = !content.html.isEmpty();
    }
    if (content.hasText) {
        content.text = mime->text();
        content.hasText = !content.text.isEmpty();
    }
    content.emptyData = offered && !unsupported && content.isEmpty();
    return content;
}

// The size is checked before decoding. The product is computed in qint64 because 50000 × 50000 =
// 2.5e9 overflows int. A header without a size gives (-1, -1), a product of 1, so the check passes
// and decoding decides.
void decodeContent(MimeContent& content)
{
    if (!content.hasImage)
        return;
    const QSize size = content.encodedImage.isEmpty() ? content.image.size()
                                                      : encodedImageSize(content.encodedImage);
    if (qint64(size.width()) * size.height() > kMaxStoredImagePixels) {
        qWarning() << NESTREL_LOC << "image too large to store left out:" << size;
        content.hasImage = false;
        content.encodedImage = QByteArray();
        content.image = QImage();
        return;
    }
    if (!content.encodedImage.isEmpty()) {
        content.image = decodeClipboardImage(content.encodedImage);
        // The bytes are dropped once decoded, so from here on only image holds the picture, as it
        // does for in-process data.
        content.encodedImage.clear();
    }
    if (content.image.isNull()) {
        qWarning() << NESTREL_LOC << "image data that does not decode left out";
        content.hasImage = false;
    }
}

// Checks only which formats are offered, not whether their data is empty.
bool hasSupportedData(const QMimeData* mime)
{
    return mime
        && (mime->hasImage() || mime->hasUrls() || mime->hasHtml() || mime->hasColor()
            || mime->hasText());
}

QString mimeDataMd5(const QMimeData* mime)
{
    if (!mime)
        return QString();
    return mimeDataMd5(readMimeContent(mime));
}

namespace {

// The key's stream, with the image written by writeImage.
template<typename WriteImage>
QString keyOf(const MimeContent& content, bool hasImage, WriteImage writeImage)
{
    // The parts go in the order URLs, image, colour, text, HTML, so the order changes the key. The
    // key is 32 hex characters. It is empty when writeImage fails, and everything hashed up to
    // then is discarded.
    QCryptographicHash hash(QCryptographicHash::Md5);
    HashDevice device(hash);
    QDataStream stream(&device);
    stream.setVersion(kStreamVersion);
    if (content.hasUrls) {
        for (const QUrl& url : content.urls)
            stream << url;
    }
    // hasImage is passed separately so the encoded overload can key the image from file bytes
    // while content.image is still null.
    if (hasImage && !writeImage(stream))
        return QString();
    if (content.hasColor)
        stream << colorOf(content.color);
    if (content.hasText)
        stream << TextUtils::leftChars(content.text, kMaxStoredChars);
    if (content.hasHtml)
        stream << TextUtils::leftChars(content.html, kMaxStoredChars);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString mimeDataMd5(const MimeContent& content)
{
    return keyOf(content, content.hasImage, [&content](QDataStream& stream) {
        writeImageKeyData(stream, content.image);
        return true;
    });
}

// Keys the image from the PNG file bytes while it is decoded elsewhere. Both paths write the same
// bytes, so the key matches the one from the decoded image.
QString mimeDataMd5(const MimeContent& encoded, const std::shared_future<QImage>& decoded)
{
    if (encoded.hasImage && !encoded.encodedImage.isEmpty()) {
        const QString key = keyOf(encoded, true, [&](QDataStream& stream) {
            return writePngFileKeyData(stream, encoded.encodedImage, decoded);
        });
        if (!key.isEmpty())
            return key;
    }
    // Fallback when the file cannot be keyed: this waits for the decode. A null result leaves the
    // image out of the key.
    MimeContent content = encoded;
    content.encodedImage.clear();
    content.image = decoded.get();
    content.hasImage = encoded.hasImage && !content.image.isNull();
    return mimeDataMd5(content);
}

// Priority: image, URLs, HTML, colour, text.
DisplayType displayTypeOf(const MimeContent& content)
{
    if (content.hasImage)
        return dt_img;
    if (content.hasUrls)
        return dt_urls;
    if (content.hasHtml)
        return dt_html;
    if (content.hasColor)
        return dt_clr;
    if (content.hasText)
        return dt_txt;
    return dt_unknown;
}

void fillRecordFromMime(const QMimeData* mime, QSqlRecord& record, const QString& md5)
{
    fillRecordFromMime(readMimeContent(mime), record, md5);
}

// The image is encoded first so that a failure can refill the record without it. This recurses at
// most once, because rest has no image.
void fillRecordFromMime(const MimeContent& content, QSqlRecord& record, const QString& md5)
{
    QByteArray imageBytes;
    if (content.hasImage) {
        imageBytes = imageToStoredBytes(content.image);
        // Never an image row without its image.
        if (imageBytes.isEmpty()) {
            qWarning() << NESTREL_LOC << "image that cannot be stored left out";
            MimeContent rest = content;
            rest.hasImage = false;
            rest.image = QImage();
            fillRecordFromMime(rest, record, md5);
            return;
        }
    }
    // id is left for the database to assign; ctime is milliseconds since the epoch, stored as
    // text.
    record.setGenerated(QStringLiteral("id"), false);
    record.setValue(QStringLiteral("md5"), md5);
    record.setValue(QStringLiteral("ctime"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    record.setValue(QStringLiteral("pin_num"), -1);

    const DisplayType type = displayTypeOf(content);
    record.setValue(QStringLiteral("display_type"), int(type));

    if (content.hasUrls)
        record.setValue(QStringLiteral("dt_url"), compressBlob(urlsToBytes(content.urls)));
    if (content.hasImage)
        record.setValue(QStringLiteral("dt_image"), imageBytes);
    if (content.hasColor)
        record.setValue(QStringLiteral("dt_color"), colorToText(content.color));
    if (content.hasText)
        record.setValue(QStringLiteral("dt_text"), compressedText(content.text));
    if (content.hasHtml)
        record.setValue(QStringLiteral("dt_html"), compressedText(content.html));

    record.setValue(QStringLiteral("plain_text"),
                    TextUtils::leftChars(summaryOf(content, type).simplified(), kSummaryChars));
}

// Returns strictly increasing times across threads. With the clock at 1000 and the last value
// 1000, the result is 1001. When another thread wins the exchange, compare_exchange_weak reloads
// previous and the loop retries.
qint64 nextHistoryTime()
{
    static std::atomic<qint64> last {0};
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(QDateTime::currentMSecsSinceEpoch(), previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Gives #RRGGBB when opaque, else #AARRGGBB; an invalid colour gives an empty string.
QString colorToText(const QVariant& color)
{
    // An unreadable colour must not come back as black.
    const QColor c = colorOf(color);
    if (!c.isValid())
        return QString();
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Empty bytes give a null image without probing any format.
QImage imageFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QImage();
    return QImage::fromData(bytes);
}

// Uses the key's stream version, so these bytes equal the URL part of the key's stream.
QByteArray urlsToBytes(const QList<QUrl>& urls)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    for (const QUrl& url : urls)
        stream << url;
    return bytes;
}

QList<QUrl> urlsFromBytes(const QByteArray& bytes)
{
    // Reads the whole blob with no count limit.
    qsizetype offset = 0;
    return urlsFromBytes(bytes, offset, std::numeric_limits<int>::max());
}

// Reads at most max URLs starting at offset and moves offset to where it stopped. With three URLs
// and max 2, it returns two and offset points at the third. A bad offset or a corrupt entry sets
// offset to bytes.size(), so the caller stops.
QList<QUrl> urlsFromBytes(const QByteArray& bytes, qsizetype& offset, int max)
{
    QList<QUrl> urls;
    QBuffer buffer;
    buffer.setData(bytes);
    if (offset >= bytes.size() || !buffer.open(QIODevice::ReadOnly) || !buffer.seek(offset)) {
        offset = bytes.size();
        return urls;
    }
    QDataStream stream(&buffer);
    stream.setVersion(kStreamVersion);
    while (urls.size() < max && !stream.atEnd()) {
        QUrl url;
        stream >> url;
        if (stream.status() != QDataStream::Ok) {
            buffer.seek(bytes.size());
            break;
        }
        urls.append(url);
    }
    offset = buffer.pos();
    return urls;
}

// Counts without building each QUrl, and stops at the first entry that does not read.
int urlCountFromBytes(const QByteArray& bytes)
{
    // A data stream writes a URL as its encoded bytes.
    int count = 0;
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    while (!stream.atEnd()) {
        QByteArray encoded;
        stream >> encoded;
        if (stream.status() != QDataStream::Ok)
            break;
        ++count;
    }
    return count;
}
