#pragma once

#include <QByteArray>
#include <QCache>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

class QThreadPool;

// Inline images of copied HTML (data: URLs in <img>, CSS and table backgrounds) as a view draws
// them: decoded on a worker within bounds of bytes, pixels and SVG work, scaled to at most
// kMaxShownSide, kept in a small cache. Until an image is ready, and past the bounds, a view shows
// a placeholder: Qt would otherwise decode it on the GUI thread at its declared size at every
// show (an 8192 x 8192 SVG takes seconds and a gigabyte).
namespace Content {

// A view shows an inline image at most this wide and high.
constexpr int kMaxShownSide = 480;

class InlineImages : public QObject
{
    Q_OBJECT

public:
    // The bounds an inline image is decoded within: its bytes, its pixels as declared by its
    // header, and for SVG its elements (with <use> expanded) and nesting.
    static constexpr qsizetype kMaxBytes = 4 << 20;
    static constexpr qsizetype kMaxSvgBytes = 256 << 10;
    static constexpr qint64 kMaxSourcePixels = 4 << 20;
    static constexpr int kMaxSvgElements = 512;
    static constexpr int kMaxSvgDepth = 64;

    // An image as a view may show it: a data: URL of a bounded PNG, with its size; none while
    // it is decoded (pending) or past the bounds.
    struct Shown
    {
        QString url;
        QSize size;
        bool pending = false;
    };

    explicit InlineImages(QObject* parent = nullptr);
    ~InlineImages() override;

    // The image url (a data: URL) as decoded within the bounds; the first ask starts its decoding
    // on the worker (rendered() follows). GUI thread only.
    Shown shown(const QString& url);
    // Whether an image asked for is still being decoded.
    bool decoding() const { return !m_pending.isEmpty(); }

signals:
    // An image asked for by shown() is decoded (or found past the bounds).
    void rendered();

private:
    // One image at a time: the memory a decode takes stays that of one. Nobody waits for it at
    // quit.
    QThreadPool* m_pool;
    // Decoded images by the hash of their URL; those past the bounds with an empty URL.
    QCache<QByteArray, Shown> m_shown;
    QSet<QByteArray> m_pending;
};

} // namespace Content
