#include "ui/draghelper.h"

#include "appfolders.h"
#include "data/itemcodec.h"
#include "hungmount.h"
#include "logcollector.h"
#include "modelfixture.h"
#include "testenv.h"

#include <QBuffer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QSize kPhoto(6000, 4000);

QString stamp()
{
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH-mm-ss");
}
// The bytes of an 8 x 8 red PNG file.
QByteArray redPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// Drag data of stored items and the export files written for drags.
class TstDragHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void exportNames();
    void exportFilesPrivate();
    void exportFileRefusedFolder();
    void textFileContent();
    void dragData_data();
    void dragData();
    void markers();
    void unknownRow();
    void dragImage_data();
    void dragImage();
    void photoDragStartsWhenReady();
    void photoDragReleasedEarlyStartsNone();
    void laterDragWins();
    void redragOfFilesOnHungMount();

private:
    // The left button held on a window, as when the list asks for a drag.
    void pressButton();
    void releaseButton();
    void startDrag(const QString& item);
    // Export files written for drags into the application temp folder.
    static QStringList dragFiles();

    QWindow m_window;
    int capture(const std::function<void(QMimeData&)>& fill);
    QStringList exported() const { return QDir(m_out.path()).entryList(QDir::Files); }

    DragHelper m_helper;
    std::unique_ptr<ModelSettings> m_settings;
    std::unique_ptr<ModelFixture> m_fx;
    QTemporaryDir m_out;
    QTemporaryDir m_files;
    QHash<QString, int> m_ids;
};

int TstDragHelper::capture(const std::function<void(QMimeData&)>& fill)
{
    QMimeData mime;
    fill(mime);
    return m_fx->capture(mime);
}

void TstDragHelper::initTestCase()
{
    m_settings = std::make_unique<ModelSettings>();
    m_fx = std::make_unique<ModelFixture>();
    m_fx->load();
    const QString local1 = m_files.filePath("a file.pdf");
    const QString local2 = m_files.filePath("ünï %41.txt");
    for (const QString& path : {local1, local2})
        QVERIFY(writeFile(path, "x"));

    m_ids["text"] = m_fx->captureText("line one\nline two é");
    m_ids["html"] = capture([](QMimeData& m) {
        m.setHtml("<p><b>bold</b> text</p>");
        m.setText("bold text");
    });
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    m_ids["image"] = capture([&](QMimeData& m) { m.setImageData(image); });
    m_ids["files"] = capture([&](QMimeData& m) {
        m.setUrls({QUrl::fromLocalFile(local1), QUrl("https://example.com/x"),
                   QUrl::fromLocalFile(local2)});
    });
    m_ids["links"] = capture([](QMimeData& m) {
        m.setUrls({QUrl("https://example.com/a")});
        m.setText("https://example.com/a");
    });
    // A phone's photo, stored as WEBP; its pixels take more than Qt allows by default.
    allowCaptureImageSizes();
    m_ids["photo"] = m_fx->captureText("photo");
    m_fx->db.setStoredImage(m_ids["photo"], storedPhoto(kPhoto));
    settle();
    // Made at start-up; drags write their files there.
    QVERIFY(QDir().mkpath(tempDir()));
    m_window.setGeometry(0, 0, 100, 100);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        QVERIFY2(m_fx->main.proxyIndexOfID(it.value()) >= 0, qPrintable(it.key()));
}

void TstDragHelper::cleanup()
{
    for (const QString& name : exported())
        QFile::remove(m_out.filePath(name));
    releaseButton();
    // The drag work of a test is over before the next one starts.
    QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 60000));
    for (const QString& path : dragFiles())
        QFile::remove(path);
}

