/*
 * Stored blobs are either raw values or the tag followed by one zstd frame; the tag alone tells
 * them apart. compressBlob writes the tag and then the frame, and hands back the payload unchanged
 * when compression fails. decompressBlob allocates only what the frame declares, within
 * kMaxContentSize. decompressBlobPrefix streams into a buffer of maxBytes and never allocates more
 * than that. Both readers treat any frame they cannot decode as a raw value and return it as
 * stored.
 */
#include "data/blobcodec.h"

#include <zstd.h>

#include <climits>
#include <cstring>

namespace {

constexpr quint32 kBlobTag = 0xFD2FB528u;
constexpr int kTagSize = 4;
constexpr int kCompressionLevel = 3;
// Stored payloads are at most 10000 characters or a short URL list; a frame that claims more
// than this is damaged or forged, and must not make us allocate what it claims.
constexpr unsigned long long kMaxContentSize = 64ull * 1024 * 1024;
// Largest window a streamed frame may ask the decoder to hold (16 MiB).
constexpr int kMaxWindowLog = 24;

void writeTag(char* out)
{
    // The tag is written byte by byte, lowest first, so it reads the same on any host.
    out[0] = char(kBlobTag & 0xFF);
    out[1] = char((kBlobTag >> 8) & 0xFF);
    out[2] = char((kBlobTag >> 16) & 0xFF);
    out[3] = char((kBlobTag >> 24) & 0xFF);
}

} // namespace

bool isCompressedBlob(const QByteArray& data)
{
    if (data.size() < kTagSize)
        return false;
    char tag[kTagSize];
    writeTag(tag);
    return std::memcmp(data.constData(), tag, kTagSize) == 0;
}

QByteArray compressBlob(const QByteArray& payload)
{
    const size_t bound = ZSTD_compressBound(size_t(payload.size()));
    // The bound plus the tag must fit the int size of the output array; past that the payload
    // stays raw.
    if (ZSTD_isError(bound) || bound > size_t(INT_MAX - kTagSize))
        return payload;

    QByteArray out(int(bound) + kTagSize, '\0');
    writeTag(out.data());
    const size_t written = ZSTD_compress(out.data() + kTagSize, bound, payload.constData(),
                                         size_t(payload.size()), kCompressionLevel);
    if (ZSTD_isError(written))
        return payload;
    // The array was sized for the worst case and is cut to the tag plus the bytes actually
    // written.
    out.truncate(kTagSize + int(written));
    return out;
}

QByteArray decompressBlob(const QByteArray& stored)
{
    if (!isCompressedBlob(stored))
        return stored;

    const char* frame = stored.constData() + kTagSize;
    const size_t frameSize = size_t(stored.size() - kTagSize);
    const unsigned long long declared = ZSTD_getFrameContentSize(frame, frameSize);
    // A frame with no declared size is refused, because the output array is sized from that
    // declared value.
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN
        || declared > kMaxContentSize)
        return stored;

    QByteArray out(int(declared), '\0');
    const size_t decoded = ZSTD_decompress(out.data(), size_t(declared), frame, frameSize);
    if (ZSTD_isError(decoded) || decoded != declared)
        return stored;
    return out;
}

QByteArray decompressBlobPrefix(const QByteArray& stored, int maxBytes, bool* complete)
{
    auto rawPrefix = [&] {
        *complete = stored.size() <= maxBytes;
        return stored.left(maxBytes);
    };
    if (!isCompressedBlob(stored))
        return rawPrefix();

    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context)
        return rawPrefix();
    // This caps the memory a streamed frame can make the decoder hold for its window.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kMaxWindowLog);
    QByteArray out(maxBytes, Qt::Uninitialized);
    ZSTD_inBuffer in {stored.constData() + kTagSize, size_t(stored.size() - kTagSize), 0};
    ZSTD_outBuffer output {out.data(), size_t(maxBytes), 0};
    bool ended = false;
    bool failed = false;
    while (output.pos < output.size) {
        const size_t result = ZSTD_decompressStream(context, &output, &in);
        if (ZSTD_isError(result)) {
            failed = true;
            break;
        }
        if (result == 0) {
            ended = true;
            break;
        }
        // The input is used up while room remains and the frame has not ended, so the frame is cut
        // short.
        if (in.pos == in.size && output.pos < output.size) {
            failed = true; // the frame is cut short
            break;
        }
    }
    if (!ended && !failed && output.pos == output.size) {
        // The buffer is full: the payload is complete only if nothing more comes out.
        char probe;
        // One extra byte tells whether more follows. With maxBytes 10, a 10-byte payload yields
        // nothing and ends the frame, so it is complete; an 11-byte payload yields a byte and is
        // not.
        ZSTD_outBuffer more {&probe, 1, 0};
        const size_t result = ZSTD_decompressStream(context, &more, &in);
        failed = ZSTD_isError(result);
        ended = !failed && result == 0 && more.pos == 0;
    }
    ZSTD_freeDCtx(context);
    if (failed)
        return rawPrefix();
    out.truncate(int(output.pos));
    *complete = ended && in.pos == in.size;
    return out;
}
