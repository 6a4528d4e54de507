// Owns the clipboard with the data its arguments describe until another program takes it.
//   clipsource <format> <value> [<format> <value> ...]
// format: text, html, color, urls (space-separated), imagefile (a path: the image it holds), or
// any MIME type (value as bytes).
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    auto* data = new QMimeData;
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
