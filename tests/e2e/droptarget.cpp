// A window that accepts drops, as another program would, and reports what arrived.
//   droptarget <report file> [--text-source]
// On a drop it writes one line per format ("format <name>"), the URLs ("url <url>"), the text
// ("text <text>" with line ends escaped) and the image size ("image <w>x<h>"), then exits.
// With --text-source it instead starts a drag of the text "dragged in from elsewhere" as soon as
// the mouse is pressed on it.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

class Target : public QWidget
{
public:
    Target(const QString& report, bool textSource)
        : m_report(report)
        , m_textSource(textSource)
    {
        setWindowTitle(textSource ? QStringLiteral("DragSource") : QStringLiteral("DropTarget"));
        setAcceptDrops(!textSource);
        resize(300, 300);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        const QMimeData* mime = event->mimeData();
        QFile file(m_report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&file);
            for (const QString& format : mime->formats())
                out << "format " << format << "\n";
            for (const QUrl& url : mime->urls())
                out << "url " << url.toString() << "\n";
            if (mime->hasText())
                out << "text " << mime->text().replace('\n', "\\n") << "\n";
            if (mime->hasImage()) {
                // Other programs ask for PNG bytes.
                const QImage image = QImage::fromData(mime->data(QStringLiteral("image/png")));
                out << "image " << image.width() << "x" << image.height() << "\n";
            }
        }
        event->acceptProposedAction();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    void mousePressEvent(QMouseEvent*) override
    {
        if (!m_textSource)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("dragged in from elsewhere"));
        drag->setMimeData(mime);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        QFile file(m_report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(result == Qt::CopyAction ? "copied\n" : "refused\n");
        qApp->quit();
    }

private:
    QString m_report;
    bool m_textSource;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Target target(QString::fromLocal8Bit(argv[1]),
                  argc > 2 && QByteArray(argv[2]) == "--text-source");
    target.move(900, 100);
    target.show();
    return app.exec();
}
