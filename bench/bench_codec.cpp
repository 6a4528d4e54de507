// Cost of one capture in the item codec: the deduplication key and the filled row, for typical
// and large clipboard contents. Prints median and worst times over a number of rounds. Then a
// stored photo copied back and dragged out, which the GUI thread must not wait for.

#include "content/contentcost.h"
#include "data/imageencoding.h"
#include "data/itemcodec.h"
#include "data/itemmimedata.h"
#include "ui/draghelper.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlField>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Builds an empty record of fourteen named, typed fields. fillRecordFromMime writes into these
// names, and run reads four of them back by name to count the stored bytes.
QSqlRecord itemRecord()
{
    QSqlRecord record;
    const std::pair<const char*, QMetaType::Type> columns[] = {{"id", QMetaType::Int},
                                                               {"ctime", QMetaType::QString},
                                                               {"md5", QMetaType::QString},
                                                               {"pin_num", QMetaType::Int},
                                                               {"display_type", QMetaType::Int},
                                                               {"plain_text", QMetaType::QString},
                                                               {"dt_text", QMetaType::QString},
                                                               {"dt_html", QMetaType::QString},
                                                               {"dt_url", QMetaType::QString},
                                                               {"dt_color", QMetaType::QString},
                                                               {"dt_image", QMetaType::QByteArray},
                                                               {"selection", QMetaType::QString},
                                                               {"pin_num_ctime", QMetaType::Int},
                                                               {"tags", QMetaType::QString}};
    // Each pair gives a column name and a QMetaType enum value, which QMetaType(type) turns into
    // the field's type.
    for (const auto& [name, type] : columns)
        record.append(QSqlField(QString::fromLatin1(name), QMetaType(type)));
    return record;
}

// Repeats one 56-unit line and cuts it to the exact length. For 1024 the loop stops at 19 lines,
// which is 1064 units, and left() trims that to 1024. Zero or a negative count gives an empty
// string.
QString textOfSize(int chars)
{
    const QString line
        = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789.\n");
    QString text;
    while (text.size() < chars)
        text += line;
    return text.left(chars);
}

QString htmlOfSize(int chars)
{
    QString html = QStringLiteral("<html><body>\n");
    int i = 0;
    // Stops once the body is within 20 units of the target, then adds the 14-unit closing tags.
    // The result is only near the asked size, and it can exceed it by up to one paragraph.
    while (html.size() < chars - 20) {
        html += QStringLiteral("<p style=\"margin:0; color:#333\">Paragraph %1 with <b>bold</b>, "
                               "<i>italic</i> and <a href=\"https://example.com/%1\">a link</a>."
                               "</p>\n")
                    .arg(++i);
    }
    return html + QStringLiteral("</body></html>");
}

// Something like a screenshot: flat panels, gradients and some noise.
QImage screenshotLike(int w, int h)
{
    // A premultiplied ARGB format, so QPainter can draw straight onto the image.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(220, 230, 240));
    QPainter p(&image);
    p.fillRect(image.rect(), gradient);
    // A fixed seed draws the same picture on every run, so the timings of different runs stay
    // comparable.
    QRandomGenerator rng(42);
    for (int i = 0; i < 200; ++i) {
        // Rectangles may reach past the image's edge, and the painter clips them.
        const QRect r(rng.bounded(w), rng.bounded(h), 20 + rng.bounded(w / 4),
                      10 + rng.bounded(h / 6));
        // Setting the top byte forces full alpha, so each random colour is opaque.
        p.fillRect(r, QColor::fromRgb(rng.generate() | 0xff000000));
    }
    p.setPen(Qt::black);
    // A text line every 24 pixels, each w/7 characters long. At 1920 wide that is 274 characters,
    // far wider than the image, so the painter clips them.
    for (int y = 20; y < h; y += 24)
        p.drawText(10, y, textOfSize(w / 7));
    p.end();
    return image;
}

struct Figures
{
    double median = 0;
    double worst = 0;
};

