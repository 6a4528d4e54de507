/*
 * Tests the item codec: how clipboard content becomes a 32-character lowercase hex key, how a
 * kx_table record is filled from it, how URL lists are packed into bytes, and how images are keyed
 * and stored as WEBP or PNG. Helper functions in the anonymous namespace build the inputs:
 * QMimeData from a map of kinds, a reference key stream, synthetic pictures, and PNG files written
 * directly with libpng. initTestCase copies a template database into a temporary directory and
 * opens it under its own connection name, and cleanupTestCase removes that connection. Between the
 * two, every test takes empty records of kx_table from that connection and fills them. Most tests
 * are data driven, with each foo_data slot supplying the rows that foo reads through QFETCH.
 */
#include "data/blobcodec.h"
#include "data/itemcodec.h"
#include "fileshapes.h"
#include "testenv.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QtTest>

#include <future>
#include <memory>

#include <png.h>

namespace {

// Key expected when the content adds no bytes to the key stream; the "nothing", private-type-only
// and unreadable-colour cases all compare against it.
const QString kEmptyMd5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// A clipboard content as a map of the kinds it holds: "urls", "image", "color", "html", "text",
// and "colorBytes" for raw colour data another program might put there.
std::unique_ptr<QMimeData> toMime(const QVariantMap& clip)
{
    // Each kind is checked on its own, so one map can set several kinds; the order in which they
    // are set here has no bearing on the key.
    auto mime = std::make_unique<QMimeData>();
    if (clip.contains("urls"))
        mime->setUrls(clip.value("urls").value<QList<QUrl>>());
    if (clip.contains("image"))
        mime->setImageData(clip.value("image"));
    if (clip.contains("color"))
        mime->setColorData(clip.value("color"));
    // Raw bytes are set under the colour MIME type, bypassing setColorData, so the object can
    // offer colour data that is not a valid QColor.
    if (clip.contains("colorBytes"))
        mime->setData(QStringLiteral("application/x-color"),
                      clip.value("colorBytes").toByteArray());
    if (clip.contains("html"))
        mime->setHtml(clip.value("html").toString());
    if (clip.contains("text"))
        mime->setText(clip.value("text").toString());
    return mime;
}

// The key as the stored databases define it, built in memory the plain way.
QString referenceKey(const QMimeData& mime)
{
    // Version 19 is pinned so the streamed bytes do not depend on the default stream version;
    // keyData and pngFileKeyData pin the same version.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(19);
    // Streams URLs, image, colour, text and HTML in a fixed order; text and HTML are cut to their
    // first 10000 QChars, which are UTF-16 units.
    if (mime.hasUrls()) {
        for (const QUrl& url : mime.urls())
            s << url;
    }
    if (mime.hasImage())
        s << qvariant_cast<QImage>(mime.imageData());
    if (mime.hasColor())
        s << qvariant_cast<QColor>(mime.colorData());
    if (mime.hasText())
        s << mime.text().left(10000);
    if (mime.hasHtml())
        s << mime.html().left(10000);
    // Hex digest from QByteArray::toHex, so 32 lowercase characters, which key() checks.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QImage testImage(int w, int h)
{
    // Deterministic gradient: red follows x and green follows y, so for w = 40 and x = 20 red is
    // 20 * 255 / 40 = 127, and blue is always 90.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    }
    return image;
}

// Pictures of the kinds captures meet: noise (nothing to predict), smooth gradients, flat areas
// with text, translucency; their formats are those Qt decodes PNG and JPEG files to.
QImage pictureOf(const QString& kind, int w, int h)
{
    // Seed taken from the size, so equal sizes give equal pictures across runs; for 640 x 480 the
    // seed is 640 * 31 + 480 = 20320.
    QRandomGenerator random(quint32(w * 31 + h));
    if (kind == "noise") {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = 0xff000000u | random.generate();
        }
        return image;
    }
    if (kind == "photo") {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Grain of 0 to 23 is added to every channel and wrapped modulo 256, so the
                // gradient stays smooth but never repeats exactly.
                const int grain = int(random.bounded(24));
                line[x] = qRgb((x * 255 / w + grain) % 256, (y * 255 / h + grain) % 256,
                               (128 + grain) % 256);
            }
        }
        return image;
    }
    if (kind == "screen") {
        QImage image(w, h, QImage::Format_RGB32);
        // Light flat background with a dark 24-pixel bar at the top and one line of text every 18
        // pixels from y = 30.
        image.fill(QColor(245, 245, 245));
        QPainter painter(&image);
        painter.fillRect(0, 0, w, 24, QColor(40, 60, 120));
        for (int y = 30; y < h; y += 18)
            painter.drawText(8, y, QStringLiteral("Copied text on a screen, line %1").arg(y));
        return image;
    }
    if (kind == "translucent") {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgba(x % 256, y % 256, (x ^ y) % 256, (x * 3 + y) % 256);
        }
        return image;
    }
    if (kind == "transparent") {
        QImage image(w, h, QImage::Format_ARGB32);
        // Fully transparent background with an opaque square covering the middle half in each
        // direction, starting at w / 4, h / 4.
        image.fill(QColor(10, 20, 30, 0));
        QPainter painter(&image);
        painter.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(200, 30, 30, 255));
        return image;
    }
    // Any other kind name falls back to the plain gradient.
    return testImage(w, h);
}

