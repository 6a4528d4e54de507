// Image encodings of a capture. The key's PNG is made exactly as Qt's PNG writer makes it with
// libpng's defaults (every row filter tried, the smallest sum of magnitudes wins; zlib at its
// default level with the filtered strategy; IDAT chunks of 8192 bytes), so keys stay those of
// the rows stored before. Only zlib has to run in one line: the rows are filtered beside it and,
// from a PNG file, read beside it while Qt still decodes the file for the WEBP.
#include "data/imageencoding.h"

#include "common/logger.h"
#include "data/itemcodec.h"
#include "disposablework.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDataStream>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_plainEncoding {false};

const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// Smaller images go through Qt's writer: the pipeline would not pay for itself, and libpng
// narrows zlib's window for image data under 16 KiB.
constexpr qint64 kMinPipelinedPixels = 1 << 16;
// libpng's compression buffer, which is the size of each full IDAT chunk.
constexpr uInt kIdatBytes = 8192;
// Rows handed from the filtering thread to the compressing one at a time, and how many such
// blocks may wait: a few MiB at most, whatever the image's size.
constexpr int kBlockRows = 16;
constexpr int kBlockSlots = 8;
// Qt's WEBP writer: lossy at quality 75 (the alpha plane too), libwebp's default method (4).
constexpr float kWebpQuality = 75;

quint32 crcOf(const char* type, const uchar* data, uInt size)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    return quint32(crc32(crc, data, size));
}

void writeChunk(QDataStream& stream, const char* type, const uchar* data, uInt size)
{
    uchar head[8];
    qToBigEndian<quint32>(size, head);
    memcpy(head + 4, type, 4);
    uchar crc[4];
    qToBigEndian<quint32>(crcOf(type, data, size), crc);
    stream.writeRawData(reinterpret_cast<const char*>(head), 8);
    stream.writeRawData(reinterpret_cast<const char*>(data), int(size));
    stream.writeRawData(reinterpret_cast<const char*>(crc), 4);
}

// Qt's PNG file of an image without the image data: the signature and the chunks before the
// first IDAT (IHDR, colour profile, resolution, texts), and the chunks after the last one.
struct PngFrame
{
    QByteArray head;
    QByteArray tail;
    int channels = 0;
};

// Only the height in IHDR depends on more than the image's format and metadata, which a one-row
// copy keeps: the frame comes from Qt's writer itself, IHDR then gets the real height. False for
// a layout the pipeline does not write (it writes 8-bit RGB from RGB32, 8-bit RGBA from ARGB32).
bool pngFrameOf(const QImage& image, PngFrame& frame)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image.copy(0, 0, image.width(), 1)))
            return false;
    }
    if (!png.startsWith(kPngSignature))
        return false;
    qsizetype pos = 8;
    qsizetype firstData = -1;
    qsizetype afterData = -1;
    while (pos + 12 <= png.size()) {
        const qsizetype next = pos + 12 + qsizetype(qFromBigEndian<quint32>(png.constData() + pos));
        if (next > png.size())
            return false;
        if (png.mid(pos + 4, 4) == "IDAT") {
            if (firstData < 0)
                firstData = pos;
            afterData = next;
        }
        pos = next;
    }
    if (firstData < 0 || pos != png.size())
        return false;
    frame.head = png.left(firstData);
    frame.tail = png.mid(afterData);
    if (frame.head.size() < 33 || frame.head.mid(12, 4) != "IHDR"
        || qFromBigEndian<quint32>(frame.head.constData() + 8) != 13)
        return false;
    // Width, height, bit depth, colour type, compression, filter method, interlace.
    auto* ihdr = reinterpret_cast<uchar*>(frame.head.data()) + 16;
    const int colourType = image.format() == QImage::Format_ARGB32 ? 6 : 2;
    if (qFromBigEndian<quint32>(ihdr) != quint32(image.width()) || ihdr[8] != 8
        || ihdr[9] != colourType || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
        return false;
    qToBigEndian<quint32>(quint32(image.height()), ihdr + 4);
    qToBigEndian<quint32>(crcOf("IHDR", ihdr, 13), ihdr + 13);
    frame.channels = colourType == 6 ? 4 : 3;
    return true;
}

