// A window that accepts drops, as another program would, and reports what arrived.
//   droptarget <report file> [--text-source [<text file> [--pin-markers <id>]]]
// On a drop it writes one line per format ("format <name>"), the URLs ("url <url>"), the text
// ("text <text>" with line ends escaped) and the image size ("image <w>x<h>"), then exits.
// With --text-source it instead starts a drag of the text "dragged in from elsewhere" (or of the
// text file's content) as soon as the mouse is pressed on it, reports "copied" or "refused" and
// exits once the target has taken the data. --pin-markers adds the two formats Nestrel's own row
// drags carry, naming pin <id>, as a program that imitates them would.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class Target : public QWidget
{
public:
    Target(const QString& report, bool textSource, const QString& text, const QByteArray& pinId)
        : m_report(report)
        , m_textSource(textSource)
        , m_text(text)
        , m_pinId(pinId)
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
        mime->setText(m_text);
        if (!m_pinId.isEmpty()) {
            mime->setData(QStringLiteral("_internal_tag_drop_row_"), m_pinId);
            mime->setData(QStringLiteral("_internal_tag_drop_is_pin_"), "1");
        }
        drag->setMimeData(mime);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        QFile file(m_report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(result == Qt::CopyAction ? "copied\n" : "refused\n");
        // The target asks for the data after the drop: stay until the drag is done with.
        connect(drag, &QObject::destroyed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        QTimer::singleShot(20000, qApp, &QCoreApplication::quit);
    }

private:
    QString m_report;
    bool m_textSource;
    QString m_text;
    QByteArray m_pinId;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool textSource = argc > 2 && QByteArray(argv[2]) == "--text-source";
    QString text = QStringLiteral("dragged in from elsewhere");
    if (textSource && argc > 3) {
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        text = QString::fromUtf8(file.readAll());
    }
    const QByteArray pinId
        = textSource && argc > 5 && QByteArray(argv[4]) == "--pin-markers" ? argv[5] : "";
    Target target(QString::fromLocal8Bit(argv[1]), textSource, text, pinId);
    target.move(900, 100);
    target.show();
    return app.exec();
}
