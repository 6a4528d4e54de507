/*
 * Checks that the network access manager and factory refuse remote requests while still serving
 * local files, and that contained rich text opens no local file. A member TCP server on localhost
 * counts every connection, and init resets that count before each test so a guarded case can
 * require it to stay at zero. PipeWatch polls a named pipe from a thread of its own to count the
 * readers that open it. The unguarded and as-copied rows run the same views without protection, to
 * show that each probe does notice a fetch or a read.
 */
#include "content/containeddocument.h"
#include "content/contentcost.h"
#include "ui/localnetworkaccess.h"

#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <QImage>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Rich text and images that would reach the server if anything fetched remote content.
const char* const kView
    = "import QtQuick\n"
      "Item {\n"
      "    width: 300; height: 200\n"
      "    property alias imageStatus: img.status\n"
      "    Text { textFormat: Text.RichText; text: '<p>a<img "
      "src=\"http://127.0.0.1:PORT/a.png\"></p>' }\n"
      "    TextEdit {\n"
      "        textFormat: TextEdit.RichText\n"
      "        text: '<div style=\"background-image: url(http://127.0.0.1:PORT/b.png)\">b</div>'\n"
      "            + '<img src=\"http://127.0.0.1:PORT/c.png\">'\n"
      "    }\n"
      "    Image { id: img; source: \"http://127.0.0.1:PORT/d.png\" }\n"
      "}\n";

// Two rich-text views of the same HTML, set from outside.
const char* const kLocalView
    = "import QtQuick\n"
      "Item {\n"
      "    width: 600; height: 400\n"
      "    property string html\n"
      "    property alias editWidth: edit.contentWidth\n"
      "    property alias textWidth: label.contentWidth\n"
      "    TextEdit { id: edit; textFormat: TextEdit.RichText; text: parent.html }\n"
      "    Text { id: label; y: 200; textFormat: Text.RichText; text: parent.html }\n"
      "}\n";

// Counts the readers that open a pipe, and lets each go at once (it reads an empty file).
class PipeWatch
{
public:
    // m_thread is declared last, so m_stop and m_readers are already initialised when the thread
    // starts; moving it above them would let the thread read uninitialised atomics.
    explicit PipeWatch(const QByteArray& path)
        : m_thread([this, path] {
            while (!m_stop) {
                // A non-blocking write-only open of a FIFO succeeds only while some reader has it
                // open, so each success counts one reader, and closing at once gives that reader
                // end of file.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++m_readers;
                    ::close(fd);
                }
                // A reader opening in blocking mode waits for a writer, so it is caught by the
                // next poll, about 5 ms later.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    { }
    // The loop sees the stop flag after at most one more sleep, so join returns within a few
    // milliseconds.
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    // The count is atomic, so the test thread can read it while the watch thread updates it.
    int readers() const { return m_readers; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_readers {0};
    std::thread m_thread;
};

} // namespace

// The QML engine never fetches remote content: a rich-text item must not reveal itself.
class TstLocalNetworkAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void isLocal_data();
    void isLocal();
    void remoteReplyFails();
    void localFileStillLoads();
    void qmlFetchesNothing_data();
    void qmlFetchesNothing();
    void programResources_data();
    void programResources();
    void richTextReadsNoLocalFile_data();
    void richTextReadsNoLocalFile();
    void plainHtmlUnchanged();
    void containedLinksTakeTheViewsColour();

private:
    // Kept across test functions: init runs before every function and data row, but the server is
    // set listening only once.
    QTcpServer m_server;
    int m_connections = 0;
};

void TstLocalNetworkAccess::init()
{
    // Listening and connecting only on the first call keeps the same port and connects the slot
    // once, so each connection is counted once.
    if (!m_server.isListening()) {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Every pending connection is drained and closed at once, so a client that does get
            // through receives no data.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    // Each test starts from zero connections, so a count left by an earlier case cannot make a
    // later one fail.
    m_connections = 0;
}

void TstLocalNetworkAccess::isLocal_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");
    QTest::newRow("resource") << "qrc:/qml/main.qml" << true;
    QTest::newRow("file") << "file:///tmp/a.png" << true;
    QTest::newRow("file on localhost") << "file://localhost/tmp/a.png" << true;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << true;
    // A file URL whose host is neither empty nor localhost names another machine, so it is
    // expected to count as remote.
    QTest::newRow("file on a server") << "file://server/share/a.png" << false;
    QTest::newRow("http") << "http://127.0.0.1/x.png" << false;
    QTest::newRow("https") << "https://example.com/x.png" << false;
    QTest::newRow("HTTP upper case") << "HTTP://example.com/x.png" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    // A URL without a scheme is expected to be remote rather than taken as a local file.
    QTest::newRow("no scheme") << "//example.com/x" << false;
}

void TstLocalNetworkAccess::isLocal()
{
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(LocalNetworkAccessManager::isLocal(QUrl(url)), local);
}

void TstLocalNetworkAccess::remoteReplyFails()
{
    LocalNetworkAccessManager manager;
    // The URL points at the probe server's port, so any real connection attempt would be counted.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x.png").arg(m_server.serverPort()));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(2000));
    QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
    QVERIFY(reply->readAll().isEmpty());
    // Gives the event loop time to deliver a late newConnection before the count is checked.
    QTest::qWait(100);
    QCOMPARE(m_connections, 0);
}

void TstLocalNetworkAccess::localFileStillLoads()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local");
    file.close();
    LocalNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl::fromLocalFile(file.fileName()))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply for a local file may already be finished when get returns, so the spy waits only
    // when it is not.
    QVERIFY(reply->isFinished() || finished.wait(2000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("local"));
}