// Rows of an image test: a colour profile, and formats that are converted before encoding.
void addProfileAndFormatRows()
{
    // Shared by imageKeyData_data and imageWebp_data, which both declare a single "image" column
    // for these rows to fill.
    QImage profiled = pictureOf("photo", 500, 400);
    profiled.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("colour profile") << profiled;
    QTest::newRow("premultiplied")
        << pictureOf("translucent", 400, 300).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("grayscale")
        << pictureOf("photo", 400, 300).convertToFormat(QImage::Format_Grayscale8);
}

// A PNG file written by libpng itself, in layouts Qt's writer does not make: depth 8 or 16, RGB
// or RGBA or grey, interlaced or not, with a gamma, a transparent colour or a text.
struct PngLayout
{
    // Defaults give 8-bit RGB, not interlaced, with no extra chunks; pngFileKeyData_data fills the
    // fields positionally in declaration order.
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    bool gamma = false;
    bool transparentColour = false;
    bool text = false;
};

QByteArray pngFile(const QImage& image, const PngLayout& layout)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng writes through this callback, which appends each chunk of output to the QByteArray
    // given as the I/O pointer; no flush function is given.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, size_t size) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), qsizetype(size));
        },
        nullptr);
    // Bit depth and colour type come from the layout; the pixels always come from the QImage and
    // are converted in the row loop below.
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), layout.depth,
                 layout.colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.gamma)
        png_set_gAMA(png, info, 1 / 2.2);
    if (layout.transparentColour) {
        png_color_16 colour {};
        // tRNS chunk marking the sample value 7 as transparent; libpng reads the grey field for
        // grey images and the RGB fields otherwise.
        colour.red = colour.green = colour.blue = colour.gray = 7;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // Declared at function scope rather than inside the if, so it is still in scope when
    // png_write_info writes the chunks.
    png_text text {};
    if (layout.text) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Software");
        text.text = const_cast<char*>("a screenshot tool");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Rows are filled with native quint16 values below, and png_set_swap tells libpng to swap the
    // byte order of 16-bit samples as it writes them.
    if (layout.depth == 16)
        png_set_swap(png);
    // Taken from libpng after the header is set: 3 for RGB, 4 for RGBA, 1 for grey.
    const int channels = png_get_channels(png, info);
    const int samples = image.width() * channels;
    std::vector<png_bytep> rows;
    std::vector<std::vector<uchar>> data(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        auto& out = data[size_t(y)];
        // Row size is width × channels × bytes per sample; for example 400 × 3 × 2 = 2400 bytes
        // for 16-bit RGB.
        out.resize(size_t(samples) * size_t(layout.depth / 8));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int values[] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
            const int grey[] = {qGray(pixel), qAlpha(pixel)};
            for (int c = 0; c < channels; ++c) {
                // With one or two channels the grey value and alpha are used; otherwise RGBA order
                // is used, so plain RGB takes only the first three.
                const int v = channels <= 2 ? grey[c] : values[c];
                if (layout.depth == 16)
                    reinterpret_cast<quint16*>(out.data())[x * channels + c] = quint16(v * 257);
                else
                    out[size_t(x * channels + c)] = uchar(v);
            }
        }
        // The pointers refer into the vectors in data, which are not resized afterwards, so they
        // stay valid until png_write_image.
        rows.push_back(out.data());
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// With plain set, the bytes are Qt's own operator<< for QImage; otherwise they come from the
// codec's writeImageKeyData. imageKeyData requires the two to match.
QByteArray keyData(const QImage& image, bool plain)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(19);
    if (plain)
        stream << image;
    else
        writeImageKeyData(stream, image);
    return bytes;
}

// The result of save is not checked, so an unsupported format yields an empty array.
QByteArray encodedAs(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QVariant urlList(const QList<QUrl>& urls)
{
    // Wraps the list so a QVariantMap can carry QList<QUrl>, which toMime reads back with
    // value<QList<QUrl>>().
    return QVariant::fromValue(urls);
}

QString storedText(const QSqlRecord& record, const QString& column)
{
    // The text columns hold compressed blobs, so they are decompressed and then read as UTF-8.
    return QString::fromUtf8(decompressBlob(record.value(column).toByteArray()));
}

} // namespace

// QtTest runs the private slots in declaration order and feeds each one from its matching _data
// slot.
class TstItemCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void key_data();
    void key();
    void keyIgnoresTailBeyondLimit_data();
    void keyIgnoresTailBeyondLimit();
    void cutOnCharacterBoundary_data();
    void cutOnCharacterBoundary();
    void nullMimeData();
    void emptyDataIsNoCopy_data();
    void emptyDataIsNoCopy();

    void typeAndSummary_data();
    void typeAndSummary();
    void recordColumns();
    void recordInsertsIntoTable();

    void urlPayload_data();
    void urlPayload();
    void imageKeyData_data();
    void imageKeyData();
    void pngFileKeyData_data();
    void pngFileKeyData();
    void imageWebp_data();
    void imageWebp();
    void imageWebpCannotEncode();
    void imageTooLargeRefusedFromItsHeader();
    void imageBytes();
    void translucentColor();
    void unreadableColor();