void TstDragHelper::pressButton()
{
    QTest::mousePress(&m_window, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void TstDragHelper::releaseButton()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTest::mouseRelease(&m_window, Qt::LeftButton, {}, QPoint(10, 10));
}

void TstDragHelper::startDrag(const QString& item)
{
    m_helper.startDrag(&m_fx->main, m_fx->main.proxyIndexOfID(m_ids[item]), 1.0, Qt::black,
                       Qt::white, Qt::gray, "x");
}

QStringList TstDragHelper::dragFiles()
{
    QStringList paths;
    const QDir dir(tempDir());
    for (const QString& name : dir.entryList({"Nestrel *"}, QDir::Files))
        paths << dir.filePath(name);
    return paths;
}

// Names by date and time; a name taken within the same second gets " (2)", then " (3)".
void TstDragHelper::exportNames()
{
    QString before;
    QStringList paths;
    // Retry across a second boundary so that all three share one stamp.
    for (int attempt = 0; attempt < 3; ++attempt) {
        cleanup();
        before = stamp();
        paths = {DragHelper::writeTextFile("a", m_out.path()),
                 DragHelper::writeTextFile("b", m_out.path()),
                 DragHelper::writeTextFile("c", m_out.path())};
        if (stamp() == before)
            break;
    }
    const QString base = "Nestrel " + before;
    QCOMPARE(QFileInfo(paths[0]).fileName(), base + ".txt");
    QCOMPARE(QFileInfo(paths[1]).fileName(), base + " (2).txt");
    QCOMPARE(QFileInfo(paths[2]).fileName(), base + " (3).txt");
    QCOMPARE(DragHelper::makeExportFileName(m_out.path(), ".txt"), base + " (4).txt");
    QCOMPARE(DragHelper::makeExportFileName(m_out.path(), ".png"), base + ".png");
}

// Export files hold item content: only their owner may read them.
void TstDragHelper::exportFilesPrivate()
{
    const QStringList paths = {DragHelper::writeTextFile("t", m_out.path()),
                               DragHelper::writeHtmlFile("<b>h</b>", m_out.path()),
                               DragHelper::writePngFile(redPng(), m_out.path())};
    for (const QString& path : paths) {
        QVERIFY(!path.isEmpty());
        QCOMPARE(fileMode(path), 0600);
    }
    QCOMPARE(QImage(paths[2]).size(), QSize(8, 8));
    QCOMPARE(QFileInfo(paths[1]).suffix(), QString("html"));
}

void TstDragHelper::exportFileRefusedFolder()
{
    const QString missing = m_out.filePath("no/such/folder");
    QCOMPARE(DragHelper::writeTextFile("t", missing), QString());
    QCOMPARE(DragHelper::writePngFile(redPng(), missing), QString());
    QCOMPARE(DragHelper::writePngFile(QByteArray(), m_out.path()), QString());
    QVERIFY(exported().isEmpty());
}

void TstDragHelper::textFileContent()
{
    const QString text = QString::fromUtf8("één\ntwee 🙂");
    const QString path = DragHelper::writeTextFile(text, m_out.path());
    QCOMPARE(QString::fromUtf8(readAll(path)), text);
}

// The item's own formats, then files: its local files, else one export file by kind.
void TstDragHelper::dragData_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("exportSuffix"); // "" when the item's files are dragged
    QTest::addColumn<bool>("hasHtml");
    QTest::addColumn<bool>("hasImage");

    QTest::newRow("text") << "text"
                          << "txt" << false << false;
    QTest::newRow("html") << "html"
                          << "html" << true << false;
    QTest::newRow("image") << "image"
                           << "png" << false << true;
    QTest::newRow("files") << "files"
                           << "" << false << false;
    QTest::newRow("web link") << "links"
                              << "txt" << false << false;
}

void TstDragHelper::dragData()
{
    QFETCH(QString, item);
    QFETCH(QString, exportSuffix);
    QFETCH(bool, hasHtml);
    QFETCH(bool, hasImage);

    const int row = m_fx->main.proxyIndexOfID(m_ids[item]);
    std::unique_ptr<QMimeData> mime(DragHelper::buildDragData(&m_fx->main, row, m_out.path()));
    QVERIFY(mime);
    QCOMPARE(mime->hasHtml(), hasHtml);
    QCOMPARE(mime->hasImage(), hasImage);

    const QList<QUrl> urls = mime->urls();
    if (exportSuffix.isEmpty()) {
        QCOMPARE(urls,
                 QList<QUrl>({QUrl::fromLocalFile(m_files.filePath("a file.pdf")),
                              QUrl::fromLocalFile(m_files.filePath("ünï %41.txt"))}));
        QVERIFY(exported().isEmpty());
        return;
    }
    QCOMPARE(urls.size(), 1);
    const QFileInfo file(urls[0].toLocalFile());
    QCOMPARE(file.absolutePath(), QFileInfo(m_out.path()).absoluteFilePath());
    QCOMPARE(file.suffix(), exportSuffix);
    QVERIFY(file.fileName().startsWith("Nestrel "));
    QCOMPARE(exported(), QStringList(file.fileName()));
    if (exportSuffix == "png")
        QCOMPARE(QImage(file.filePath()).size(), QSize(40, 30));
    else if (exportSuffix == "html")
        QVERIFY(readAll(file.filePath()).contains("<b>bold</b>"));
    else
        QCOMPARE(QString::fromUtf8(readAll(file.filePath())), mime->text());
}

// The markers tell Nestrel's own drop targets which row, from which list, is dragged.
void TstDragHelper::markers()
{
    const int id = m_ids["text"];
    m_fx->main.pinItem(m_fx->main.proxyIndexOfID(id));
    settle();
    const struct
    {
        ProxyModel* model;
        QByteArray isPin;
    } cases[] = {{&m_fx->main, "0"}, {&m_fx->pin, "1"}};
    for (const auto& c : cases) {
        const int row = c.model->proxyIndexOfID(id);
        QVERIFY(row >= 0);
        std::unique_ptr<QMimeData> mime(DragHelper::buildDragData(c.model, row, m_out.path()));
        QVERIFY(mime);
        QCOMPARE(mime->data(DragHelper::RowFormat), QByteArray::number(id));
        QCOMPARE(mime->data(DragHelper::IsPinFormat), c.isPin);
    }
}

