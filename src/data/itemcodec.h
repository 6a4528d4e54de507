#pragma once

#include "data/imageencoding.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

class QMimeData;
class QSqlRecord;

// Column display_type of kx_table. A new item is shown as the first kind present of image,
// links, HTML, colour and text.
enum DisplayType : int {
    dt_all = 0,
    dt_urls = 1,
    dt_html = 2,
    dt_img = 3,
    dt_clr = 4,
    dt_txt = 5,
    dt_unknown = 6,
};

// Text and HTML are cut to this many UTF-16 code units (one fewer where a character would be
// split) before they are hashed and stored.
constexpr int kMaxStoredChars = 10000;
// Longest summary (column plain_text) the lists show, in UTF-16 code units.
constexpr int kSummaryChars = 256;

// The storable kinds of one clipboard content, read from its mime data once. Reading the
// system clipboard's mime data asks the owning program again on every call, so a capture reads
// it into this once and derives the key and the row from it.
struct MimeContent
{
    bool hasUrls = false;
    bool hasImage = false;
    bool hasHtml = false;
    bool hasColor = false;
    bool hasText = false;
    QList<QUrl> urls;
    QImage image;
    // The image as the clipboard's owner sent it (PNG, JPEG, ...), not decoded yet; image is null
    // until decodeContent runs.
    QByteArray encodedImage;
    QVariant color;
    QString html;
    QString text;
    // Kinds were offered, but each with no data: no copy at all.
    bool emptyData = false;

    bool isEmpty() const { return !(hasUrls || hasImage || hasHtml || hasColor || hasText); }
};

// Reads every storable kind and decodes the image: what the key and the row are made from.
// Data of a kind that does not decode (an image that is no image or too large to store, colour
// data that is no colour) is left out, with a warning.
MimeContent readMimeContent(const QMimeData* mime);
// The cheap half of readMimeContent, for the GUI thread: another program's image stays encoded.
// A kind offered with no data (a zero-length text, HTML, URL list, image or colour) is left out.
MimeContent readClipboardContent(const QMimeData* mime);
// The costly half: decodes an encoded image (on any thread). Leaves the image out when it does
// not decode.
void decodeContent(MimeContent& content);

// Largest side WEBP can store.
constexpr int kMaxImageSide = 16383;
// Largest image a capture stores: 8192 x 8192 pixels (a photo of 64 megapixels, a screenshot of
// several 8K screens). A larger one would hold a gigabyte and the encoder for minutes: it is
// refused from its header, before anything is decoded.
constexpr qint64 kMaxStoredImagePixels = qint64(8192) * 8192;
constexpr int kCaptureImageAllocationMb = int((kMaxStoredImagePixels * 4) >> 20);
// Raises Qt's image allocation limit (process-wide, 128 MiB by default, which refuses a large
// screenshot) to kCaptureImageAllocationMb, once. Call it on the GUI thread before any worker
// decodes.
void allowCaptureImageSizes();

// True when mime is not null and holds at least one storable kind.
bool hasSupportedData(const QMimeData* mime);

// Deduplication key: lower-case hex MD5 of a version 19 data stream of each URL, the image,
// the colour, the text and the HTML (the last two cut to kMaxStoredChars), each when present.
// Compute it once per clipboard change and hand it to fillRecordFromMime.
QString mimeDataMd5(const QMimeData* mime);
QString mimeDataMd5(const MimeContent& content);
// The key of content read by readClipboardContent, made while decodeContent runs elsewhere:
// decoded gives its image (null when it did not decode). A PNG file's image is keyed straight
// from the file meanwhile; anything else waits for the image.
QString mimeDataMd5(const MimeContent& encoded, const std::shared_future<QImage>& decoded);

DisplayType displayTypeOf(const MimeContent& content);

// Fills a record of kx_table's layout for a new history item with the given key: md5, ctime
// (now), pin_num -1, display_type, plain_text and the column of each kind present. id is left
// to the database; absent kinds and selection, pin_num_ctime and tags stay untouched (NULL).
void fillRecordFromMime(const QMimeData* mime, QSqlRecord& record, const QString& md5);
void fillRecordFromMime(const MimeContent& content, QSqlRecord& record, const QString& md5);

// dt_color text of a colour value: "#rrggbb", "#aarrggbb" when translucent, "" when invalid.
QString colorToText(const QVariant& color);

// The time a row takes when it is copied or moved to the top: the clock in milliseconds, but
// strictly after every earlier one, so a row moved up right after a burst of copies comes first.
qint64 nextHistoryTime();

// Stored image bytes, the format taken from the content; a null image for empty or bad bytes.
QImage imageFromBytes(const QByteArray& bytes);

// The URL list payload: each URL as a version 19 data stream writes it, without a count.
QByteArray urlsToBytes(const QList<QUrl>& urls);
// Reads URLs until the stream ends or turns out to be damaged; keeps those read before.
QList<QUrl> urlsFromBytes(const QByteArray& bytes);
// Reads at most `max` URLs from byte `offset` on, and moves `offset` past them: a long list read
// a part at a time. At the end (or damage) `offset` is the size of `bytes`.
QList<QUrl> urlsFromBytes(const QByteArray& bytes, qsizetype& offset, int max);
// How many URLs urlsFromBytes reads, without parsing them.
int urlCountFromBytes(const QByteArray& bytes);