private:
    // Gives a fresh record with the fields of kx_table and no values, so each fill starts from an
    // empty row.
    QSqlRecord emptyRecord() const { return m_db.record(QStringLiteral("kx_table")); }
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TstItemCodec::initTestCase()
{
    // Rows are filled and inserted against the table of the shipped template database.
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("nestrel.db"));
    // A file copied out of the Qt resource system is read-only, so write permission is added back;
    // recordInsertsIntoTable writes to this copy.
    QVERIFY(QFile::copy(QStringLiteral(":/db/nestrel.db"), path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // A named connection keeps these tests apart from the default connection.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("itemcodec"));
    m_db.setDatabaseName(path);
    QVERIFY(m_db.open());
    // Guards the schema: every record check below assumes the template table has these 14 columns.
    QCOMPARE(emptyRecord().count(), 14);
}

void TstItemCodec::cleanupTestCase()
{
    m_db.close();
    // The handle is released before removeDatabase so that no QSqlDatabase still refers to the
    // connection when it is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("itemcodec"));
}

void TstItemCodec::key_data()
{
    QTest::addColumn<QVariantMap>("clip");
    QTest::addColumn<QString>("fixedKey"); // empty: compare with the reference stream only

    // Fixed digests pin the exact bytes of the key format; rows with an empty fixedKey are
    // compared only with referenceKey.
    QTest::newRow("text hello") << QVariantMap {{"text", "hello"}}
                                << "6045b780247e1442c256de19132d39c3";
    QTest::newRow("nothing") << QVariantMap {} << kEmptyMd5;
    // URL, colour, text, HTML in this order whatever order they were set in (independently
    // computed from the stream format: QByteArray of the URL, QColor, two QStrings).
    QTest::newRow("four kinds in fixed order")
        << QVariantMap {{"html", "<b>h</b>"},
                        {"text", "t"},
                        {"color", QColor(255, 0, 0)},
                        {"urls", urlList({QUrl("https://example.com/a")})}}
        << "ca1f80baaabe785a05bf5bf0375298f8";
    QTest::newRow("translucent colour")
        << QVariantMap {{"color", QColor(255, 0, 0, 128)}} << "8a8175dd035909d88e6ed7bfa8df5969";
    QTest::newRow("image") << QVariantMap {{"image", testImage(40, 30)}} << "";
    QTest::newRow("large image") << QVariantMap {{"image", testImage(400, 300)}} << "";
    QTest::newRow("every kind") << QVariantMap {
        {"urls", urlList({QUrl::fromLocalFile("/tmp/a b"), QUrl("https://example.com/x?y=1")})},
        {"image", testImage(17, 9)},
        {"color", QColor(1, 2, 3)},
        {"html", "<p>rich</p>"},
        {"text", "plain"}} << "";
    // The reference streams whatever text QMimeData reports for an object that holds only URLs, so
    // the codec has to stream that same text.
    QTest::newRow("links alone also give text")
        << QVariantMap {{"urls", urlList({QUrl::fromLocalFile("/tmp/one")})}} << "";
}

void TstItemCodec::key()
{
    QFETCH(QVariantMap, clip);
    QFETCH(QString, fixedKey);
    const auto mime = toMime(clip);
    // The key is computed three ways: from the MIME object, from referenceKey, and from the
    // content that readMimeContent extracts; all three must agree.
    const QString key = mimeDataMd5(mime.get());
    QCOMPARE(key, referenceKey(*mime));
    QCOMPARE(mimeDataMd5(readMimeContent(mime.get())), key);
    if (!fixedKey.isEmpty())
        QCOMPARE(key, fixedKey);
    QCOMPARE(key.size(), 32);
    QCOMPARE(key, key.toLower());
}

void TstItemCodec::keyIgnoresTailBeyondLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("html") << "html";
}

void TstItemCodec::keyIgnoresTailBeyondLimit()
{
    QFETCH(QString, kind);
    // 25000 characters with every seventh one a 'b', well over the 10000 limit.
    QString base(25000, QLatin1Char('a'));
    for (int i = 0; i < base.size(); i += 7)
        base[i] = QLatin1Char('b');
    QString tailChanged = base;
    // Index 10000 is the first character past the limit, so changing it and dropping the last 100
    // characters must leave the key unchanged, while index 9999 is the last character kept, so
    // changing it must change the key.
    tailChanged[10000] = QLatin1Char('Z');
    tailChanged.chop(100);
    QString headChanged = base;
    headChanged[9999] = QLatin1Char('Z');

    const auto keyOf = [&](const QString& s) {
        return mimeDataMd5(toMime(QVariantMap {{kind, s}}).get());
    };
    QCOMPARE(keyOf(tailChanged), keyOf(base));
    QVERIFY(keyOf(headChanged) != keyOf(base));

    // What is stored is cut the same way.
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(toMime(QVariantMap {{kind, base}}).get(), record, QStringLiteral("k"));
    const QString column
        = kind == QLatin1String("text") ? QStringLiteral("dt_text") : QStringLiteral("dt_html");
    // The stored column is cut at the same 10000 characters as the key.
    QCOMPARE(storedText(record, column), base.left(10000));
}

// A cut at the limit through an emoji keeps the whole characters before it: what is stored,
// what is keyed and the summary.
void TstItemCodec::cutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("html") << "html";
}