void TstDragHelper::unknownRow()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("buildDragData"));
    QVERIFY(!DragHelper::buildDragData(&m_fx->main, 9999, m_out.path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("buildDragData"));
    QVERIFY(!DragHelper::buildDragData(nullptr, 0, m_out.path()));
    QVERIFY(exported().isEmpty());
}

void TstDragHelper::dragImage_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("side");
    QTest::newRow("100 %") << 1.0 << 30;
    QTest::newRow("150 %") << 1.5 << 45;
    QTest::newRow("200 %") << 2.0 << 60;
}

void TstDragHelper::dragImage()
{
    QFETCH(double, dpi);
    QFETCH(int, side);
    const QImage image
        = DragHelper::dragImage(dpi, Qt::red, Qt::white, Qt::blue, QString(QChar(0xe900)))
              .toImage();
    QCOMPARE(image.size(), QSize(side, side));
    // Background inside, border at the edge.
    QCOMPARE(QColor(image.pixel(side / 8, side / 8)), QColor(Qt::white));
    QCOMPARE(QColor(image.pixel(0, side / 2)).blue(), 255);
}

// A photo's drag starts once a worker has decoded it and written its file, the window answering
// meanwhile; the drop gets the whole image.
void TstDragHelper::photoDragStartsWhenReady()
{
    LogCollector log;
    pressButton();
    startDrag("photo");
    QVERIFY(!log.text().contains("startDrag exec"));
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

    const TickCounter tick;
    QVERIFY(waitUntil([&] { return log.text().contains("startDrag exec"); }, 60000));
    QVERIFY2(tick.ticks() > 0, "the event loop stood still while the drag data was made");
    QVERIFY(!QGuiApplication::overrideCursor());

    const QStringList files = dragFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(".png"));
    QCOMPARE(QImage(files.first()).size(), kPhoto);
}

// Let go before the data is ready: no drag follows the pointer; the file made stays ready, so
// the next drag of the row starts at once.
void TstDragHelper::photoDragReleasedEarlyStartsNone()
{
    LogCollector log;
    pressButton();
    startDrag("photo");
    releaseButton();
    QVERIFY(waitUntil([&] { return !QGuiApplication::overrideCursor(); }, 60000));
    QVERIFY(log.text().contains("button released before the data was ready, no drag"));
    QVERIFY(!log.text().contains("startDrag exec"));

    pressButton();
    startDrag("photo");
    QVERIFY(log.text().contains("startDrag exec"));
    QCOMPARE(dragFiles().size(), 1);
}

// A drag asked for later (here a text's, which starts at once) wins over a photo's being made.
void TstDragHelper::laterDragWins()
{
    LogCollector log;
    pressButton();
    startDrag("photo");
    startDrag("text");
    QCOMPARE(log.text().count("startDrag exec"), 1);
    QVERIFY(waitUntil([&] { return !QGuiApplication::overrideCursor(); }, 60000));
    QVERIFY(log.text().contains("a later drag was asked for, no drag"));
    QCOMPARE(log.text().count("startDrag exec"), 1);
}

// A list of files on a mount that does not answer, too long to drag without a worker, let go
// before it was ready and dragged again: the second drag starts from what was made, without
// asking the mount about any of its files.
void TstDragHelper::redragOfFilesOnHungMount()
{
    HungMount share;
    if (!share.failure().isEmpty())
        QSKIP(qPrintable(share.failure()));
    // Names that do not compress, so the stored list is a large one. (Once the mount answers,
    // they are missing: a look that waited on them stops at the first.)
    QList<QUrl> urls;
    for (int i = 0; i < 20000; ++i)
        urls.append(QUrl::fromLocalFile(
            share.path("gone-" + QString::number(QRandomGenerator::global()->generate64(), 36))));
    m_ids["hung files"] = capture([&](QMimeData& m) { m.setUrls(urls); });
    settle();

    LogCollector log;
    pressButton();
    startDrag("hung files");
    releaseButton();
    QVERIFY(waitUntil([&] { return !QGuiApplication::overrideCursor(); }, 60000));
    QVERIFY(log.text().contains("button released before the data was ready, no drag"));

    // Lets the mount answer should the drag wait on it, so that a failing run ends.
    std::atomic<bool> returned = false;
    std::unique_ptr<QThread> guard(QThread::create([&] {
        const QDeadlineTimer patience(5000);
        while (!returned && !patience.hasExpired())
            QThread::msleep(20);
        share.release();
    }));
    guard->start();
    pressButton();
    startDrag("hung files");
    returned = true;
    guard->wait();
    QCOMPARE(log.text().count("startDrag exec"), 1);
    QCOMPARE(share.lookUps(), 0);
}

QTEST_MAIN(TstDragHelper)
#include "tst_draghelper.moc"
