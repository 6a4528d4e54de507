#pragma once

#include <QObject>
#include <QSize>
#include <QUrl>

#include <functional>

class QFile;
class QThreadPool;

// What the views show of the files that copied URLs name, read off the GUI thread. A copied URL
// may name a named pipe (opening it waits for a writer), a device, a huge image or a file on a
// network mount that stopped answering: the GUI thread never opens or stats such a file. The
// look-ups run on a pool of their own, so files that hang occupy its threads and nothing else;
// a view shows a neutral state until the answer comes.
namespace FileProbe {

enum class Kind { Missing, File, Folder, Other };

struct Info
{
    Kind kind = Kind::Missing;
    // Bytes of a regular file, else -1.
    qint64 size = -1;
    // Pixels of a regular file that reads as an image, from its header; invalid otherwise.
    QSize imageSize;
};

// The kind of `path` (links followed), without opening it.
Kind kindOf(const QString& path, qint64* size = nullptr);
// The kind and size, and for a regular file its image dimensions from the header. Opens regular
// files only, without waiting on them, and never decodes the image.
Info probe(const QString& path);
// Opens `path` for reading if it is a regular file, without waiting on it (a pipe, a device or
// a socket is never opened); false otherwise.
bool openRegularFile(const QString& path, QFile& file);
// The pool every look-up runs on.
QThreadPool* pool();

// Test hook: called on the look-up's thread before each path is looked up.
void setLookUpHook(std::function<void(const QString& path)> hook);
void lookingUp(const QString& path);

} // namespace FileProbe

// The file that one URL names, as the views show it: neutral (nothing known) until the look-up
// on the probe's pool answers; an answer for an earlier URL is dropped.
class UrlFileInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    // True once the look-up of the current URL has answered.
    Q_PROPERTY(bool ready READ ready NOTIFY infoChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY infoChanged)
    Q_PROPERTY(bool isFile READ isFile NOTIFY infoChanged)
    Q_PROPERTY(bool isImage READ isImage NOTIFY infoChanged)
    Q_PROPERTY(qint64 size READ size NOTIFY infoChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY infoChanged)

public:
    explicit UrlFileInfo(QObject* parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    bool ready() const { return m_ready; }
    bool exists() const { return m_ready && m_info.kind != FileProbe::Kind::Missing; }
    bool isFile() const { return m_ready && m_info.kind == FileProbe::Kind::File; }
    bool isImage() const { return isFile() && m_info.imageSize.isValid(); }
    qint64 size() const { return m_ready ? m_info.size : -1; }
    QSize imageSize() const { return m_ready ? m_info.imageSize : QSize(); }

Q_SIGNALS:
    void urlChanged();
    void infoChanged();

private:
    QUrl m_url;
    // Counts the URLs set: an answer carries the count of its URL.
    quint64 m_generation = 0;
    bool m_ready = false;
    FileProbe::Info m_info;
};
