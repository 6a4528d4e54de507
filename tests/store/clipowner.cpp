// Puts mime data with the formats given on the command line on the X clipboard and serves it
// until another program takes the clipboard. Usage: clipowner FORMAT VALUE [FORMAT VALUE...]
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 0)
        return 2;
    auto* data = new QMimeData;
    for (int i = 0; i < args.size(); i += 2)
        data->setData(args.at(i), args.at(i + 1).toUtf8());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    std::printf("owned\n");
    std::fflush(stdout);
    return app.exec();
}