inline size_t magnitude(uchar v)
{
    return v < 128 ? v : 256 - v;
}

inline int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Gives the rows of an image one after the other as PNG bytes (R, G, B and, with alpha, A);
// false when it cannot.
using RowSource = std::function<bool(uchar* row)>;

// A row of an RGB32 or ARGB32 image as PNG bytes.
void toPngBytes(const QImage& image, int y, int channels, uchar* out)
{
    const auto* pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    if (channels == 4) {
        for (int x = 0; x < image.width(); ++x, out += 4) {
            out[0] = uchar(qRed(pixel[x]));
            out[1] = uchar(qGreen(pixel[x]));
            out[2] = uchar(qBlue(pixel[x]));
            out[3] = uchar(qAlpha(pixel[x]));
        }
    } else {
        for (int x = 0; x < image.width(); ++x, out += 3) {
            out[0] = uchar(qRed(pixel[x]));
            out[1] = uchar(qGreen(pixel[x]));
            out[2] = uchar(qBlue(pixel[x]));
        }
    }
}

RowSource imageRows(const QImage& image, int channels)
{
    return [&image, channels, y = 0](uchar* row) mutable {
        toPngBytes(image, y++, channels, row);
        return true;
    };
}

// Rows filtered one after the other as libpng does.
class RowFilter
{
public:
    RowFilter(size_t rowBytes, int channels, RowSource source)
        : m_channels(channels)
        , m_rowBytes(rowBytes)
        , m_source(std::move(source))
        , m_prev(m_rowBytes, 0)
        , m_row(m_rowBytes)
        , m_trial(m_rowBytes + 1)
    { }

    size_t filteredBytes() const { return m_rowBytes + 1; }
    // CRC-32 and Adler-32 of every row read, before filtering.
    quint64 rowsChecksum() const { return (quint64(m_crc) << 32) | quint64(m_adler); }

    // Reads the next row into row without filtering it.
    bool readOnly(uchar* row)
    {
        if (!m_source(row))
            return false;
        m_crc = crc32(m_crc, row, uInt(m_rowBytes));
        m_adler = adler32(m_adler, row, uInt(m_rowBytes));
        return true;
    }

    // The next count rows into out; false when the source fails.
    bool filter(int count, uchar* out)
    {
        for (int i = 0; i < count; ++i, out += filteredBytes()) {
            if (!readOnly(m_row.data()))
                return false;
            filterRow(out);
            std::swap(m_prev, m_row);
        }
        return true;
    }

private:
    // Tries a filter into m_trial and keeps it in best when its sum is strictly smaller, so a
    // tie goes to the filter tried first (None, Sub, Up, Average, Paeth).
    template<typename Predict>
    void tryFilter(uchar type, Predict predict, uchar* best, size_t& bestSum)
    {
        const uchar* row = m_row.data();
        uchar* trial = m_trial.data();
        trial[0] = type;
        size_t sum = 0;
        for (size_t i = 0; i < m_rowBytes; ++i) {
            const auto v = uchar(row[i] - predict(i));
            trial[i + 1] = v;
            sum += magnitude(v);
            if (sum > bestSum)
                return;
        }
        if (sum < bestSum) {
            bestSum = sum;
            memcpy(best, trial, m_rowBytes + 1);
        }
    }