// Without the factory the same view does reach the server: the probe sees a fetch.
void TstLocalNetworkAccess::qmlFetchesNothing_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("engine with local access") << true;
    QTest::newRow("plain engine, for contrast") << false;
}

void TstLocalNetworkAccess::qmlFetchesNothing()
{
    QFETCH(bool, guarded);
    QQmlEngine engine;
    LocalNetworkAccessFactory factory;
    if (guarded)
        engine.setNetworkAccessManagerFactory(&factory);
    QQmlComponent component(&engine);
    // Every PORT in the view is replaced with the probe server's port, so all four remote URLs aim
    // at the counter.
    component.setData(QByteArray(kView).replace("PORT", QByteArray::number(m_server.serverPort())),
                      QUrl("qrc:/view.qml"));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    if (guarded) {
        // The Image failing shows its request was refused; the further wait leaves time for any
        // fetch by the two rich-text items to reach the server.
        QTRY_COMPARE(view->property("imageStatus").toInt(), 3 /* Image.Error */);
        QTest::qWait(300);
        QCOMPARE(m_connections, 0);
    } else {
        // Unguarded, at least one of the four URLs must connect within QTRY's default timeout,
        // which shows the probe works.
        QTRY_VERIFY(m_connections > 0);
    }
}

void TstLocalNetworkAccess::programResources_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("program");
    QTest::newRow("resource") << "qrc:/qml/img/done_black.svg" << true;
    // Expects the qrc scheme to be matched regardless of case.
    QTest::newRow("QRC upper case") << "QRC:/qml/img/done_black.svg" << true;
    // Inline images are decoded within bounds, never as they stand.
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
    QTest::newRow("file") << "file:///tmp/a.png" << false;
    QTest::newRow("FILE upper case") << "FILE:///tmp/a.png" << false;
    QTest::newRow("path") << "/tmp/a.png" << false;
    QTest::newRow("relative") << "a.png" << false;
    QTest::newRow("http") << "http://127.0.0.1/x.png" << false;
}

void TstLocalNetworkAccess::programResources()
{
    QFETCH(QString, url);
    QFETCH(bool, program);
    QCOMPARE(Content::isProgramResource(url), program);
}

// Rich text naming local files: an image, a pipe (by URL and by path, as an image, a background
// and a style sheet). Contained, no view reads any of them, and nor does making its text;
// as copied, the same views read the image and wait on the pipe (the watch lets each wait end).
void TstLocalNetworkAccess::richTextReadsNoLocalFile_data()
{
    QTest::addColumn<bool>("contained");
    QTest::newRow("as copied, for contrast") << false;
    QTest::newRow("contained") << true;
}

