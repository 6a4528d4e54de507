#pragma once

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

// "image://ico/<url>": the icon of a file, folder or link of a URL-list item, from the icon theme.
class QuickIconProvider : public QQuickImageProvider
{
public:
    QuickIconProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon of a local path: by the MIME type of its name, the folder icon for folders, the
    // generic file icon otherwise. Nothing is created on disk: a file that is gone shows the icon
    // of its type.
    static QImage fileIcon(const QString& path);
    static QImage genericFileIcon();
};

// Both providers scale into a requested size with a positive width and height.
QImage fitImage(const QImage& image, QSize* size, const QSize& requestedSize);
