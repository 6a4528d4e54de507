// A process with small top-level windows, one per title on the command line, for window tests.
// Prints "ready" and the window ids (decimal) on one line once every window is exposed, then runs
// until it is killed.
#include <QGuiApplication>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    std::vector<std::unique_ptr<QRasterWindow>> windows;
    const QStringList titles = app.arguments().mid(1);
    for (int i = 0; i < titles.size(); ++i) {
        auto window = std::make_unique<QRasterWindow>();
        window->setTitle(titles.at(i));
        window->setGeometry(40 + 220 * i, 60, 200, 120);
        window->show();
        windows.push_back(std::move(window));
    }

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QByteArray line = "ready";
        for (const auto& window : windows) {
            if (!window->isExposed())
                return;
            line += ' ' + QByteArray::number(window->winId());
        }
        poll.stop();
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    });
    poll.start(10);
    return app.exec();
}
