#pragma once

#include "data/clipboardrepository.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <functional>

class QThreadPool;

// What a stored item puts on the clipboard or into a drag: its row decompressed, and its stored
// image as the bytes of a PNG file.
struct ItemContent
{
    int id = -1;
    QString text;
    QString html;
    bool hasUrls = false;
    QList<QUrl> urls;
    QString color;
    // Empty when the item holds no image or its bytes do not decode.
    QByteArray png;

    bool isEmpty() const
    {
        return text.isEmpty() && html.isEmpty() && !hasUrls && color.isEmpty() && png.isEmpty();
    }
};

// Whether making a row's content grows with the item (an image to decode and encode, a long
// list of links): such work never runs on the GUI thread.
bool contentNeedsWorker(const CachedRow& row);
// The content of a row; thread-safe, costly for an image.
ItemContent itemContentOf(const CachedRow& row);
// The pool that makes the content of large items (and files from it); the quit does not wait
// for it (see DisposableWork).
QThreadPool* itemContentPool();

// Puts a stored item on the clipboard as Nestrel's own data, marked to be left out of the
// history (roll: the history goes back to its first row; remember: see Clipboard::setMimeData).
// When its content takes a worker, the write waits for it and is dropped when another write to
// the clipboard, of this program or another, came first, and when the program quits first.
// written (optional) gets the data put on the clipboard, or null when nothing was (not called
// once the program quits).
void writeItemToClipboard(const CachedRow& row, bool roll, bool remember, QObject* context,
                          std::function<void(QMimeData*)> written = {});
// Puts content that workers make on the clipboard as a copy of the user's (unmarked, not
// remembered: capture records it), with the busy cursor until it is ready. Like an item's
// write, it is dropped when another write to the clipboard came first, and a later one cancels
// it; cancelFirstStep cancels the start of content's chain with it (Qt passes no cancel up a
// chain). Empty content leaves the clipboard alone.
void writeContentToClipboard(QFuture<ItemContent> content, QObject* context,
                             std::function<void()> cancelFirstStep);

// Clipboard and drag data of a stored item. Its image is offered as PNG file bytes only: Qt
// would encode an image held as pixels anew for each format a program asks for, on the GUI
// thread. In this process hasImage() is true and data("application/x-qt-image") gives the same
// bytes, as for another program's image.
class ItemMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit ItemMimeData(const ItemContent& content);

    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;
};