void TstItemCodec::cutOnCharacterBoundary()
{
    QFETCH(QString, kind);
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji is a surrogate pair at indices 9999 and 10000, so a cut at 10000 would split it;
    // the whole pair is dropped, leaving 9999 characters.
    const QString atLimit = QString(9999, QLatin1Char('a')) + emoji + "tail";
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(toMime(QVariantMap {{kind, atLimit}}).get(), record, QStringLiteral("k"));
    const QString column
        = kind == QLatin1String("text") ? QStringLiteral("dt_text") : QStringLiteral("dt_html");
    QCOMPARE(storedText(record, column), QString(9999, QLatin1Char('a')));
    const auto keyOf = [&](const QString& s) {
        return mimeDataMd5(toMime(QVariantMap {{kind, s}}).get());
    };
    QCOMPARE(keyOf(atLimit), keyOf(QString(9999, QLatin1Char('a'))));

    QSqlRecord summary = emptyRecord();
    // The summary is capped at 256 units: 255 's' plus a two-unit emoji makes 257, so the emoji is
    // dropped rather than split.
    fillRecordFromMime(toMime(QVariantMap {{"text", QString(255, QLatin1Char('s')) + emoji}}).get(),
                       summary, QStringLiteral("k"));
    QCOMPARE(summary.value("plain_text").toString(), QString(255, QLatin1Char('s')));
}

void TstItemCodec::nullMimeData()
{
    // A null pointer is unsupported, gives an empty key, and still fills a placeholder row with
    // dt_unknown and "Unknown".
    QVERIFY(!hasSupportedData(nullptr));
    QCOMPARE(mimeDataMd5(static_cast<const QMimeData*>(nullptr)), QString());
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(static_cast<const QMimeData*>(nullptr), record, QString());
    QCOMPARE(record.value("display_type").toInt(), int(dt_unknown));
    QCOMPARE(record.value("plain_text").toString(), QStringLiteral("Unknown"));

    QMimeData other;
    // An object holding only an unrecognised MIME type is unsupported and keys as empty content.
    other.setData(QStringLiteral("application/x-private"), "x");
    QVERIFY(!hasSupportedData(&other));
    QCOMPARE(mimeDataMd5(&other), kEmptyMd5);
    // An empty text still counts as supported data; emptyDataIsNoCopy shows how it is then
    // treated.
    QVERIFY(hasSupportedData(toMime(QVariantMap {{"text", ""}}).get()));
}

// An owner that offers text, HTML or links with no data made no copy; a kind that cannot be
// stored is another matter (the placeholder row).
void TstItemCodec::emptyDataIsNoCopy_data()
{
    QTest::addColumn<QVariantMap>("clip");
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty text") << QVariantMap {{"text", ""}} << true;
    QTest::newRow("empty text and html") << QVariantMap {{"text", ""}, {"html", ""}} << true;
    QTest::newRow("empty links") << QVariantMap {{"urls", urlList({})}} << true;
    QTest::newRow("empty html, text") << QVariantMap {{"text", "t"}, {"html", ""}} << false;
    QTest::newRow("blank text is a copy") << QVariantMap {{"text", " "}} << false;
}

void TstItemCodec::emptyDataIsNoCopy()
{
    QFETCH(QVariantMap, clip);
    QFETCH(bool, empty);
    // emptyData marks an owner that offered text, HTML or links with nothing in them, and isEmpty
    // must agree with it in every row.
    const MimeContent content = readClipboardContent(toMime(clip).get());
    QCOMPARE(content.emptyData, empty);
    QCOMPARE(content.isEmpty(), empty);
    // An empty HTML entry is dropped, so hasHtml is never set with an empty string.
    QVERIFY(!content.hasHtml || !content.html.isEmpty());

    QMimeData other;
    other.setData(QStringLiteral("application/x-private"), "x");
    // Unsupported data alone is not flagged emptyData: it leads to the placeholder row instead.
    QVERIFY(!readClipboardContent(&other).emptyData);
}