    void filterRow(uchar* best)
    {
        const uchar* row = m_row.data();
        const uchar* up = m_prev.data();
        const size_t bpp = size_t(m_channels);
        best[0] = 0;
        memcpy(best + 1, row, m_rowBytes);
        size_t bestSum = 0;
        for (size_t i = 0; i < m_rowBytes; ++i)
            bestSum += magnitude(row[i]);
        tryFilter(
            1, [&](size_t i) { return i < bpp ? 0 : row[i - bpp]; }, best, bestSum);
        tryFilter(
            2, [&](size_t i) { return up[i]; }, best, bestSum);
        tryFilter(
            3, [&](size_t i) { return i < bpp ? up[i] >> 1 : (up[i] + row[i - bpp]) >> 1; }, best,
            bestSum);
        tryFilter(
            4,
            [&](size_t i) {
                return i < bpp ? int(up[i]) : paeth(row[i - bpp], up[i], up[i - bpp]);
            },
            best, bestSum);
    }

    const int m_channels;
    const size_t m_rowBytes;
    RowSource m_source;
    std::vector<uchar> m_prev;
    std::vector<uchar> m_row;
    std::vector<uchar> m_trial;
    uLong m_crc = crc32(0L, Z_NULL, 0);
    uLong m_adler = adler32(0L, Z_NULL, 0);
};

// zlib as libpng drives it for image data: one call per row, a full IDAT whenever the output
// buffer fills, the rest at the end. While held, the chunks are kept instead of written.
class IdatWriter
{
public:
    explicit IdatWriter(QDataStream& stream, bool hold = false)
        : m_stream(stream)
        , m_holding(hold)
    {
        m_ready
            = deflateInit2(&m_zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) == Z_OK;
        m_zlib.next_out = m_buffer;
        m_zlib.avail_out = kIdatBytes;
    }
    ~IdatWriter()
    {
        if (m_ready)
            deflateEnd(&m_zlib);
    }
    IdatWriter(const IdatWriter&) = delete;
    IdatWriter& operator=(const IdatWriter&) = delete;

    bool ready() const { return m_ready; }
    bool holding() const { return m_holding; }

    // Writes the chunks kept so far; later ones are written at once.
    void release()
    {
        m_stream.writeRawData(m_held.constData(), int(m_held.size()));
        m_held = QByteArray();
        m_holding = false;
    }

    bool write(const uchar* data, size_t size)
    {
        m_zlib.next_in = const_cast<Bytef*>(data);
        m_zlib.avail_in = uInt(size);
        for (;;) {
            if (deflate(&m_zlib, Z_NO_FLUSH) != Z_OK)
                return false;
            if (m_zlib.avail_out == 0)
                flushFull();
            if (m_zlib.avail_in == 0)
                return true;
        }
    }

    bool finish()
    {
        for (;;) {
            const int result = deflate(&m_zlib, Z_FINISH);
            if (m_zlib.avail_out == 0 && result == Z_OK) {
                flushFull();
                continue;
            }
            if (result != Z_STREAM_END)
                return false;
            const uInt rest = kIdatBytes - m_zlib.avail_out;
            if (rest > 0)
                writeIdat(rest);
            return true;
        }
    }

private:
    void writeIdat(uInt size)
    {
        if (!m_holding) {
            writeChunk(m_stream, "IDAT", m_buffer, size);
            return;
        }
        QDataStream held(&m_held, QIODevice::WriteOnly | QIODevice::Append);
        writeChunk(held, "IDAT", m_buffer, size);
    }

    void flushFull()
    {
        writeIdat(kIdatBytes);
        m_zlib.next_out = m_buffer;
        m_zlib.avail_out = kIdatBytes;
    }

    QDataStream& m_stream;
    bool m_holding;
    QByteArray m_held;
    z_stream m_zlib {};
    bool m_ready = false;
    uchar m_buffer[kIdatBytes];
};

