#pragma once

#include <QByteArray>

// Stored text, HTML and URL blobs: the 4-byte tag 0xFD2FB528 (little-endian) followed by one
// zstd frame made at level 3. Anything without the tag is a raw value and reads as itself.

// True when data begins with the tag.
bool isCompressedBlob(const QByteArray& data);

// The tagged blob of payload, or payload unchanged when compression fails.
QByteArray compressBlob(const QByteArray& payload);

// The payload of a tagged blob. Raw values, frames without a usable content size, frames that
// declare more than the decoder accepts and frames that do not decode to their declared size
// come back unchanged.
QByteArray decompressBlob(const QByteArray& stored);

// At most maxBytes of the payload of a stored blob, decoded without allocating more than that;
// complete tells whether that is the whole payload. A frame that does not decode is read as a raw
// value, like decompressBlob does.
QByteArray decompressBlobPrefix(const QByteArray& stored, int maxBytes, bool* complete);