void TstItemCodec::typeAndSummary_data()
{
    QTest::addColumn<QVariantMap>("clip");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("summary");

    const QList<QUrl> files
        = {QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/home/u/pic.png")};
    // The rows together show the type priority: image over links, links over HTML, HTML over
    // colour, and colour over text.
    QTest::newRow("image wins over links")
        << QVariantMap {{"image", testImage(8, 8)}, {"urls", urlList(files)}, {"text", "x"}}
        << int(dt_img) << "Image";
    // When every link is a local file, the summary is the paths joined with ", " and any text is
    // ignored.
    QTest::newRow("two local files") << QVariantMap {{"urls", urlList(files)}, {"text", "ignored"}}
                                     << int(dt_urls) << "/tmp/a b.txt, /home/u/pic.png";
    // A web link with no text is shown percent-decoded, so %20 becomes a space.
    QTest::newRow("web link without text")
        << QVariantMap {{"urls", urlList({QUrl("https://example.com/a%20b")})}} << int(dt_urls)
        << "https://example.com/a b";
    // When the links mix local and web, the offered text is used, with its newline folded to a
    // space.
    QTest::newRow("mixed links use the text")
        << QVariantMap {{"urls", urlList({files.first(), QUrl("https://example.com/")})},
                        {"text", "two\nlinks"}}
        << int(dt_urls) << "two links";
    QTest::newRow("links win over html")
        << QVariantMap {{"urls", urlList(files)}, {"html", "<b>x</b>"}} << int(dt_urls)
        << "/tmp/a b.txt, /home/u/pic.png";
    // HTML is reduced to plain text and its whitespace runs are folded to single spaces.
    QTest::newRow("html") << QVariantMap {{"html", "<p>Hello</p><p>  rich <b>world</b></p>"},
                                          {"text", "other"}}
                          << int(dt_html) << "Hello rich world";
    // HTML that gives no text falls back to the plain text, trimmed, with the tab folded to a
    // space.
    QTest::newRow("html without text falls back to plain")
        << QVariantMap {{"html", "<span></span>"}, {"text", " fall\tback "}} << int(dt_html)
        << "fall back";
    QTest::newRow("html and plain both empty")
        << QVariantMap {{"html", "<p></p>"}} << int(dt_html) << "";
    QTest::newRow("html wins over colour")
        << QVariantMap {{"html", "<i>c</i>"}, {"color", QColor(Qt::red)}} << int(dt_html) << "c";
    QTest::newRow("colour with text")
        << QVariantMap {{"color", QColor(Qt::red)}, {"text", "my red"}} << int(dt_clr) << "my red";
    // A colour with no text is summarised by its #rrggbb name, in lowercase.
    QTest::newRow("colour alone") << QVariantMap {{"color", QColor(0, 128, 255)}} << int(dt_clr)
                                  << "#0080ff";
    QTest::newRow("text folded to one line")
        << QVariantMap {{"text", "  first\n\n\tsecond  third\r\n"}} << int(dt_txt)
        << "first second third";
    // The newline falls after character 300, so the cut to 256 keeps only 'x'.
    QTest::newRow("text cut to 256")
        << QVariantMap {{"text", QString(300, 'x') + "\n" + QString(300, 'y')}} << int(dt_txt)
        << QString(256, 'x');
    // Leading blanks are trimmed before the cut, so all 256 kept characters are 'z'.
    QTest::newRow("blanks before the cut")
        << QVariantMap {{"text", QString(200, ' ') + QString(400, 'z')}} << int(dt_txt)
        << QString(256, 'z');
    QTest::newRow("nothing") << QVariantMap {} << int(dt_unknown) << "Unknown";
}

void TstItemCodec::typeAndSummary()
{
    QFETCH(QVariantMap, clip);
    QFETCH(int, type);
    QFETCH(QString, summary);
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(toMime(clip).get(), record, QStringLiteral("key"));
    QCOMPARE(record.value("display_type").toInt(), type);
    QCOMPARE(record.value("plain_text").toString(), summary);
    // displayTypeOf on the extracted content must pick the same type as the record fill.
    QCOMPARE(int(displayTypeOf(readMimeContent(toMime(clip).get()))), type);
}

void TstItemCodec::recordColumns()
{
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a b"), QUrl("https://example.com/?q=1")};
    const QImage image = testImage(64, 48);
    const QString html = QStringLiteral("<p>héllo</p>");
    const QString text = QStringLiteral("héllo ✓");
    const auto mime = toMime(QVariantMap {{"urls", urlList(urls)},
                                          {"image", image},
                                          {"color", QColor(10, 20, 30)},
                                          {"html", html},
                                          {"text", text}});
    QSqlRecord record = emptyRecord();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The key is stored verbatim in md5; the fill does not compute one itself.
    fillRecordFromMime(mime.get(), record, QStringLiteral("0123456789abcdef0123456789abcdef"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // id is left ungenerated so that the database assigns it on insert.
    QVERIFY(!record.isGenerated("id"));
    QCOMPARE(record.value("md5").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    // ctime is stored as a string of milliseconds since the epoch and must fall between the two
    // clock readings taken around the fill.
    const qint64 ctime = record.value("ctime").toString().toLongLong();
    QVERIFY(ctime >= before && ctime <= after);
    QCOMPARE(record.value("pin_num").toInt(), -1);
    QCOMPARE(record.value("display_type").toInt(), int(dt_img));
    QCOMPARE(record.value("plain_text").toString(), QStringLiteral("Image"));

    // The text, HTML and URL columns are written as compressed blobs, not as raw bytes.
    for (const char* column : {"dt_text", "dt_html", "dt_url"})
        QVERIFY2(isCompressedBlob(record.value(column).toByteArray()), column);
    QCOMPARE(storedText(record, "dt_text"), text);
    QCOMPARE(storedText(record, "dt_html"), html);
    QCOMPARE(urlsFromBytes(decompressBlob(record.value("dt_url").toByteArray())), urls);
    // Colour stored as #rrggbb: 10, 20, 30 becomes 0a, 14, 1e.
    QCOMPARE(record.value("dt_color").toString(), QStringLiteral("#0a141e"));
    const QByteArray webp = record.value("dt_image").toByteArray();
    // A WEBP file starts with "RIFF", then a 4-byte size, then "WEBP" at offset 8.
    QVERIFY(webp.startsWith("RIFF") && webp.mid(8, 4) == "WEBP");
    QCOMPARE(imageFromBytes(webp).size(), image.size());
    for (const char* column : {"selection", "pin_num_ctime", "tags"})
        QVERIFY2(record.isNull(column), column);

    // Absent kinds stay NULL.
    QSqlRecord textOnly = emptyRecord();
    fillRecordFromMime(toMime(QVariantMap {{"text", "t"}}).get(), textOnly, QStringLiteral("k"));
    for (const char* column : {"dt_html", "dt_url", "dt_color", "dt_image"})
        QVERIFY2(textOnly.isNull(column), column);
}

void TstItemCodec::recordInsertsIntoTable()
{
    QSqlTableModel model(nullptr, m_db);
    model.setTable(QStringLiteral("kx_table"));
    // Manual submit buffers both inserts until submitAll, and the last error is printed if
    // submitAll fails.
    model.setEditStrategy(QSqlTableModel::OnManualSubmit);
    QVERIFY(model.select());

    const auto mime = toMime(QVariantMap {{"text", "stored"}, {"color", QColor(Qt::green)}});
    const MimeContent content = readMimeContent(mime.get());
    const QString key = mimeDataMd5(content);
    // The same key is inserted twice, and both rows are kept, so md5 is not required to be unique
    // by the table.
    for (int i = 0; i < 2; ++i) {
        QSqlRecord record = model.record();
        fillRecordFromMime(content, record, key);
        QVERIFY(model.insertRecord(-1, record));
    }
    QVERIFY2(model.submitAll(), qPrintable(model.lastError().text()));

    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT id, md5, pin_num, display_type, plain_text, dt_color, "
                                  "typeof(dt_html), typeof(selection) FROM kx_table ORDER BY id")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        // The template table starts empty, so the rows get ids 1 and 2.
        QCOMPARE(q.value(0).toInt(), rows); // ids come from the database
        QCOMPARE(q.value(1).toString(), key);
        QCOMPARE(q.value(2).toInt(), -1);
        QCOMPARE(q.value(3).toInt(), int(dt_clr));
        QCOMPARE(q.value(4).toString(), QStringLiteral("stored"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("#00ff00"));
        QCOMPARE(q.value(6).toString(), QStringLiteral("null"));
        QCOMPARE(q.value(7).toString(), QStringLiteral("null"));
    }
    QCOMPARE(rows, 2);
    // Emptied again so the shared database copy holds no rows afterwards.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM kx_table")));
}

void TstItemCodec::urlPayload_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QUrl>>("urls");

    // A non-ASCII local path checks that URL encoding survives the round trip.
    const QList<QUrl> two = {QUrl::fromLocalFile("/tmp/ä b"), QUrl("https://example.com/x")};
    const QByteArray valid = urlsToBytes(two);
    QTest::newRow("round trip") << valid << two;
    QTest::newRow("empty") << QByteArray() << QList<QUrl> {};
    // Dropping the last 3 bytes leaves the first URL whole, so it is returned and the partial
    // second one is discarded.
    QTest::newRow("cut inside the second url")
        << valid.left(valid.size() - 3) << QList<QUrl> {two.first()};
    QTest::newRow("cut inside a length") << valid.left(2) << QList<QUrl> {};
    // A length prefix far larger than the 64 bytes that follow must yield no URL and no oversized
    // read.
    QTest::newRow("length beyond the data")
        << QByteArray::fromHex("7ffffff0") + QByteArray(64, 'a') << QList<QUrl> {};
    QTest::newRow("garbage after a url")
        << urlsToBytes({two.last()}) + QByteArray::fromHex("ffff") << QList<QUrl> {two.last()};
}

void TstItemCodec::urlPayload()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QUrl>, urls);
    QCOMPARE(urlsFromBytes(bytes), urls);
    // Counted without parsing, the same number.
    QCOMPARE(urlCountFromBytes(bytes), int(urls.size()));
}