// Filters on a second thread (when one can be started) while this one compresses, a bounded
// number of row blocks ahead. afterBlock runs here after each block and may stop the work;
// afterRows runs where the rows were filtered, once all were.
bool pipeRows(IdatWriter& idat, RowFilter& filter, int height,
              const std::function<bool()>& afterBlock = {},
              const std::function<void()>& afterRows = {})
{
    const size_t filtered = filter.filteredBytes();
    const int blocks = (height + kBlockRows - 1) / kBlockRows;
    std::vector<uchar> blockBuffer(size_t(kBlockSlots) * kBlockRows * filtered);
    const auto slotOf = [&](int block) {
        return blockBuffer.data() + size_t(block % kBlockSlots) * kBlockRows * filtered;
    };
    const auto rowsOf
        = [&](int block) { return std::min(kBlockRows, height - block * kBlockRows); };

    std::mutex mutex;
    std::condition_variable changed;
    int filteredBlocks = 0;
    int compressedBlocks = 0;
    bool failed = false;
    bool stop = false;
    std::thread filterThread;
    try {
        filterThread = std::thread([&] {
            for (int block = 0; block < blocks; ++block) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock,
                                 [&] { return stop || block - compressedBlocks < kBlockSlots; });
                    if (stop)
                        return;
                }
                const bool ok = filter.filter(rowsOf(block), slotOf(block));
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (ok)
                        filteredBlocks = block + 1;
                    else
                        failed = true;
                }
                changed.notify_all();
                if (!ok)
                    return;
            }
            if (afterRows)
                afterRows();
        });
    } catch (const std::system_error&) {
        // No thread to spare: filtered here, block by block.
    }
    const bool threaded = filterThread.joinable();

    bool ok = true;
    for (int block = 0; block < blocks && ok; ++block) {
        if (threaded) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return failed || filteredBlocks > block; });
            ok = !failed;
        } else {
            ok = filter.filter(rowsOf(block), slotOf(block));
        }
        const uchar* rows = slotOf(block);
        for (int row = 0; row < rowsOf(block) && ok; ++row)
            ok = idat.write(rows + size_t(row) * filtered, filtered);
        if (threaded) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                compressedBlocks = block + 1;
            }
            changed.notify_all();
        }
        if (ok && afterBlock)
            ok = afterBlock();
    }
    if (threaded) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        filterThread.join();
    } else if (ok && afterRows) {
        afterRows();
    }
    return ok && idat.finish();
}

// The rows of a PNG file straight from libpng, for the layouts Qt decodes to exactly these
// bytes: 8-bit RGB (to RGB32) and RGBA (to ARGB32), not interlaced, without a transparent colour.
class PngFileRows
{
public:
    explicit PngFileRows(const QByteArray& file)
        : m_file(file)
    { }
    ~PngFileRows() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngFileRows(const PngFileRows&) = delete;
    PngFileRows& operator=(const PngFileRows&) = delete;

    bool open()
    {
        if (!m_file.startsWith(kPngSignature))
            return false;
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (!m_png)
            return false;
        m_info = png_create_info_struct(m_png);
        if (!m_info)
            return false;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_set_read_fn(m_png, this, onRead);
        png_read_info(m_png, m_info);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colourType = 0;
        int interlace = 0;
        png_get_IHDR(m_png, m_info, &width, &height, &depth, &colourType, &interlace, nullptr,
                     nullptr);
        if (depth != 8
            || (colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGB_ALPHA)
            || interlace != PNG_INTERLACE_NONE || png_get_valid(m_png, m_info, PNG_INFO_tRNS)
            || width > quint32(kMaxImageSide) || height > quint32(kMaxImageSide))
            return false;
        png_read_update_info(m_png, m_info);
        m_channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
        m_size = QSize(int(width), int(height));
        return png_get_rowbytes(m_png, m_info) == size_t(width) * size_t(m_channels);
    }

    QSize size() const { return m_size; }
    int channels() const { return m_channels; }

    bool readRow(uchar* row)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_read_row(m_png, row, nullptr);
        return true;
    }

