/*
 * Builds files that are costly to read, and watchers that see readers or stall them.
 * writeOneColourPng streams a PNG through zlib one row at a time, and writeChunk frames each chunk
 * with its length and CRC. FifoOpenWatch combines inotify events with a thread that briefly opens
 * the pipe's write end every 20 ms. FileOpenHold uses a fanotify permission mark and a thread that
 * delays the answer to each open. Both classes stop their threads through an atomic flag in the
 * destructor before closing descriptors.
 */
#include "fileshapes.h"

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Chunk layout: a 4-byte big-endian length of the data alone, then type and data, then a CRC32
// over type and data together. That is why the type goes into the buffer first.
bool writeChunk(QFile& file, const char type[4], const QByteArray& data)
{
    QByteArray chunk;
    chunk.append(type, 4);
    chunk.append(data);
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    uchar crc[4];
    qToBigEndian(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()))),
        crc);
    return file.write(reinterpret_cast<const char*>(length), 4) == 4
        && file.write(chunk) == chunk.size()
        && file.write(reinterpret_cast<const char*>(crc), 4) == 4;
}

} // namespace

bool writeOneColourPng(const QString& path, int width, int height)
{
    QFile file(path);
    if (width <= 0 || height <= 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("\x89PNG\r\n\x1a\n", 8);
    // The last three IHDR bytes (compression, filter, interlace) stay zero, meaning deflate, the
    // standard filters and no interlace.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits a sample
    header[9] = 2; // RGB
    if (!writeChunk(file, "IHDR", header))
        return false;

    // Each row: filter "none", then the pixels, one colour.
    std::vector<Bytef> row(size_t(width) * 3 + 1);
    // Example: width 4 gives a 13-byte row, a leading 0 filter byte and then four RGB triples
    // starting at index 1.
    for (size_t i = 1; i < row.size(); i += 3) {
        row[i] = 0x3a;
        row[i + 1] = 0x7b;
        row[i + 2] = 0xd5;
    }
    z_stream z = {};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    // Output is drained in 64 KB pieces. The loop repeats while deflate fills the whole buffer,
    // and on the last row until Z_STREAM_END, so nothing stays inside zlib.
    std::vector<Bytef> out(1 << 16);
    QByteArray compressed;
    for (int y = 0; y < height; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        // Only the last row finishes the stream; with height 1 the first row does.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()),
                              qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return writeChunk(file, "IDAT", compressed) && writeChunk(file, "IEND", QByteArray());
}

FifoOpenWatch::FifoOpenWatch(const QString& path)
    : m_path(path)
{
    // Every open is told, however short: the writer loop alone would miss one of microseconds.
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If inotify is unavailable m_notify stays negative, and opens relies on the writer loop's
    // count alone.
    if (m_notify >= 0)
        inotify_add_watch(m_notify, QFile::encodeName(m_path).constData(),
                          IN_OPEN | IN_CLOSE_WRITE);
    m_thread = std::thread([this] {
        const QByteArray name = QFile::encodeName(m_path);
        while (!m_stop.load()) {
            // A non-blocking write-only open of a FIFO fails at once while no reader holds it, so
            // the loop never blocks. When it succeeds, a reader blocked in open is released.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++m_opens;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoOpenWatch::~FifoOpenWatch()
{
    // The thread checks m_stop on every 20 ms pass, so join waits at most about one pass.
    m_stop = true;
    m_thread.join();
    if (m_notify >= 0)
        ::close(m_notify);
}

int FifoOpenWatch::opens() const
{
    // The writer's own opens come in pairs with a close after writing; the rest were readers.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking: read returns -1 once the queue is empty, and each call
        // drains every event queued since the last.
        const ssize_t n = m_notify >= 0 ? ::read(m_notify, buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                ++m_notifiedOpens;
            if (event->mask & IN_CLOSE_WRITE)
                --m_notifiedOpens;
            // Each event is a fixed header followed by len bytes of name, so the next one starts
            // sizeof(inotify_event) + len further on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // m_notifiedOpens keeps its total across calls. The larger of the two counts is returned; with
    // no inotify descriptor only the loop's count remains.
    return std::max(m_opens.load(), m_notifiedOpens);
}

FileOpenHold::FileOpenHold(const QString& path, int holdMs)
    : m_holdMs(holdMs)
{
    // Permission events such as FAN_OPEN_PERM need FAN_CLASS_CONTENT. On failure m_fd stays -1,
    // isValid is false and no thread runs.
    m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (m_fd < 0)
        return;
    if (fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                      QFile::encodeName(path).constData())
        != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] {
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!m_stop.load()) {
            pollfd p = {m_fd, POLLIN, 0};
            // The 50 ms poll timeout lets the loop see m_stop even when no open arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                // An event without a descriptor, as on queue overflow, gets no response and is not
                // counted.
                if (event->fd < 0)
                    continue;
                ++m_opens;
                const auto until
                    = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_holdMs);
                // The opener stays blocked in open until the response is written, and m_stop ends
                // the wait early. Events from one read are held one after another, so two opens
                // take about twice holdMs.
                while (!m_stop.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                fanotify_response answer = {event->fd, FAN_ALLOW};
                (void)::write(m_fd, &answer, sizeof answer);
                ::close(event->fd);
            }
        }
    });
}

FileOpenHold::~FileOpenHold()
{
    m_stop = true;
    // The thread exists only if fanotify setup succeeded.
    if (m_thread.joinable())
        m_thread.join();
    // Closing lets every open still held go.
    if (m_fd >= 0)
        ::close(m_fd);
}