void TstItemCodec::imageKeyData_data()
{
    QTest::addColumn<QImage>("image");
    // Each kind is produced at 640 × 480 and at the odd size 257 × 301.
    for (const char* kind : {"noise", "photo", "screen", "translucent", "transparent"}) {
        QTest::newRow(kind) << pictureOf(kind, 640, 480);
        QTest::newRow(qPrintable(QStringLiteral("%1, odd size").arg(kind)))
            << pictureOf(kind, 257, 301);
    }
    QTest::newRow("large photo") << pictureOf("photo", 1920, 1080);
    // Extreme aspect ratios: a single row 70000 wide and a column only 2 pixels wide.
    QTest::newRow("one pixel high, very wide") << pictureOf("noise", 70000, 1);
    QTest::newRow("two pixels wide") << pictureOf("photo", 2, 40000);
    QTest::newRow("small") << pictureOf("photo", 20, 10);
    addProfileAndFormatRows();
    // What the PNG carries besides the pixels: resolution, texts.
    QImage described = pictureOf("screen", 500, 400);
    described.setText(QStringLiteral("Software"), QStringLiteral("a screenshot tool"));
    described.setText(QStringLiteral("Comment"), QString(300, QChar('c')));
    described.setDotsPerMeterX(5000);
    described.setDotsPerMeterY(4000);
    QTest::newRow("texts and resolution") << described;
    // Decoded files as captures get them, and formats written another way.
    QTest::newRow("decoded JPEG") << QImage::fromData(
        encodedAs(pictureOf("photo", 600, 400), "JPEG"));
    QTest::newRow("decoded PNG") << QImage::fromData(encodedAs(described, "PNG"));
    // A null image must stream identically too.
    QTest::newRow("null") << QImage();
}

void TstItemCodec::imageKeyData()
{
    // The key's image bytes are exactly those of Qt's data stream, whichever way they are made.
    QFETCH(QImage, image);
    const QByteArray expected = keyData(image, true);
    QCOMPARE(keyData(image, false).toHex(), expected.toHex());
}