private:
    static void onRead(png_structp png, png_bytep data, size_t size)
    {
        auto* self = static_cast<PngFileRows*>(png_get_io_ptr(png));
        if (size > size_t(self->m_file.size() - self->m_pos))
            png_error(png, "file ends early");
        memcpy(data, self->m_file.constData() + self->m_pos, size);
        self->m_pos += qsizetype(size);
    }
    static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) { }

    const QByteArray m_file;
    qsizetype m_pos = 0;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    QSize m_size;
    int m_channels = 0;
};

bool isPipelined(const QImage& image)
{
    return !g_plainEncoding.load(std::memory_order_relaxed)
        && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        && image.width() >= 2 && image.height() >= 2
        && qint64(image.width()) * image.height() >= kMinPipelinedPixels;
}

QByteArray qtWebp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "WEBP");
    // errorString() is not reliable here (it says "Unknown error" after a success).
    if (!writer.write(image)) {
        qWarning() << NESTREL_LOC << "WEBP encoding failed:" << image.size()
                   << writer.errorString();
        return QByteArray();
    }
    return bytes;
}

// The profile goes into an ICCP chunk, as Qt's writer adds it.
QByteArray withColourProfile(const QByteArray& webp, const QByteArray& profile)
{
    WebPMux* mux = WebPMuxNew();
    if (!mux)
        return QByteArray();
    const WebPData image {reinterpret_cast<const uint8_t*>(webp.constData()), size_t(webp.size())};
    const WebPData icc {reinterpret_cast<const uint8_t*>(profile.constData()),
                        size_t(profile.size())};
    WebPData assembled;
    WebPDataInit(&assembled);
    QByteArray bytes;
    if (WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK
        && WebPMuxSetChunk(mux, "ICCP", &icc, 0) == WEBP_MUX_OK
        && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes
            = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

} // namespace

void setPlainImageEncoding(bool plain)
{
    g_plainEncoding.store(plain, std::memory_order_relaxed);
}

void writeImageKeyData(QDataStream& stream, const QImage& image)
{
    PngFrame frame;
    if (!isPipelined(image) || !pngFrameOf(image, frame)) {
        stream << image;
        return;
    }
    IdatWriter idat(stream);
    if (!idat.ready()) {
        stream << image;
        return;
    }
    stream << qint32(1);
    stream.writeRawData(frame.head.constData(), int(frame.head.size()));
    const size_t rowBytes = size_t(image.width()) * size_t(frame.channels);
    RowFilter filter(rowBytes, frame.channels, imageRows(image, frame.channels));
    if (!pipeRows(idat, filter, image.height())) {
        qWarning() << NESTREL_LOC << "PNG data could not be compressed:" << image.size();
        stream.setStatus(QDataStream::WriteFailed);
        return;
    }
    stream.writeRawData(frame.tail.constData(), int(frame.tail.size()));
}

bool writePngFileKeyData(QDataStream& stream, const QByteArray& file,
                         const std::shared_future<QImage>& decoded)
{
    if (g_plainEncoding.load(std::memory_order_relaxed))
        return false;
    PngFileRows rows(file);
    if (!rows.open() || rows.size().width() < 2 || rows.size().height() < 2
        || qint64(rows.size().width()) * rows.size().height() < kMinPipelinedPixels)
        return false;
    IdatWriter idat(stream, true);
    if (!idat.ready())
        return false;
    const int channels = rows.channels();
    const size_t rowBytes = size_t(rows.size().width()) * size_t(channels);
    RowFilter filter(rowBytes, channels, [&rows](uchar* row) { return rows.readRow(row); });

    // The frame comes from Qt's image as soon as it is decoded; the data waits for it.
    PngFrame frame;
    bool framed = false;
    const auto writeFrame = [&, decoded] {
        const QImage& image = decoded.get();
        if (image.size() != rows.size() || !isPipelined(image) || !pngFrameOf(image, frame)
            || frame.channels != channels)
            return false;
        stream << qint32(1);
        stream.writeRawData(frame.head.constData(), int(frame.head.size()));
        idat.release();
        framed = true;
        return true;
    };
    const auto afterBlock = [&, decoded] {
        if (framed || decoded.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return true;
        return writeFrame();
    };
    // The rows read here must be those of Qt's image.
    bool sameRows = false;
    const auto afterRows = [&, decoded] {
        const QImage& image = decoded.get();
        if (image.size() != rows.size()
            || image.format() != (channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32))
            return;
        RowFilter check(rowBytes, channels, imageRows(image, channels));
        std::vector<uchar> row(rowBytes);
        for (int y = 0; y < image.height(); ++y)
            check.readOnly(row.data());
        sameRows = check.rowsChecksum() == filter.rowsChecksum();
    };
    if (!pipeRows(idat, filter, rows.size().height(), afterBlock, afterRows) || !sameRows
        || (!framed && !writeFrame()))
        return false;
    stream.writeRawData(frame.tail.constData(), int(frame.tail.size()));
    return true;
}

QByteArray imageToWebp(const QImage& image)
{
    if (g_plainEncoding.load(std::memory_order_relaxed))
        return qtWebp(image);
    WebPConfig config;
    WebPPicture picture;
    if (image.isNull() || !WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        qWarning() << NESTREL_LOC << "WEBP encoding failed:" << image.size();
        return QByteArray();
    }
    config.quality = kWebpQuality;
    config.alpha_quality = int(kWebpQuality);
    config.thread_level = 1;
    picture.use_argb = 1;
    picture.width = image.width();
    picture.height = image.height();

    // Qt's 0xAARRGGBB pixels are libwebp's ARGB words. Opaque ones are read in place (libwebp
    // writes to a picture only to even out transparent areas); others are copied first.
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels
        = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    bool imported = true;
    if (alpha) {
        imported = WebPPictureAlloc(&picture);
        for (int y = 0; imported && y < pixels.height(); ++y)
            memcpy(picture.argb + size_t(y) * picture.argb_stride, pixels.constScanLine(y),
                   size_t(pixels.width()) * 4);
    } else {
        picture.argb = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(pixels.constBits()));
        picture.argb_stride = int(pixels.bytesPerLine() / 4);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = imported && WebPEncode(&config, &picture);
    const int error = picture.error_code;
    // Frees what libwebp allocated; pixels read in place are not its own.
    WebPPictureFree(&picture);
    QByteArray bytes;
    if (encoded)
        bytes = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    if (encoded && image.colorSpace().isValid())
        bytes = withColourProfile(bytes, image.colorSpace().iccProfile());
    if (bytes.isEmpty()) {
        qWarning() << NESTREL_LOC << "WEBP encoding failed:" << image.size() << "error" << error;
        return QByteArray();
    }
    return bytes;
}

namespace {

// Takes no more bytes once the program quits: an encode whose result nobody waits for any more
// ends at its next write.
class DisposableBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (DisposableWork::abandoned())
            return -1;
        return QBuffer::writeData(data, len);
    }
};

} // namespace

QByteArray pngFileOf(const QImage& image)
{
    // A phone's photo encodes several times faster than at the default level, into a file of
    // about the same size (photos hardly compress).
    constexpr int kFastestPng = 85;
    QByteArray png;
    DisposableBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(kFastestPng);
    if (!writer.write(image)) {
        if (!DisposableWork::abandoned())
            qWarning() << NESTREL_LOC << "PNG encoding failed:" << image.size()
                       << writer.errorString();
        return {};
    }
    return png;
}

QByteArray imageToStoredBytes(const QImage& image)
{
    if (image.isNull() || (image.width() <= kMaxImageSide && image.height() <= kMaxImageSide))
        return imageToWebp(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(image)) {
        qWarning() << NESTREL_LOC << "PNG encoding failed:" << image.size();
        return QByteArray();
    }
    return bytes;
}
