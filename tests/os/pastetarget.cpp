// A window with one line edit for paste tests: reports its window id, when it becomes active, and
// every change of its text on stdout.
#include <QApplication>
#include <QLineEdit>

#include <cstdio>

static void report(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Nestrel paste target"));
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [](const QString& text) { report("text:" + text.toUtf8()); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     [](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             report("active");
                     });
    edit.show();
    report("window:" + QByteArray::number(edit.winId()));
    return app.exec();
}
