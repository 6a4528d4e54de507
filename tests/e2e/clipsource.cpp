// Owns the clipboard with the data its arguments describe until another program takes it.
//   clipsource [--wait-for-go] <format> <value> [<format> <value> ...]
// format: text, html, color, urls (space-separated), imagefile (a path: the image it holds),
// photo (WIDTHxHEIGHT: a picture as grainy as a camera's, made here; Qt encodes it only when a
// reader asks), or any MIME type (value as bytes).
// --wait-for-go: a reader asking for the image is answered only after a line on stdin; the
// program prints "asked <type>" and works (uses the CPU) meanwhile, as one whose encoding takes
// that long.
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// Smooth shades under a camera's grain: a PNG of it is about as large as of a real photo.
QImage photo(const QString& size)
{
    const QStringList sides = size.split('x');
    QImage image(sides.value(0).toInt(), sides.value(1).toInt(), QImage::Format_RGB32);
    quint32 seed = 2463534242u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = int(seed & 15) - 8;
            line[x] = qRgb(qBound(0, x * 255 / image.width() + grain, 255),
                           qBound(0, y * 255 / image.height() + grain, 255),
                           qBound(0, 128 + int((seed >> 8) & 15) - 8, 255));
        }
    }
    return image;
}

class PacedData : public QMimeData
{
public:
    mutable bool paced = false;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        if (paced && (type.startsWith("image/") || type == "application/x-qt-image")) {
            paced = false;
            std::printf("asked %s\n", qPrintable(type));
            std::fflush(stdout);
            waitForGo();
        }
        return QMimeData::retrieveData(type, preferred);
    }

private:
    static void waitForGo()
    {
        for (;;) {
            pollfd in {STDIN_FILENO, POLLIN, 0};
            // A line, or the end of input.
            if (::poll(&in, 1, 0) > 0)
                return;
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            for (volatile unsigned sum = 0; std::chrono::steady_clock::now() < slice;)
                sum = sum + 1;
        }
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto* data = new PacedData;
    if (args.value(0) == "--wait-for-go") {
        data->paced = true;
        args.removeFirst();
    }
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString& format = args.at(i);
        const QString& value = args.at(i + 1);
        if (format == "text") {
            data->setText(value);
        } else if (format == "html") {
            data->setHtml(value);
        } else if (format == "color") {
            data->setColorData(QColor(value));
        } else if (format == "imagefile") {
            data->setImageData(QImage(value));
        } else if (format == "photo") {
            data->setImageData(photo(value));
        } else if (format == "urls") {
            QList<QUrl> urls;
            for (const QString& url : value.split(' ', Qt::SkipEmptyParts))
                urls << QUrl(url);
            data->setUrls(urls);
        } else {
            data->setData(format, value.toUtf8());
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
