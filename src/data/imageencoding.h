#pragma once

#include <QByteArray>
#include <QImage>

#include <future>

class QDataStream;

// Writes image into a version 19 data stream with exactly the bytes `stream << image` gives (a
// marker, then the PNG file Qt's writer makes). Large 32-bit images are encoded by a pipeline:
// the rows are filtered on a second thread while this one compresses and writes.
void writeImageKeyData(QDataStream& stream, const QImage& image);

// The same bytes for the image Qt decodes from a PNG file, made while it is still being decoded
// elsewhere (decoded gives that image, null when it did not decode): the rows are read from the
// file here and must turn out to be the decoded image's. False when they are not, or the file is
// not one this reads (8-bit RGB or RGBA, large enough); what it wrote is then of no use.
bool writePngFileKeyData(QDataStream& stream, const QByteArray& file,
                         const std::shared_future<QImage>& decoded);

// The stored WEBP of an image: lossy, quality 75 (alpha too), method 4, the image's colour profile
// attached (the settings of Qt's WEBP writer), encoded with libwebp's threads. Empty when the image
// cannot be encoded.
QByteArray imageToWebp(const QImage& image);

// The bytes an image is stored as: its WEBP, or for an image WEBP cannot hold (a side above
// kMaxImageSide) a PNG, which every reader of a row decodes as well. Empty when neither can be
// made.
QByteArray imageToStoredBytes(const QImage& image);

// The bytes of a PNG file of an image at zlib's fastest level, as images go to the clipboard, a
// drag or the pane; empty when it cannot be encoded, and once the program quits (the encode
// stops there).
QByteArray pngFileOf(const QImage& image);

// With plain set, both go through Qt's own image writers, one thread each, as captures did
// before; for the benchmark that compares the two.
void setPlainImageEncoding(bool plain);
