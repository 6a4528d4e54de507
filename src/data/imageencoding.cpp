// Image encodings of a capture. The key's PNG is made exactly as Qt's PNG writer makes it with
// libpng's defaults (every row filter tried, the smallest sum of magnitudes wins; zlib at its
// default level with the filtered strategy; IDAT chunks of 8192 bytes), so keys stay those of
// the rows stored before. Only zlib has to run in one line; the filtering runs beside it.
#include "data/imageencoding.h"

#include "common/logger.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDataStream>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_plainEncoding {false};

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
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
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

// Rows of an RGB32 or ARGB32 image as PNG bytes, filtered one after the other as libpng does.
class RowFilter
{
public:
    RowFilter(const QImage& image, int channels)
        : m_image(image)
        , m_channels(channels)
        , m_rowBytes(size_t(image.width()) * channels)
        , m_prev(m_rowBytes, 0)
        , m_row(m_rowBytes)
        , m_trial(m_rowBytes + 1)
    { }

    size_t filteredBytes() const { return m_rowBytes + 1; }

    // Rows from first on, in order across calls, into out (count filtered rows).
    void filter(int first, int count, uchar* out)
    {
        for (int y = first; y < first + count; ++y, out += filteredBytes()) {
            toPngBytes(y);
            filterRow(out);
            std::swap(m_prev, m_row);
        }
    }

private:
    void toPngBytes(int y)
    {
        const auto* pixel = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        uchar* out = m_row.data();
        if (m_channels == 4) {
            for (int x = 0; x < m_image.width(); ++x, out += 4) {
                out[0] = uchar(qRed(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qBlue(pixel[x]));
                out[3] = uchar(qAlpha(pixel[x]));
            }
        } else {
            for (int x = 0; x < m_image.width(); ++x, out += 3) {
                out[0] = uchar(qRed(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qBlue(pixel[x]));
            }
        }
    }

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

    const QImage& m_image;
    const int m_channels;
    const size_t m_rowBytes;
    std::vector<uchar> m_prev;
    std::vector<uchar> m_row;
    std::vector<uchar> m_trial;
};

// zlib as libpng drives it for image data: one call per row, a full IDAT whenever the output
// buffer fills, the rest at the end.
class IdatWriter
{
public:
    explicit IdatWriter(QDataStream& stream)
        : m_stream(stream)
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
                writeChunk(m_stream, "IDAT", m_buffer, rest);
            return true;
        }
    }

private:
    void flushFull()
    {
        writeChunk(m_stream, "IDAT", m_buffer, kIdatBytes);
        m_zlib.next_out = m_buffer;
        m_zlib.avail_out = kIdatBytes;
    }

    QDataStream& m_stream;
    z_stream m_zlib {};
    bool m_ready = false;
    uchar m_buffer[kIdatBytes];
};

// Filters on a second thread (when one can be started) while this one compresses, a bounded
// number of row blocks ahead.
bool writeImageData(QDataStream& stream, const QImage& image, int channels)
{
    IdatWriter idat(stream);
    if (!idat.ready())
        return false;
    RowFilter filter(image, channels);
    const size_t filtered = filter.filteredBytes();
    const int height = image.height();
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
                filter.filter(block * kBlockRows, rowsOf(block), slotOf(block));
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    filteredBlocks = block + 1;
                }
                changed.notify_all();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: filtered here, block by block.
    }
    const bool threaded = filterThread.joinable();

    bool ok = true;
    for (int block = 0; block < blocks && ok; ++block) {
        if (threaded) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return filteredBlocks > block; });
        } else {
            filter.filter(block * kBlockRows, rowsOf(block), slotOf(block));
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
    }
    if (threaded) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        filterThread.join();
    }
    return ok && idat.finish();
}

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
    stream << qint32(1);
    stream.writeRawData(frame.head.constData(), int(frame.head.size()));
    if (!writeImageData(stream, image, frame.channels)) {
        qWarning() << NESTREL_LOC << "PNG data could not be compressed:" << image.size();
        stream.setStatus(QDataStream::WriteFailed);
        return;
    }
    stream.writeRawData(frame.tail.constData(), int(frame.tail.size()));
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