void TstItemCodec::pngFileKeyData_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("readHere"); // false: left to the decoded image
    const QImage photo = pictureOf("photo", 400, 300);
    const QImage translucent = pictureOf("translucent", 400, 300);
    QTest::newRow("RGB, from Qt's writer") << encodedAs(photo, "PNG") << true;
    QTest::newRow("RGBA, from Qt's writer") << encodedAs(translucent, "PNG") << true;
    // Files that libpng writes in the same simple 8-bit RGB or RGBA layouts as Qt's writer can
    // also be read from the file; the later rows use layouts that must be left to the decoded
    // image.
    QTest::newRow("RGB") << pngFile(photo, {}) << true;
    QTest::newRow("RGB with gamma and text")
        << pngFile(photo, {PNG_COLOR_TYPE_RGB, 8, false, true, false, true}) << true;
    QTest::newRow("RGBA") << pngFile(translucent, {PNG_COLOR_TYPE_RGB_ALPHA}) << true;
    QTest::newRow("RGB with a transparent colour")
        << pngFile(photo, {PNG_COLOR_TYPE_RGB, 8, false, false, true}) << false;
    QTest::newRow("interlaced") << pngFile(photo, {PNG_COLOR_TYPE_RGB, 8, true}) << false;
    QTest::newRow("16-bit RGB") << pngFile(photo, {PNG_COLOR_TYPE_RGB, 16}) << false;
    QTest::newRow("grey") << pngFile(photo, {PNG_COLOR_TYPE_GRAY}) << false;
    QTest::newRow("small") << encodedAs(pictureOf("photo", 40, 30), "PNG") << false;
    QTest::newRow("JPEG") << encodedAs(photo, "JPEG") << false;
    const QByteArray whole = pngFile(photo, {});
    // Half a file cannot be read here and decodes to something other than the full picture.
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << false;
}

void TstItemCodec::pngFileKeyData()
{
    // Read from the file or not, the key's bytes are those of the image Qt decodes from it; a
    // file whose pixels are not that image's is never keyed from the file.
    QFETCH(QByteArray, file);
    QFETCH(bool, readHere);
    const QImage image = QImage::fromData(file);
    // The promise is fulfilled before the call, so the shared future is already ready.
    std::promise<QImage> decoded;
    decoded.set_value(image);
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(19);
    // Returns whether the key bytes were taken from the file; when it returns false, the bytes it
    // wrote are not compared.
    const bool read = writePngFileKeyData(stream, file, decoded.get_future().share());
    QCOMPARE(read, readHere);
    if (read)
        QCOMPARE(bytes.toHex(), keyData(image, true).toHex());

    // Another image (one pixel differs) than the file holds.
    if (!readHere)
        return;
    // Only the last pixel differs, so refusing this image shows that the file's pixels are checked
    // against the decoded image.
    QImage other = image.copy();
    other.setPixel(other.width() - 1, other.height() - 1, qRgb(1, 2, 3));
    std::promise<QImage> wrong;
    wrong.set_value(other);
    QByteArray ignored;
    QDataStream otherStream(&ignored, QIODevice::WriteOnly);
    otherStream.setVersion(19);
    QVERIFY(!writePngFileKeyData(otherStream, file, wrong.get_future().share()));

    // The image decoded after the file was read, and through the whole key.
    std::promise<QImage> late;
    std::shared_future<QImage> lateImage = late.get_future().share();
    MimeContent encoded;
    encoded.hasImage = true;
    encoded.encodedImage = file;
    encoded.hasText = true;
    encoded.text = QStringLiteral("caption");
    // The key is computed on another thread and has to wait on lateImage, which is fulfilled only
    // after 50 ms; the lambda captures locals by reference, which is fine because key.get() below
    // finishes before they go out of scope.
    auto key = std::async(std::launch::async, [&] { return mimeDataMd5(encoded, lateImage); });
    QTest::qWait(50);
    late.set_value(image);
    auto plain = std::make_unique<QMimeData>();
    plain->setImageData(image);
    plain->setText(QStringLiteral("caption"));
    QCOMPARE(key.get(), referenceKey(*plain));
}

void TstItemCodec::imageWebp_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("opaque") << pictureOf("photo", 640, 480);
    QTest::newRow("translucent") << pictureOf("translucent", 257, 301);
    QTest::newRow("transparent areas") << pictureOf("transparent", 640, 480);
    addProfileAndFormatRows();
}

void TstItemCodec::imageWebp()
{
    // The settings are those of Qt's WEBP writer: the same file comes out, and it is left
    // untouched by the encoder reading it in place.
    QFETCH(QImage, image);
    // The deep copy detects any write into the image's pixels made while encoding.
    const QImage before = image.copy();
    QByteArray expected;
    {
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        // Qt's own WEBP writer is the reference, so this test needs that image plugin to be
        // present.
        QVERIFY(QImageWriter(&buffer, "WEBP").write(image));
    }
    const QByteArray webp = imageToWebp(image);
    QVERIFY(!webp.isEmpty());
    // The sizes are compared first so that a mismatch reports two numbers instead of two byte
    // arrays.
    QCOMPARE(webp.size(), expected.size());
    QVERIFY(webp == expected);
    QCOMPARE(image, before);
    QCOMPARE(imageFromBytes(webp).size(), image.size());
}

