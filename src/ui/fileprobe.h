#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <type_traits>

class QFile;

// What the views show of the files that copied URLs and paths name, read off the GUI thread. A
// copied URL may name a named pipe (opening it waits for a writer), a device, a huge image or a
// file on a network mount that stopped answering: the GUI thread never opens or stats such a
// file. Look-ups queue per mount, so a mount that hangs holds its own look-ups and nothing else;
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

// A kind as the views name it: "file", "folder", "other" or "missing".
QString kindName(Kind kind);
// The kind of such a name; false when it names none.
bool kindFromName(QStringView name, Kind* kind);

// The kind of `path` (links followed), without opening it.
Kind kindOf(const QString& path, qint64* size = nullptr);
// The kind and size, and for a regular file its image dimensions from the header. Opens regular
// files only, without waiting on them, and never decodes the image.
Info probe(const QString& path);
// Opens `path` for reading if it is a regular file, without waiting on it (a pipe, a device or
// a socket is never opened); false otherwise.
bool openRegularFile(const QString& path, QFile& file);

// The mount point that holds `path` as the mount table names it, found from the text of the
// path alone: nothing under a mount that hangs is touched to find it.
QString mountOf(const QString& path);

namespace detail {
// Queues `job` on the lane of `path`'s mount; it is called with false, and does nothing, when
// `dropped` holds by the time its turn comes.
void submit(const QString& path, std::function<void(bool run)> job, std::function<bool()> dropped);
} // namespace detail

// Runs `work` (which touches `path`) off the calling thread, after the look-ups of the same mount
// queued before it. Cancelling the future drops a look-up that has not started: nobody waits
// for it any more.
template<typename Work> QFuture<std::invoke_result_t<Work>> lookUp(const QString& path, Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    detail::submit(
        path,
        [promise, work = std::move(work)](bool run) mutable {
            if (run && !promise->isCanceled())
                promise->addResult(work());
            promise->finish();
        },
        [promise] { return promise->isCanceled(); });
    return future;
}

} // namespace FileProbe

// The file that one URL names, as the views show it: neutral (nothing known) until the look-up
// answers; the look-up of an earlier URL is dropped, or its answer is when it already ran.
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
    ~UrlFileInfo() override;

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
    QFuture<FileProbe::Info> m_pending;
};
