// Copied files: what a capture of a long file list costs (key and row), what the views' URL
// list costs to take it, and what the file look-ups cost: a huge image's header, a named pipe,
// the answer's trip back to the GUI thread. Prints median and worst times over rounds.

#include "data/itemcodec.h"
#include "fileshapes.h"
#include "ui/fileprobe.h"
#include "ui/urllistmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSqlField>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

// Untyped fields carrying only their names: eleven columns for fillRecordFromMime to write into.
QSqlRecord itemRecord()
{
    QSqlRecord record;
    for (const char* column : {"id", "ctime", "md5", "pin_num", "display_type", "plain_text",
                               "dt_text", "dt_html", "dt_url", "dt_color", "dt_image"})
        record.append(QSqlField(QLatin1String(column)));
    return record;
}

// Numbers are zero-padded to five digits, so i=7 gives photo-00007.jpg. The space in the folder
// name is percent-encoded in the URL form.
QList<QUrl> fileUrls(int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/home/user/Pictures/Holiday 2026/photo-%1.jpg")
                                        .arg(i, 5, 10, QChar('0')));
    return urls;
}

// Times are kept as whole microseconds, and the median is the element at size/2. The flush makes
// each line appear as soon as it is measured, even when stdout is piped. The rounds must be at
// least one.
void report(const char* what, int rounds, const std::function<void()>& body)
{
    std::vector<qint64> us;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        us.push_back(t.nsecsElapsed() / 1000);
    }
    std::sort(us.begin(), us.end());
    std::printf("%-52s median %8.1f ms  worst %8.1f ms\n", what, us[us.size() / 2] / 1000.0,
                us.back() / 1000.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    allowCaptureImageSizes();

    std::printf("Capture of a file list (another program's text/uri-list)\n");
    for (int count : {100, 5000, 50000}) {
        const QList<QUrl> urls = fileUrls(count);
        QMimeData mime;
        mime.setUrls(urls);
        const QByteArray name = QByteArray::number(count) + " files: read, key and row";
        // Every round goes through the whole capture on the same QMimeData: read, decode, key,
        // then a fresh record filled with that key.
        report(name.constData(), 5, [&] {
            MimeContent content = readClipboardContent(&mime);
            decodeContent(content);
            const QString key = mimeDataMd5(content);
            QSqlRecord record = itemRecord();
            fillRecordFromMime(content, record, key);
        });
    }

    std::printf("\nURL list of the views from the stored list (a row shows 20, the pane all)\n");
    for (int count : {100, 5000, 50000}) {
        const QByteArray bytes = urlsToBytes(fileUrls(count));
        // A limit of 20 and of -1, the row's and the pane's cases named in the heading above.
        for (int limit : {20, -1}) {
            UrlListModel model;
            model.setLimit(limit);
            const QByteArray name = QByteArray::number(count) + " files, limit "
                + QByteArray::number(limit) + ": load";
            report(name.constData(), 5, [&] {
                // Loading empty bytes after the list leaves the model emptied again, so every
                // round loads into the same starting state.
                model.loadBytes(bytes);
                model.loadBytes(QByteArray());
            });
        }
    }

    std::printf("\nCount of a stored list (the pane's total, on the GUI thread)\n");
    for (int count : {5000, 50000}) {
        const QByteArray bytes = urlsToBytes(fileUrls(count));
        const QByteArray name = QByteArray::number(count) + " files: urlCountFromBytes";
        report(name.constData(), 9, [&] { urlCountFromBytes(bytes); });
    }

    std::printf("\nFile look-ups (queued per mount; the GUI thread waits for none)\n");
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("scan.png"));
    const QString small = dir.filePath(QStringLiteral("pixels.png"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // The checks short-circuit, so after one failure the later files are not made. mkfifo creates
    // a pipe that only the owner can read and write.
    if (!writeOneColourPng(png, 16000, 16000) || !writeOneColourPng(small, 64, 64)
        || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    report("probe of a 16000x16000 PNG (header)", 21, [&] { FileProbe::probe(png); });
    report("probe of a named pipe", 21, [&] { FileProbe::probe(fifo); });
    for (const QString& path : {small, png, fifo}) {
        const QByteArray name
            = "UrlFileInfo: setUrl returns, " + QFileInfo(path).fileName().toUtf8();
        UrlFileInfo info;
        // Sets the URL and clears it at once, which times only how long setUrl takes to return,
        // not how long the answer takes.
        report(name.constData(), 21, [&] {
            info.setUrl(QUrl::fromLocalFile(path));
            info.setUrl(QUrl());
        });
        const QByteArray answered
            = "UrlFileInfo: answer applied, " + QFileInfo(path).fileName().toUtf8();
        // Clears first so that setting the path asks again. The connection is made before ready()
        // is checked, and the loop runs only if the answer has not already been applied.
        report(answered.constData(), 21, [&] {
            info.setUrl(QUrl());
            info.setUrl(QUrl::fromLocalFile(path));
            QEventLoop loop;
            QObject::connect(&info, &UrlFileInfo::infoChanged, &loop, &QEventLoop::quit);
            if (!info.ready())
                loop.exec();
        });
    }
    return 0;
}
