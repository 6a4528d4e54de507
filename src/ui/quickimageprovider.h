#pragma once

#include "ui/fileprobe.h"

#include <QQuickImageProvider>
#include <QString>

// "image://img/<id>": the stored image of an item, read straight from the database file. Requests
// come on the QML engine's image threads, so each one opens a read-only connection of its own and
// never touches the program's main connection.
class QuickImageProvider : public QQuickImageProvider
{
public:
    explicit QuickImageProvider(const QString& db_path);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const QString m_dbPath;
};

// "image://ico/<kind>/<url>": the icon of a file, folder or link of a URL-list item, from the icon
// theme. The kind ("folder", "file", "other", "missing") is what the file probe answered for the
// URL; without it ("image://ico/<url>") a local file is taken by its name. Nothing here touches
// the file system: the file may sit on a mount that does not answer, and these requests share
// the engine's image thread with every other picture of the window.
class QuickIconProvider : public QQuickImageProvider
{
public:
    QuickIconProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon of a local path of the given kind: the folder icon for folders, else by the MIME
    // type of its name, the generic file icon otherwise. Nothing is created on disk: a file that is
    // gone shows the icon of its type.
    static QImage fileIcon(const QString& path, FileProbe::Kind kind);
    static QImage genericFileIcon();
};

// Both providers scale into a requested size with a positive width and height.
QImage fitImage(const QImage& image, QSize* size, const QSize& requestedSize);