void TstLocalNetworkAccess::richTextReadsNoLocalFile()
{
    QFETCH(bool, contained);
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    // The pipe lives in the temporary directory, so it is removed with the directory at the end of
    // the test.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString image = dir.filePath("wide.png");
    // The image is 400 pixels wide, so a view that loads it lays out at least 400 wide, while
    // views that do not load it stay under 100.
    QImage wide(400, 30, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(image));
    const QString pipeUrl = QUrl::fromLocalFile(pipe).toString();
    const QString html = "<html><head><link rel=\"stylesheet\" href=\"" + pipeUrl
        + "\"><style>@import \"" + pipeUrl
        + "\"; p { color: blue; }</style></head><body background=\"" + pipe
        + "\"><p>see <b>this</b><img src=\"" + QUrl::fromLocalFile(image).toString()
        + "\"><img src=\"" + pipeUrl + "\"><img src=\"" + pipe + "\"></p>"
        + "<div style=\"background-image: url(" + pipeUrl + ")\">b</div>" + "<table background=\""
        + pipeUrl + "\"><tr><td background=\"" + pipe + "\">cell</td></tr></table></body></html>";

    // Made after dir, so the watch is destroyed first and stops opening the pipe before the
    // directory is removed.
    PipeWatch watch(QFile::encodeName(pipe));
    QString shown = html;
    if (contained) {
        shown = Content::containedRichText(html);
        // Containing the HTML must not itself open the pipe.
        QCOMPARE(watch.readers(), 0);
        QVERIFY(!shown.contains(pipe));
        QVERIFY(!shown.contains(image));
        QCOMPARE(Content::convertHtml2Plain(shown).simplified(), QString("see this b cell"));
        // Converting the raw HTML must not open the pipe either; its images come out as object
        // replacement characters, which are removed before the text is compared.
        QCOMPARE(
            Content::convertHtml2Plain(html).simplified().remove(QChar::ObjectReplacementCharacter),
            QString("see this b cell"));
        QCOMPARE(watch.readers(), 0);
    }
    QQmlEngine engine;
    LocalNetworkAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    QQmlComponent component(&engine);
    component.setData(kLocalView, QUrl("qrc:/view.qml"));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    // The HTML is set after creation, and both the TextEdit and the Text receive it through their
    // bindings.
    view->setProperty("html", shown);
    if (contained) {
        // Waits so that any read the views would start has time to reach the pipe before the count
        // is checked.
        QTest::qWait(300);
        QCOMPARE(watch.readers(), 0);
        QVERIFY(view->property("editWidth").toReal() < 100);
        QVERIFY(view->property("textWidth").toReal() < 100);
    } else {
        // As copied, the views do open the pipe, and the watch lets each read end; the wide image
        // then widens the TextEdit.
        QTRY_VERIFY(watch.readers() > 0);
        QTRY_VERIFY(view->property("editWidth").toReal() >= 400);
    }
}

// HTML that names nothing to load reaches the views unchanged.
void TstLocalNetworkAccess::plainHtmlUnchanged()
{
    const QString html = "<h1>T</h1><p><a href=\"https://example.org/\">link</a> <img "
                         "src=\"qrc:/qml/img/done_black.svg\"></p><table border=1><tr><td>c</td>"
                         "</tr></table>";
    // Exact string equality: an external link, a program resource image and a table are left as
    // they stand.
    QCOMPARE(Content::containedRichText(html), html);
}

// HTML written out again after a foreign image is dropped leaves the colour of its links to the
// view's style sheet (the release notes colour them with the accent), unless the HTML set one.
void TstLocalNetworkAccess::containedLinksTakeTheViewsColour()
{
    const QString html = "<p><a href=\"https://example.org/\">plain</a> <a "
                         "href=\"https://example.org/b\" style=\"color:#123456\">own</a> <img "
                         "src=\"file:///nowhere.png\"></p>";
    const QString contained = Content::containedRichText(html);
    QVERIFY(!contained.contains("nowhere.png"));
    QVERIFY(contained.contains("example.org/b"));
    const QString linkColor = QGuiApplication::palette().link().color().name();
    // The palette's link colour must not be written into the rewritten HTML, or the view's style
    // sheet could not colour the link; the colour the HTML set itself must survive.
    QVERIFY2(!contained.contains(linkColor, Qt::CaseInsensitive), qPrintable(contained));
    QVERIFY2(contained.contains("#123456"), qPrintable(contained));
}

QTEST_MAIN(TstLocalNetworkAccess)
#include "tst_localnetworkaccess.moc"