// The work runs `rounds` times and the times are sorted. The median is the element at size/2,
// which is the upper middle for an even count. The worst is the last element. With one round both
// are that round's time. The rounds must be at least one, or at() and last() read an empty list.
Figures measure(int rounds, const std::function<void()>& work)
{
    QList<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        work();
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

void run(const char* label, int rounds, std::unique_ptr<QMimeData> mime)
{
    // One capture: read the mime data once, key it, fill the row with that key.
    QString key;
    QSqlRecord record = itemRecord();
    const MimeContent content = readMimeContent(mime.get());
    // The key is timed on content read once, and each round overwrites `key`. The fill below
    // relies on this run having happened first.
    const Figures keyTime = measure(rounds, [&] { key = mimeDataMd5(content); });
    const Figures fillTime = measure(rounds, [&] {
        // A fresh record for each round, so no value from the previous fill remains in it.
        record = itemRecord();
        fillRecordFromMime(content, record, key);
    });
    // Times the overloads that take the QMimeData itself, so reading the mime data is paid in
    // every round, unlike the two figures above.
    const Figures bothTime = measure(rounds, [&] {
        QSqlRecord r = itemRecord();
        fillRecordFromMime(mime.get(), r, mimeDataMd5(mime.get()));
    });
    // Sums the four data columns of the record left by the last fill round. A QString value counts
    // its UTF-8 bytes, and an empty column counts zero.
    qint64 stored = 0;
    for (const char* column : {"dt_text", "dt_html", "dt_url", "dt_image"})
        stored += record.value(QString::fromLatin1(column)).toByteArray().size();
    std::printf("%-22s key %9.3f ms (worst %9.3f)  fill %9.3f ms (worst %9.3f)  "
                "key+fill %9.3f ms  stored %8lld bytes  rounds %d\n",
                label, keyTime.median, keyTime.worst, fillTime.median, fillTime.worst,
                bothTime.median, static_cast<long long>(stored), rounds);
}

std::unique_ptr<QMimeData> textMime(const QString& text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

std::unique_ptr<QMimeData> htmlMime(const QString& html)
{
    auto mime = std::make_unique<QMimeData>();
    // Browsers and editors put the plain form beside the HTML.
    mime->setHtml(html);
    mime->setText(Content::convertHtml2Plain(html));
    return mime;
}

std::unique_ptr<QMimeData> imageMime(const QImage& image)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(image);
    return mime;
}

// A stored photo copied back: what the GUI thread paid before (the whole decode and encode), what
// it pays now (the call, and the longest wait between two turns of its event loop until the
// clipboard holds the photo), and the drag's data with its export file.
void copyBack(const char* label, const QSize& size)
{
    CachedRow row;
    row.id = 1;
    row.dt_image = imageToStoredBytes(screenshotLike(size.width(), size.height()));
    // A single round, so the median printed below is that one call's time.
    const Figures before = measure(1, [&] { itemContentOf(row); });
    // The temporary folder holds the drag's export file and is removed with it when the function
    // returns.
    QTemporaryDir folder;
    const Figures drag = measure(1, [&] { DragHelper::contentOf(row, folder.path()); });

    QObject context;
    bool written = false;
    QElapsedTimer clock;
    clock.start();
    writeItemToClipboard(row, false, false, &context, [&](QMimeData*) { written = true; });
    // Only the time for the call to return. The clipboard is written later, when the callback sets
    // `written`.
    const double callMs = clock.nsecsElapsed() / 1e6;
    double worstTurnMs = 0;
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    // Each 1 ms tick records the gap since the previous tick, or since turn.start() for the first.
    // The largest gap is the longest stretch the event loop went without running the timer.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstTurnMs = std::max(worstTurnMs, turn.nsecsElapsed() / 1e6);
        turn.restart();
    });
    ticker.start(1);
    // Each call waits up to 50 ms for events, and the loop runs until the callback has fired.
    while (!written)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Measured from before the call, so this figure includes callMs.
    const double readyMs = clock.nsecsElapsed() / 1e6;
    std::printf("%-22s GUI thread before %8.1f ms  now: call %6.2f ms, worst event-loop wait "
                "%6.1f ms; on the clipboard after %8.1f ms; drag data and file %8.1f ms\n",
                label, before.median, callMs, worstTurnMs, readyMs, drag.median);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display, the offscreen platform still lets QGuiApplication paint images and text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::printf("item codec: median of the rounds, times in milliseconds\n");
    // Fewer rounds for larger contents, which take longer for each round.
    run("text 1 KB", 2000, textMime(textOfSize(1024)));
    run("html 100 KB (+text)", 50, htmlMime(htmlOfSize(100 * 1024)));
    run("image 1920x1080", 5, imageMime(screenshotLike(1920, 1080)));
    run("image 3840x2160", 3, imageMime(screenshotLike(3840, 2160)));

    std::printf("stored photo copied back (the stored WEBP decoded, a PNG encoded)\n");
    allowCaptureImageSizes();
    copyBack("photo 6000x4000", QSize(6000, 4000));
    copyBack("photo 8000x6000", QSize(8000, 6000));
    return 0;
}