void TstItemCodec::imageWebpCannotEncode()
{
    // WEBP cannot hold images wider than 16383 pixels.
    QImage wide(17000, 1, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // QTest fails the test if this warning is not emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("WEBP encoding failed"));
    QVERIFY(imageToWebp(wide).isEmpty());

    // Such an image is stored as PNG, with every pixel as it came, in both directions.
    QImage tall(1, 20000, QImage::Format_ARGB32);
    for (int y = 0; y < tall.height(); ++y)
        tall.setPixel(0, y, qRgba(y % 256, (y / 256) % 256, 7, 255 - y % 200));
    for (const QImage& image : {wide, tall}) {
        const auto mime = toMime(QVariantMap {{"image", image}, {"text", "t"}});
        QSqlRecord record = emptyRecord();
        fillRecordFromMime(mime.get(), record, mimeDataMd5(mime.get()));
        QCOMPARE(record.value("display_type").toInt(), int(dt_img));
        QCOMPARE(record.value("plain_text").toString(), QStringLiteral("Image"));
        const QByteArray stored = record.value("dt_image").toByteArray();
        QVERIFY(stored.startsWith("\x89PNG"));
        // The decoded PNG may come back in another QImage format, so it is converted to the source
        // format before the pixel comparison.
        QCOMPARE(imageFromBytes(stored).convertToFormat(image.format()), image);
    }

    // A null image is no image to encode either.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("WEBP encoding failed"));
    QVERIFY(imageToWebp(QImage()).isEmpty());
}

void TstItemCodec::imageTooLargeRefusedFromItsHeader()
{
    // 16000 x 16000 pixels of one colour: under a megabyte as PNG, a gigabyte decoded.
    const QString path = m_dir.filePath(QStringLiteral("scan.png"));
    QVERIFY(writeOneColourPng(path, 16000, 16000));
    MimeContent content;
    content.hasImage = true;
    content.encodedImage = readAll(path);
    content.hasText = true;
    content.text = QStringLiteral("caption");
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("image too large to store left out: QSize\\(16000, 16000\\)"));
    // The image is refused on its size alone, and the warning logs that size; its data is cleared
    // while the text stays.
    decodeContent(content);
    QVERIFY(!content.hasImage);
    QVERIFY(content.image.isNull());
    QVERIFY(content.encodedImage.isEmpty());
    // The rest of the copy is still stored.
    QVERIFY(content.hasText);
    QVERIFY(!content.isEmpty());
}

void TstItemCodec::imageBytes()
{
    // Empty bytes and a WEBP header followed by garbage both give a null image rather than an
    // error.
    QVERIFY(imageFromBytes(QByteArray()).isNull());
    QVERIFY(imageFromBytes("RIFF\x10\0\0\0WEBPVP8 garbage").isNull());
    const QImage image = testImage(31, 17);
    const QImage back = imageFromBytes(imageToWebp(image));
    // WEBP may be lossy, so only the size of the round trip is compared.
    QCOMPARE(back.size(), image.size());
}

void TstItemCodec::translucentColor()
{
    // The alpha channel is part of the key and of the stored text, so it survives a round trip.
    const QColor translucent(255, 0, 0, 128);
    const auto mime = toMime(QVariantMap {{"color", translucent}});
    QVERIFY(mimeDataMd5(mime.get()) != mimeDataMd5(toMime({{"color", QColor(Qt::red)}}).get()));
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(mime.get(), record, QStringLiteral("k"));
    // Translucent colours use #aarrggbb with alpha first: 128 is 0x80.
    QCOMPARE(record.value("dt_color").toString(), QStringLiteral("#80ff0000"));
    QCOMPARE(record.value("plain_text").toString(), QStringLiteral("#80ff0000"));
    // QColor::fromString reads the #aarrggbb form back, so the stored value restores the exact
    // RGBA.
    QCOMPARE(QColor::fromString(record.value("dt_color").toString()).rgba(), translucent.rgba());
}

void TstItemCodec::unreadableColor()
{
    // Colour data that does not read as a colour is no colour at all: left out of the content,
    // so on its own it is unsupported data, never a colour row without a colour.
    const auto mime = toMime(QVariantMap {{"colorBytes", QByteArray("\x01\x02garbage")}});
    // The colour type is offered, so the data counts as supported, yet nothing is read from it,
    // and it keys as empty content.
    QVERIFY(hasSupportedData(mime.get()));
    QVERIFY(readMimeContent(mime.get()).isEmpty());
    QCOMPARE(mimeDataMd5(mime.get()), kEmptyMd5);
    QSqlRecord record = emptyRecord();
    fillRecordFromMime(mime.get(), record, QStringLiteral("k"));
    QCOMPARE(record.value("display_type").toInt(), int(dt_unknown));
    QVERIFY(record.value("dt_color").isNull());
    // Beside a text, the text alone is kept.
    const auto withText
        = toMime(QVariantMap {{"colorBytes", QByteArray("garbage")}, {"text", "words"}});
    // The unreadable colour adds nothing, so the key equals that of the text alone.
    QCOMPARE(mimeDataMd5(withText.get()), mimeDataMd5(toMime({{"text", "words"}}).get()));
    // An invalid variant gives an empty string, not a colour name.
    QCOMPARE(colorToText(QVariant()), QString());
}

// QTEST_MAIN supplies main and runs the slots; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TstItemCodec)
#include "tst_itemcodec.moc"
