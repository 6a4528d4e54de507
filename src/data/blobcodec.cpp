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

void writeTag(char* out)
{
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
    if (ZSTD_isError(bound) || bound > size_t(INT_MAX - kTagSize))
        return payload;

    QByteArray out(int(bound) + kTagSize, '\0');
    writeTag(out.data());
    const size_t written = ZSTD_compress(out.data() + kTagSize, bound, payload.constData(),
                                         size_t(payload.size()), kCompressionLevel);
    if (ZSTD_isError(written))
        return payload;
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
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN
        || declared > kMaxContentSize)
        return stored;

    QByteArray out(int(declared), '\0');
    const size_t decoded = ZSTD_decompress(out.data(), size_t(declared), frame, frameSize);
    if (ZSTD_isError(decoded) || decoded != declared)
        return stored;
    return out;
}
